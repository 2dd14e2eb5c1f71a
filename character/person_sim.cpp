// The person's construction, creation, re-configuration, person container, ambient sound and teardown.
#include "character/person_sim.h"

#include <cmath>

#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_sim_desc.h"
#include "combat/attack_phantom_component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/stream/rom_instance_str.h"
#include "host/os/os.h"
#include "objects/heat_component.h"
#include "physics/havok_physics.h"
#include "physics/material_properties_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "render/light_mgr.h"
#include "render/light_state.h"
#include "render/shadow_map.h"
#include "sound/sound_emitter.h"

namespace {
// Brings a person to life, rebuilds the parts that depend on its descriptor and takes it down
// again. Create() sets up the plain fields first, then the light, movement, character, containers,
// listeners and physics, and enters the first state near the end, when these are in place.
// Destroy() begins with the current state's exit function, while those parts still exist, and then
// lets them go. ChangeDesc() goes through the same CreatePersonContainer() and InitPhysical() as
// Create(). Pointers are mostly cleared before their object is released, so code run by a release
// finds null.
constexpr float kConstraintMargin = 0.51f; // a constrained move stops this short of the allowed distance
constexpr s32 kStateIdle = 0, kStateSpawn = 1;
constexpr u32 kMsgStop = Cinder::Crc32("stop");
} // namespace

PersonSim::PersonSim() = default;

PersonSim::~PersonSim() = default;

// The base class answers for its own types, so a person also passes as those.
bool PersonSim::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

namespace {
// The effect containers on their markers: body, eye centre, eye left, eye right.
constexpr int kEffectMarkers[4] = {0x23, 0x83, 0x81, 0x82};
constexpr u32 kDamageListenerMask = 0xF800000Au;
constexpr u32 kPoiListenerMask = 0xF8010000u;

// The pointer is cleared before Release(), because releasing can run code that looks at the person
// again. A null pointer is accepted, so callers need not test.
void ReleaseContainer(ComponentContainer*& c) {
    ComponentContainer* going = c;
    c = nullptr;
    if (going) going->Release();
}

// Gives back the lock on a held script function, clearing the pointer first as ReleaseContainer()
// does.
void UnlockScript(VM::VMObject*& fn) {
    VM::VMObject* going = fn;
    fn = nullptr;
    if (going) VM::UnlockObject(going);
}

// The filter is set and committed before Add(), so the listener doesn't join with an unset filter.
// The result may be null, which Destroy() allows for.
TriggerListener* MakeListener(PersonSim* p, float radius, TriggerCallback enter, TriggerCallback exit,
                              TriggerComponent** out, int* count, int capacity, u32 mask) {
    TriggerListener* l = TriggerListener::Create(&p->mvPos, radius, enter, exit, p, out, count, capacity);
    if (!l) return nullptr;
    l->SetCollisionFilter(int(mask), 0);
    l->CommitCollisionFilter();
    l->Add();
    return l;
}
} // namespace

void PersonSim::Create(const V_t* pos, float angle, const PersonSimDesc* desc, const CharacterDesc* cdesc,
                       int animTable, int characterArg, int noAttachments, int physical, int zoneBody,
                       int player, VM::VMObject* voLookupTable, KestrelObject* owner, int) {
    mbCreated = 1;
    // Each Create() gets a new number, so two lives of the same object can be told apart.
    ++mnLife;
    mpVOLookupTable = voLookupTable;
    mpOwner = owner;
    // Cleared for InitAttackState(), then overwritten by kPersonCreateFlags further down. A flag
    // set between the two would be lost.
    mnFlags = 0;
    // -1 means no state. Destroy() tests for it before indexing the function table.
    mnState = mnPrevState = mnRequestedState = -1;
    mDesc = *desc;
    // The parameter is pointed at the person's own copy, so the rest of the function reads the
    // same data that later code finds through mpDesc.
    desc = mpDesc = &mDesc;
    InitAttackState();

    mfDamageMultiplier = desc->damagemultiplier;
    mfDamageFactor = desc->damagefactor;
    mbEnableRegenerate = desc->enableregenerate;

    mvPos = *pos;
    mvVelocity = V_t{};
    mfAngle = angle;
    mfAttachAngle = 0;
    mvMoveDir = V_t{};
    mfSideAmount = mfSmoothSideAmount = 0;
    // The person starts as if standing on level ground at its own height: the ground is at pos->y
    // and the normal points straight up.
    mfGroundY = mfPelvisGroundY = pos->y;
    mvGroundNormal = V_t{};
    mvGroundNormal.y = 1;
    mvGroundVelocity = V_t{};
    mpAttachMtx = nullptr;
    mfScale = 1;
    mbPushedByAI = 0;
    mvPushedByAIVel = V_t{};
    mfPushedByAITime = 0;
    mbShadowEnabled = 0;

    mnFlags = kPersonCreateFlags;
    if (zoneBody) SetFlag(PSF_ZONE_BODY);
    if (desc->ispushable) SetFlag(PSF_PUSHABLE);
    // Called once position, angle and scale are set, and before the containers below are placed at
    // mMtx.
    CalcPlayerMtx();

    mnName = 0;
    mnType = 0;
    mnPlayer = s8(player);
    // Only a player number above 0 gives the name key; otherwise mnName stays 0.
    if (player > 0) mnName = s32(Cinder::Crc32("player").Value());

    ClrFlag(PSF_HIT_REACTING | PSF_LASER_HIT);
    // From here pointers are simply cleared, not released. An earlier life of this object must
    // therefore have gone through Destroy() first, or what it held would be lost.
    mpZoneBody = nullptr;
    mpPhysicalContainer = nullptr;
    mpfnMoveConstraint = nullptr;
    mpAiReader = nullptr;
    mpfnAiReaderSector = nullptr;
    mpPersonContainer = nullptr;
    mpDamageListener = mpPoiListener = nullptr;
    mfDamageZoneDamage = mfDamageZonePeriod = mfDamageZoneTimer = 0;
    mpBreathContainer = nullptr;
    mnBreathParticles = mbBreathRunning = 0;
    mfBreathTime = 0;
    mpBodyContainer = mpEyeCenterContainer = mpEyeLeftContainer = mpEyeRightContainer = nullptr;
    mpTechBlockIcon = nullptr;
    for (ComponentContainer*& w : mapWeapons)
        w = nullptr;
    mnNumAttachRequests = mnNumAccessories = 0;
    mnShadowType = 1;
    mpShadowMap = nullptr;
    mnSubState = mbSubStateWaitAnim = 0;
    mfSubStateTime = 0;
    mfFrameTime = 0;
    mnLockCount = 0;
    mfHealth = 1;
    mfMaxEnergy = mfEnergy = desc->maxenergy;
    mfEnergyRegenRate = desc->regenrate;
    mpZoneList = nullptr;
    mpPlayerInput = nullptr;
    mfForcedGroundTime = 0;

    InitPushBoxFreeForm();
    mpRegenSound = mpHitSound = nullptr;

    // Sized by half the sum of the proxy's length and radius: a length of 1.5 and a radius of 0.5
    // give 1.0.
    mpLightState = LightMgr::NewLightState(1, pos, 0.5f * (desc->proxylength + desc->proxyradius), nullptr);
    if (mpLightState) {
        if (IsPlayer())
            mpLightState->SetFlags(1);
        else
            mpLightState->ClrFlags(1);
        mpLightState->SetFlags(LightState::MOVING);
    }

    ClrFlag(PSF_SCRIPT_FROZEN | PSF_STANDING_JUMP | PSF_HINT_STREAMING);
    mpHealthChangedCB = mpEnergyChangedCB = mpDeathCB = nullptr;
    mpXPAttackCB = mpXPHitCB = nullptr;
    mpLoadedCB = nullptr;
    mpPlayAnimCB = mpBlendAnimCB = nullptr;
    mfSpeedFactor = 1;
    mnAISectorID = 0;
    mnDeathType = mnLastDamageType = 0;
    SetGroundSurface(nullptr);
    mpMaterialProperties = nullptr;
    mnAmbientSound = 0;
    mpAmbientSound = nullptr;
    mpWindZone = nullptr;
    mpMirrorZone = nullptr;
    mpDeferredIdleCB = nullptr;
    mpDeferredIdleData = nullptr;
    mfFreezeTime = 0;
    mpSoundBankZone = nullptr;
    mnCurrentAnim = 0;
    mpHintContainer = nullptr;
    mfStability = 1.0f;
    mfBlockRecoveryTime = 999999.875f;

    // Other movement modes leave this null, so users of mpLocoMotion have to test it.
    mpLocoMotion =
        desc->movementMode == Cinder::Crc32("NORMAL").Value() ? CreateHavokLocoMotion(this) : nullptr;

    // Cleared so that SetCharacter() doesn't meet a stale pointer. The animation table is stored
    // before that call as well.
    mpCharacter = nullptr;
    mpCharacterDesc = cdesc;
    mnAnimTable = animTable;
    SetCharacter(cdesc, characterArg);

    ClrFlag(PSF_REGENERATING);
    mfRegenDelay = 0;
    mnRegenStep = 100;

    CreatePersonContainer();

    // noAttachments leaves out both the marker effects and the weapons. The icon and the listeners
    // below are made regardless.
    if (!noAttachments) {
        ComponentContainer** effects[4] = {&mpBodyContainer, &mpEyeCenterContainer, &mpEyeLeftContainer,
                                           &mpEyeRightContainer};
        const u32 archetypes[4] = {desc->body, desc->eyecenter, desc->eyeleft, desc->eyeright};
        for (int i = 0; i < 4; ++i) {
            if (!archetypes[i]) continue;
            Mtx_t m = mMtx;
            // With a marker, its matrix is combined with the person's; without one, the effect is
            // made at the person's own matrix.
            if (const Mtx_t* marker = GetMarkerMtx(kEffectMarkers[i])) PSMTX44Concat(marker, &mMtx, &m);
            *effects[i] = ComponentContainerMgr::CreateContainer(&m, int(archetypes[i]), 1, 0, 0, nullptr);
        }
        if (mpBodyContainer) mpBodyContainer->SendMsg(int(ComponentContainerMgr::kMsgStart), 0);
        // The index is the weapon slot, in the order the script's location names use. A zero entry
        // leaves its slot empty.
        const u32 weapons[5] = {desc->handleft, desc->handright, desc->footleft, desc->footright, desc->head};
        for (int i = 0; i < 5; ++i) {
            if (!weapons[i]) continue;
            RomInstanceStr* instance = RomInstanceStr::Create(weapons[i], 0, 0);
            if (!instance) {
                // Host: a weapon named by an archetype rather than a world instance is made from it.
                if (ComponentContainer* w =
                        ComponentContainerMgr::CreateContainer(&mRenderMtx, int(weapons[i]), 1, 0, 0, nullptr))
                    SetWeapon(i, w, 0);
                continue;
            }
            if (ComponentContainer* w =
                    ComponentContainerMgr::CreateContainer(&mRenderMtx, instance, 1, 0, nullptr))
                SetWeapon(i, w, 0);
            // The instance has served once the container is built, and it is deleted even if that
            // failed.
            instance->Delete(0);
        }
    }

    // The callback receives this person, so Destroy() cancels the request with the same pair of
    // person and callback.
    if (desc->techBlockIcon)
        ComponentContainerMgr::CreateContainer(int(desc->techBlockIcon), &mMtx, 1, CreateTechBlockIconCB,
                                               this, 0, nullptr);

    mpDamageListener =
        MakeListener(this, 0, DamageCBEnter, DamageCBExit, nullptr, nullptr, 0, kDamageListenerMask);
    // Zeroed before its address goes to the listener. This listener has no callbacks and reports
    // through an array of up to 8 triggers and this count, whereas the damage listener works
    // through callbacks alone.
    mnNumPoiTriggers = 0;
    mpPoiListener = MakeListener(this, desc->poiListenerRadius, nullptr, nullptr, mapPoiTriggers,
                                 &mnNumPoiTriggers, 8, kPoiListenerMask);

    PrepareBoneManipulators();

    ClrFlag(PSF_FORCE_PHYSICAL);
    if (physical)
        SetFlag(PSF_PHYSICAL);
    else
        ClrFlag(PSF_PHYSICAL);
    InitPhysical(physical);
    // The enter function may use anything set up above, so the first state comes after physics and
    // listeners.
    EnterState(desc->spawneffect ? kStateSpawn : kStateIdle);
    KestrelActivate();
}

void PersonSim::Destroy() {
    // An Exit function or a message run from here may ask again: the teardown under way goes on.
    if (!mbCreated || TstFlag(PSF_BEING_DESTROYED)) return;
    SetFlag(PSF_BEING_DESTROYED);
    // The range test keeps -1, the value for no state, from being used as an index.
    if (mnState >= 0 && mnState < PS_NUM_STATES)
        if (StateFn exit = maFuncTable[mnState].exit) (this->*exit)();

    // Attackers still hold this person as their target. Both their target and its kind are reset,
    // so that none keeps a pointer to a person that is gone. The loop is bound by the count and by
    // the array size.
    for (int i = 0; i < mnNumAttackers && i < kMaxAttackers; ++i) {
        if (PersonSim* attacker = mapAttackers[i]) {
            attacker->mpAttackTarget = nullptr;
            attacker->mnAttackTargetKind = -1;
        }
        mapAttackers[i] = nullptr;
    }
    mnNumAttackers = 0;

    if (mpLightState) LightMgr::DeleteLightState(mpLightState);
    mpLightState = nullptr;

    Cinder::Sound::SoundEmitter::Stop(&mpAmbientSound, 0);
    mpAmbientSound = nullptr;
    mnAmbientSound = 0;
    Cinder::Sound::SoundEmitter::Stop(&mpRegenSound, 0);
    mpRegenSound = nullptr;
    Cinder::Sound::SoundEmitter::Stop(&mpHitSound, 0);
    mpHitSound = nullptr;

    // The locks kept these script objects alive for the person; without this step they would stay
    // locked after its end.
    UnlockScript(mpHealthChangedCB);
    UnlockScript(mpEnergyChangedCB);
    UnlockScript(mpDeathCB);
    UnlockScript(mpShieldBreakCB);
    UnlockScript(mpXPAttackCB);
    UnlockScript(mpXPHitCB);
    UnlockScript(mpPlayAnimCB);
    UnlockScript(mpBlendAnimCB);
    UnlockScript(mpLoadedCB);
    HoldVOLookupTable(nullptr);

    if (ComponentContainer* ridden = mpRideContainer) { // the ride ends with the person
        // The attach matrix and flags go together with the pointer and before Release(), so code
        // run by the release doesn't see a person still attached to the ride.
        mpRideContainer = nullptr;
        mpAttachMtx = nullptr;
        ClrFlag(PSF_ATTACHED | PSF_ATTACH_MOVE | PSF_ATTACH_ROTATE | PSF_PERPENDICULAR_ATTACH);
        ridden->Release();
    }
    ReleaseContainer(mpPersonContainer);
    // This is a component of the container released above, found by type and not held separately,
    // so the pointer is only dropped.
    mpMaterialProperties = nullptr;
    for (TriggerListener** l : {&mpDamageListener, &mpPoiListener}) {
        TriggerListener* going = *l;
        *l = nullptr;
        if (going) going->Destroy();
    }
    mnNumPoiTriggers = 0;
    mnNumInterests = 0;
    mpCurrentInterest = nullptr;
    for (ComponentContainer** c : {&mpBreathContainer, &mpBodyContainer, &mpEyeCenterContainer,
                                   &mpEyeLeftContainer, &mpEyeRightContainer, &mpTechBlockIcon})
        ReleaseContainer(*c);
    for (ComponentContainer*& w : mapWeapons)
        ReleaseContainer(w);

    // Walks the whole array rather than the counted part, since a slot in use is recognised by its
    // owner. Streaming is cancelled before the callback is unlocked, so a late arrival can't reach
    // a cleared request.
    for (AttachObjectRequest& r : maAttachRequests) {
        if (r.owner) ComponentContainerMgr::CancelStreamingContainer(&r, AttachObjectCB);
        if (r.owner && r.callback) VM::UnlockObject(r.callback);
        r.owner = nullptr;
        r.callback = nullptr;
    }
    mnNumAttachRequests = 0;
    RemoveAttachedObject(0, 0);
    ComponentContainerMgr::CancelStreamingContainer(this, CreateTechBlockIconCB);

    DropAttributeEffect();

    // Both characters are unhooked before they are deleted, so code reached from a destructor
    // finds null. Deleting a null pointer does nothing.
    Character* old = mpOldCharacter;
    mpOldCharacter = nullptr;
    delete old;
    Character* c = mpCharacter;
    mpCharacter = nullptr;
    delete c;
    ReleasePhysical();

    // With shadow type 3 the map is left alone and only the pointer is dropped.
    if (mpShadowMap && mnShadowType != 3) ShadowMap_Delete(mpShadowMap);
    mpShadowMap = nullptr;

    ClrFlag(PSF_BEING_DESTROYED);
    // From here mbCreated, rather than the flag just cleared, is what turns away a further
    // Destroy().
    mbCreated = 0;
    if (mpLocoMotion) {
        mpLocoMotion->Destroy();
        delete mpLocoMotion;
        mpLocoMotion = nullptr;
    }

    Cinder::Sound::SoundEmitter::Stop(&mpRegenSound, 0);
    mpRegenSound = nullptr;
    // An existing hint is told to stop before the person lets go of it. One still streaming has no
    // container yet, so its request is cancelled below, where HintCreationCB would otherwise be
    // called with this person.
    if (ComponentContainer* hint = mpHintContainer) {
        mpHintContainer = nullptr;
        hint->SendMsg(int(kMsgStop), 1);
        hint->Release();
    }
    if (TstFlag(PSF_HINT_STREAMING)) {
        ComponentContainerMgr::CancelStreamingContainer(this, HintCreationCB);
        ClrFlag(PSF_HINT_STREAMING);
    }
    KestrelDeactivate();
}

// Swaps the descriptor of a living person. Values that Create() copied into fields of their own,
// such as the damage factor and the maximum energy, are not copied again here.
void PersonSim::ChangeDesc(const PersonSimDesc* desc) {
    mDesc = *desc;
    desc = mpDesc = &mDesc;
    if (desc->ispushable)
        SetFlag(PSF_PUSHABLE);
    else
        ClrFlag(PSF_PUSHABLE);
    // The old trigger is turned off explicitly, since Release() only gives up the person's own
    // hold on the container and need not end it at once.
    if (mpPersonContainer)
        if (auto* t = static_cast<TriggerComponent*>(
                mpPersonContainer->GetComponentByType(int(TriggerComponent::kTypeId))))
            t->TurnOff();
    CreatePersonContainer();
    // Passes on whether physics is active now, so the rebuild keeps that condition.
    InitPhysical(TstFlag(PSF_PHYSICS_ACTIVE));
}

void PersonSim::CreatePersonContainer() {
    // Releasing first lets the same function serve for creation and for rebuilding. If the
    // archetype can't be made, the person goes on with neither container nor material properties.
    ReleaseContainer(mpPersonContainer);
    mpMaterialProperties = nullptr;
    ComponentContainer* c =
        ComponentContainerMgr::CreateContainer(&mMtx, int(mpDesc->archetype), 1, 0, 0, nullptr);
    if (!c) {
        OSReport("PersonSim::CreatePersonContainer - no archetype 0x%08x for the person container\n",
                 mpDesc->archetype);
        return;
    }
    mpPersonContainer = c;
    if (auto* t = static_cast<TriggerComponent*>(c->GetComponentByType(int(TriggerComponent::kTypeId)))) {
        // The userdata leads from the trigger back to this person, and the user word marks it as
        // one.
        t->SetUserdata(this);
        t->mvUserWord = Cinder::Crc32("person").Value();
        // Bit 0 is always set and attract adds bit 8: a group of 4 with attract gives 4 + 1 + 256
        // = 261.
        int bits = mpDesc->triggerGroup | 1;
        if (mpDesc->attract) bits |= 1 << 8;
        t->AddCollisionFilter(bits);
        t->CommitCollisionFilter();
    }
    if (auto* heat = static_cast<HeatComponent*>(c->GetComponentByType(int(HeatComponent::kTypeId))))
        heat->SetFactor(mpDesc->heatfactor);
    mpMaterialProperties = static_cast<MaterialPropertiesComponent*>(
        c->GetComponentByType(int(MaterialPropertiesComponent::kTypeId)));
    // The search is limited to the size of this array, so at most five phantoms get the person as
    // owner.
    Component* phantoms[5] = {};
    const int n = c->GetAllComponentsByType(int(AttackPhantomComponent::kTypeId), phantoms, 5);
    for (int i = 0; i < n; ++i)
        static_cast<AttackPhantomComponent*>(phantoms[i])->SetOwner(this, 1);
}

void PersonSim::SetAmbientSound(unsigned int sound) {
    // Asking for the sound already set leaves it playing instead of restarting it. A different
    // value stops the old sound, and 0 starts nothing in its place.
    if (s32(sound) == mnAmbientSound) return;
    Cinder::Sound::SoundEmitter::Stop(&mpAmbientSound, 0);
    mpAmbientSound = nullptr;
    mnAmbientSound = s32(sound);
    if (sound) Cinder::Sound::SoundEmitter::Start(int(sound), nullptr, nullptr, &mpAmbientSound);
}

void PersonSim::Loaded() {
    if (mpCharacter) mpCharacter->Loaded();
    if (mpLoadedCB) {
        // The callback serves once: it is queued, unlocked and cleared, so a second Loaded()
        // doesn't repeat it.
        DScriptMgr::DelayedCall(mpLoadedCB, 0, 0);
        VM::UnlockObject(mpLoadedCB);
        mpLoadedCB = nullptr;
    }
}

void PersonSim::ChangeAnimTable(int id) {
    // Stored even when there is no character to pass it to.
    mnAnimTable = id;
    if (mpCharacter) mpCharacter->ChangeAnimTable(id);
}

void PersonSim::PushedByAI(const V_t* v) {
    // A new push replaces the velocity and restarts the 0.2 period; pushes don't add up.
    mbPushedByAI = 1;
    mvPushedByAIVel = *v;
    mfPushedByAITime = 0.2f;
}

void PersonSim::GetConstrainedVectorPerSecond(const V_t* v, float dt, V_t& out) {
    out = *v;
    if (!mpfnMoveConstraint) return;
    const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    // Protects the divisions by len and dt. In these cases out is already the unchanged input.
    if (len <= 0 || dt <= 0) return;
    V_t dir = *v;
    dir.x /= len, dir.y /= len, dir.z /= len;
    const float step = dt * len;
    V_t target = mvPos;
    target.x += dir.x * step, target.y += dir.y * step, target.z += dir.z * step;
    const float k = mpfnMoveConstraint(this, &target);
    // The constraint returns the allowed part of the step. At 1 or more the velocity passes whole,
    // without the margin being taken off.
    if (k >= 1) return;
    float d = step * k - kConstraintMargin;
    // Close to the limit the margin is larger than what is allowed: 0.1 of a 2.5 step is 0.25, and
    // 0.25 - 0.51 is negative. Without the clamp the person would be moved backwards.
    if (d < 0) d = 0;
    out = dir;
    out.x *= d / dt, out.y *= d / dt, out.z *= d / dt;
}

