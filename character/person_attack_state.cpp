// The attack state (19) and the overlay attack of the action sub-state: phases driven by their
// animations, steering and turning toward the target, the weapon containers armed and switched by
// animation notes, energy, sounds, the counter window and the aim of the upper body.
#include <cmath>

#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_state_helpers.h"
#include "combat/attack_definition.h"
#include "character/attack_owners.h"
#include "combat/attack_phantom_component.h"
#include "character/fire_and_forget_component.h"
#include "character/laser_component.h"
#include "combat/particle_attack_component.h"
#include "character/water_stream_component.h"
#include "core/components/component_container.h"
#include "core/script/desc_mgr.h"
#include "core/vector.h"
#include "character/time_scale.h"
#include "physics/trigger_component.h"
#include "sound/sound_emitter.h"
#include "sound/sound_group.h"
#include "sound/sound_mgr.h"
#include "ui/overlay.h"

namespace {

using AF = AttackDefinition;
using AtkDesc = AttackDefinition::AttackDefinitionDesc;

constexpr s32 kPersonKind = s32(Cinder::Crc32("person").Value());
constexpr u32 kMsgStart = Cinder::Crc32("start"), kMsgStop = Cinder::Crc32("stop");
constexpr u32 kMsgTrailOn = 0x0FDBA924u, kMsgTrailFade = 0x4BD19A03u, kMsgDashStopped = 0xF50A1EBFu;
constexpr u32 kMsgIconOn = 0x4A61BC7Bu, kMsgIconOff = 0x799768E0u;
constexpr u32 kAimMask = 0x20D1EE12u;
constexpr u32 kNoteFlagOn = 0x40000000u, kNoteFlagOff = 0x20000000u, kNoteEffects = 0x100;
constexpr u32 kNoteWindowOpen = 0x4000000u, kNoteWindowClose = 0x2000000u;
constexpr u64 kNoteFlag = PSF_MIRROR; // bit 0x80000000 of the second flag word
constexpr float kAimRate = 1.41372f, kQuarterPi = 0.785398f;
constexpr int kMaxArmed = 10;

// The weapon containers' hit-volume notes, on and off, in slot order.
constexpr u32 mWeaponCollisionNotes[5][2] = {
    {0x100000, 0x20000}, {0x80000, 0x10000}, {0x4000, 0x800}, {0x2000, 0x400}, {0x1000, 0x200}};

const CharacterBlendMaskDesc* FindMask(u32 key) {
    return static_cast<const CharacterBlendMaskDesc*>(
        DescMgr::FindID(int(key), int(Cinder::Crc32("characterblendmask").Value())));
}

// An overlay attack is driven by the masked animation, so its notes are read from there. Without a
// character there are none, and nothing that depends on a note happens.
u32 Notes(const PersonSim* p) {
    if (!p->mpCharacter) return 0;
    return u32((p->mnAttackFlags & PersonSim::ATK_OVERLAY) ? p->mpCharacter->GetNotesMaskAnim()
                                                           : p->mpCharacter->GetNotesMainAnim());
}

// The angle lies in the x-z plane, counted from x towards z: (0, 0, 1) gives half pi. It matches
// the cosine and sine that StateAttack uses to turn mfAngle back into a direction.
float Heading(const V_t& v) {
    return std::atan2(v.z, v.x);
}

V_t Flat(V_t v) {
    v.y = 0;
    return v;
}

// A person stands for its own container, while a target of kind 0 is one already. The result may
// be null, and TriggerOf accepts that.
ComponentContainer* TargetContainer(const PersonSim* p) {
    if (p->mnAttackTargetKind == kPersonKind && p->mpAttackTarget)
        return static_cast<PersonSim*>(p->mpAttackTarget)->mpPersonContainer;
    if (p->mnAttackTargetKind == 0) return static_cast<ComponentContainer*>(p->mpAttackTarget);
    return nullptr;
}

TriggerComponent* TriggerOf(ComponentContainer* c) {
    return c ? static_cast<TriggerComponent*>(c->GetComponentByType(int(TriggerComponent::kTypeId)))
             : nullptr;
}

// The container must not be null. Its position is row 3 of the matrix, read after the update.
V_t ContainerPos(ComponentContainer* c) {
    c->UpdateCompMtx();
    const Mtx_t* m = c->GetCompMtx();
    return V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
}

} // namespace

// Entering and leaving ----------------------------------------------------------------------------------

void PersonSim::EnterAttack() {
    mvAttackVelocity = V_t{};
    mfAttackTimer = 0;
    // Sub-state 0 makes the next StateAttack begin with the in phase.
    mnAttackSubState = 0;
    mbSubStateWaitAnim = 0;
    if (mpCharacter) {
        // Kept for ExitAttack to restore. CheckNextCombo does not come through here, so a chain of
        // several attacks saves the speed once, before the attack speed replaces it.
        mfSavedAnimSpeed = mpCharacter->mfAnimSpeed;
        mpCharacter->SetAnimSpeed(mfAttackAnimSpeed * mfSpeedFactor);
    }
    if (mpLocoMotion) mpLocoMotion->ClearVelocity();
    const AtkDesc* d = mpAttackDef ? mpAttackDef->mpDesc : nullptr;
    if (!d) return;
    ComponentContainer* target = TargetContainer(this);
    const float damage = mfDamageMultiplier * d->dmgmultiplier;
    // A message can run code that ends this person or this attack. The life number is kept, and
    // both are checked after each send before another member is used.
    const u32 life = mnLife;
    for (int i = 0; i < AF::WL_NUM; ++i) {
        ComponentContainer* w = mapWeapons[i];
        if (!w) continue;
        // Damage, description and target go in before the start message, so the weapon's
        // components already hold this attack's data when they receive it.
        SetPhantomData(w, damage, d, target);
        w->SendMsg(int(kMsgStart), 1);
        if (!IsSameLife(life) || !mpAttackDef) return;
        if (mapWeapons[i]) mapWeapons[i]->SendMsg(int(kMsgTrailOn), 0);
        if (!IsSameLife(life) || !mpAttackDef) return;
    }
    if (d->type == Cinder::Crc32("special").Value()) SetFlag(PSF_SUPER_ARMOUR);
    mpAttackSoundEvent = mpInSoundEvent = nullptr;
    mbAttackFinished = 0;
    // A player's counter window is open from the start, while that of others waits for the note
    // handled in StateAttack.
    if (IsPlayer()) mnAttackFlags |= ATK_COUNTER_WINDOW;
}

void PersonSim::ExitAttack() {
    ClrFlag(PSF_SUPER_ARMOUR);
    if (mpCharacter) mpCharacter->SetAnimSpeed(mfSavedAnimSpeed);
    if (mnAttackFlags & ATK_OVERLAY) {
        if (mpCharacter) mpCharacter->StopMaskOverrideAnim();
        mnSubState = PSS_NONE;
    } else if (mpCharacter) {
        mpCharacter->CancelLoadingAnim();
    }
    // Set by endAttack when the attack ran to its end, and its sounds are then left to finish.
    // Only an interrupted attack has them stopped.
    if (!mbAttackFinished) {
        Cinder::Sound::SoundEmitter::Stop(&mpAttackSoundEvent, 1);
        Cinder::Sound::SoundEmitter::Stop(&mpInSoundEvent, 1);
    }
    mpAttackSoundEvent = mpInSoundEvent = nullptr;
    // Copied because the members are cleared before the builder is told. The callback member is
    // emptied ahead of the messages below, so an exit reached again through them does not call it
    // twice.
    AttackDefinition* def = mpAttackDef;
    AttackFinishedFn finished = mpfnAttackFinished;
    void* data = mpAttackFinishedData;
    mpfnAttackFinished = nullptr;
    const u32 life = mnLife;
    // This needs the target and its kind, and CleanUpAttack needs mpAttackDef, so both must run
    // before those members are cleared.
    LeaveAttackTarget();
    CleanUpAttack();
    if (!IsSameLife(life)) return;
    mpAttackDef = nullptr;
    mpAttackNode = nullptr;
    mpAttackTarget = nullptr;
    mnAttackTargetKind = -1;
    // Only the end of a player's attack resets the time multiplier. Another person's attack ending
    // leaves a running slow motion alone.
    if (IsPlayer()) {
        mnAttackFlags &= ~u32(ATK_COUNTER_WINDOW);
        TimeScale::SetDeltaMultiplier(1.0f);
        // a slow motion of this attack cut short ends whole: the sounds it held down come up again
        if (mbSlowMotionBlur) SetSlowMotionDucker(false);
        ClearSlowMotionBlur();
    }
    // Told last: the builder may start the next attack from here.
    if (finished && def) finished(data, def);
}

// The ducker of the attack sounds ducks the others whether or not an attack sound plays.
void PersonSim::SetSlowMotionDucker(bool on) {
    if (auto* sm = Cinder::Sound::SoundMgr_Get())
        if (Cinder::Sound::SoundDucker* d = sm->GetDuckerBySource(kSlowMotionDucker)) d->mForced = on ? 1 : 0;
}

// The blur on before is kept to be given back; a slow motion turned on again keeps the first one's,
// unless another owner has set the blur between.
void PersonSim::SetSlowMotionBlur() {
    // With a blur of 0.1 before, the first call saves 0.1. A second call finds the slow motion's
    // own blur and keeps the 0.1. Saving again would make ClearSlowMotionBlur give back the slow
    // motion blur itself.
    const float blur = Overlay::GetMotionBlurEffect();
    if (!mbSlowMotionBlur || blur != kSlowMotionBlur) mfBlurBeforeSlowMotion = blur;
    Overlay::SetMotionBlurEffect(kSlowMotionBlur);
    mbSlowMotionBlur = 1;
}

// The blur another owner set since (a blast's, or its end) is left to it.
void PersonSim::ClearSlowMotionBlur() {
    if (mbSlowMotionBlur && Overlay::GetMotionBlurEffect() == kSlowMotionBlur)
        Overlay::SetMotionBlurEffect(mfBlurBeforeSlowMotion);
    // The mark is dropped even when the blur was left to another owner, so a second call does
    // nothing.
    mbSlowMotionBlur = 0;
}

void PersonSim::CleanUpAttack() {
    // Everything but ATK_OVERLAY goes: the counter window, the offer made to the target, the paid
    // energy and the effects toggle. The next step of a chain starts with none of them, but must
    // still know which animation drives it.
    mnAttackFlags &= ATK_OVERLAY;
    const u32 life = mnLife;
    if (mpTechBlockIcon) mpTechBlockIcon->SendMsg(int(kMsgIconOff), 0);
    if (!IsSameLife(life)) return;
    const AtkDesc* d = mpAttackDef ? mpAttackDef->mpDesc : nullptr;
    if (!d) return;
    if (d->aimanim && mpCharacter) mpCharacter->StopMaskOverrideAnim();
    for (int i = 0; i < AF::WL_NUM; ++i) {
        if (!mapWeapons[i]) continue;
        // Each weapon gets its hit volume switched off, the stop, the trail fade and its odd
        // weaponMsgs entry, the same one StateAttack sends to turn the effects off. A message of 0
        // is skipped.
        const u32 msgs[4] = {d->deactivatecollision, kMsgStop, kMsgTrailFade, d->weaponMsgs[2 * i + 1]};
        const int args[4] = {1, 1, 0, 1};
        for (int k = 0; k < 4; ++k) {
            // The slot is read again for each message, because the one before may have emptied it.
            if (!mapWeapons[i] || !msgs[k]) continue;
            mapWeapons[i]->SendMsg(int(msgs[k]), args[k]);
            if (!IsSameLife(life)) return;
        }
    }
}

// Weapons -------------------------------------------------------------------------------------------------

void PersonSim::SetPhantomData(ComponentContainer* weapon, float damage, const AtkDesc* desc,
                               ComponentContainer* target) {
    if (!weapon) return;
    // A person without a description hands out an empty faction mask.
    const int factions = mpDesc ? mpDesc->affectedgroup : 0;
    TriggerComponent* heat = TriggerOf(target);
    Component* found[kMaxArmed];
    int n = weapon->GetAllComponentsByType(int(FireAndForgetComponent::kTypeId), found, kMaxArmed);
    for (int i = 0; i < n; ++i) {
        auto* f = static_cast<FireAndForgetComponent*>(found[i]);
        f->mfDmgMultiplier = damage;
        f->SetAttackDef(desc);
        f->mnAffectedFactions = factions;
        // The component gets the address of mvPos, not a copy, so it sees the person move. The
        // address is good only as long as this PersonSim exists.
        f->mpOriginPos = &mvPos;
        f->SetHeatTarget(heat);
    }
    n = weapon->GetAllComponentsByType(int(AttackPhantomComponent::kTypeId), found, kMaxArmed);
    for (int i = 0; i < n; ++i) {
        auto* a = static_cast<AttackPhantomComponent*>(found[i]);
        a->SetDmgMultiplier(damage);
        a->SetAttackDef(desc);
        a->SetAffectedFactions(factions);
    }
    n = weapon->GetAllComponentsByType(int(LaserComponent::kTypeId), found, kMaxArmed);
    for (int i = 0; i < n; ++i) {
        static_cast<LaserComponent*>(found[i])->SetAttackDef(desc);
        static_cast<LaserComponent*>(found[i])->SetAffectedFactions(factions);
    }
    n = weapon->GetAllComponentsByType(int(ParticleAttackComponent::kTypeId), found, kMaxArmed);
    for (int i = 0; i < n; ++i)
        static_cast<ParticleAttackComponent*>(found[i])->SetupAttackPhantom(damage, desc, factions);
    n = weapon->GetAllComponentsByType(int(WaterStreamComponent::kTypeId), found, kMaxArmed);
    for (int i = 0; i < n; ++i)
        static_cast<WaterStreamComponent*>(found[i])->SetOwner(this);
    // The containers hanging below the weapon are armed in the same way, at every depth.
    for (ComponentContainer* c = weapon->GetFirstChild(); c; c = c->GetNextSibling())
        SetPhantomData(c, damage, desc, target);
}

void PersonSim::SetPhantomTarget(void* target, int kind) {
    // Changes only the heat target and leaves damage and description alone. A kind of -1 or a
    // target without a container returns early, so the weapons keep the heat target they had.
    ComponentContainer* c = kind == kPersonKind && target ? static_cast<PersonSim*>(target)->mpPersonContainer
                            : kind == 0                   ? static_cast<ComponentContainer*>(target)
                                                          : nullptr;
    if (!c) return;
    TriggerComponent* heat = TriggerOf(c);
    for (ComponentContainer* weapon : mapWeapons) {
        if (!weapon) continue;
        Component* found[kMaxArmed];
        const int n = weapon->GetAllComponentsByType(int(FireAndForgetComponent::kTypeId), found, kMaxArmed);
        for (int i = 0; i < n; ++i)
            static_cast<FireAndForgetComponent*>(found[i])->SetHeatTarget(heat);
    }
}

// Each weapon slot has its own pair of notes. The on note sends the attack's activatecollision and
// the off note its deactivatecollision, in that order.
void PersonSim::TestCollisionMessage() {
    const AtkDesc* d = mpAttackDef ? mpAttackDef->mpDesc : nullptr;
    if (!d) return;
    const u32 notes = Notes(this);
    const u32 life = mnLife;
    for (int i = 0; i < AF::WL_NUM; ++i) {
        if (!mapWeapons[i]) continue;
        if (notes & mWeaponCollisionNotes[i][0]) {
            // The cost is taken at the first hit volume switched on, and the flag stops a second
            // charge. With a cost of 10 and two weapons switched on in one frame, 50 becomes 40,
            // not 30. An attack broken off before that costs nothing.
            if (!(mnAttackFlags & ATK_ENERGY_PAID)) {
                SetEnergy(mfEnergy - d->energycost);
                mnAttackFlags |= ATK_ENERGY_PAID;
            }
            if (mapWeapons[i]) mapWeapons[i]->SendMsg(int(d->activatecollision), 0);
            if (!IsSameLife(life) || !mpAttackDef) return;
        }
        // Both notes in one frame: on for that frame (the volume goes at its next update), then off.
        if ((notes & mWeaponCollisionNotes[i][1]) && mapWeapons[i])
            mapWeapons[i]->SendMsg(int(d->deactivatecollision), 0);
        if (!IsSameLife(life) || !mpAttackDef) return;
    }
}

// Ends the dash before its timer does. Sub-state 7 leads StateAttack into the out phase, and the
// weapons are told only after the person's own speed has been cleared.
void PersonSim::StopAirDash() {
    mnAttackSubState = 7;
    mfAttackMoveSpeed = 0;
    if (mpLocoMotion) mpLocoMotion->ClearVelocity();
    SendToWeapons(this, kMsgDashStopped, 1); // the weapons and what they carry
}

// Directions ---------------------------------------------------------------------------------------------

void PersonSim::BlendAttackDirection(float goal) {
    const AtkDesc* d = mpAttackDef ? mpAttackDef->mpDesc : nullptr;
    // Turns the shorter way round by at most turnspeed * mfFrameTime. A turnspeed of 6 and a frame
    // of 0.05 allow 0.3: a difference of -1 turns by -0.3, while one of 0.1 is closed exactly,
    // without overshoot.
    float diff = turnDiff(goal, mfAngle);
    diff = wrapPi(diff);
    float step = (d ? d->turnspeed : 0.0f) * mfFrameTime;
    if (step > std::fabs(diff)) step = std::fabs(diff);
    if (diff < 0) step = -step;
    mfAngle = wrapPi(mfAngle + step);
    mfPrevAngle = mfAngle;
}

// Sets the direction, the heading and the distance still to travel. The start of an attack passes
// 1. StateAttack passes 0 while the attack runs, and then some attacks keep the direction they
// began with.
void PersonSim::SetupAttackDirection(int initial) {
    const AtkDesc* d = mpAttackDef ? mpAttackDef->mpDesc : nullptr;
    if (!d) return;
    // One of these is enough to aim by movement or facing instead of at the target: steering an
    // attack that allows it, no auto aim, no target, or a container-only attack on a container.
    const bool manual = ((d->flags & AF::AF_OVERRIDE_AIMING) && (mnAttackFlags & ATK_STEERED)) ||
                        !(d->flags & AF::AF_AUTOAIM) || mnAttackTargetKind == -1 || !mpAttackTarget ||
                        ((d->flags & AF::AF_CONTAINER_ONLY) && mnAttackTargetKind == 0);
    if (manual) {
        mfAttackTravelDist = d->maxdist - d->attackRange;
        // The travel distance above is renewed on each call, but the direction stays as it was at
        // the start unless the attack may be steered.
        if (!initial && !(d->flags & AF::AF_OVERRIDE_AIMING)) return;
        V_t dir = Flat(mvMoveDir);
        // Without movement input the facing is used, so that a zero vector is not normalised.
        if (dir.x == 0 && dir.z == 0) dir = V_t{{mMtx.m[2][0], 0, mMtx.m[2][2]}};
        V_Norm(&dir);
        mvAttackDir = dir;
        mfAttackHeading = Heading(dir);
        return;
    }
    if (mnAttackTargetKind == kPersonKind) {
        auto* t = static_cast<PersonSim*>(mpAttackTarget);
        // Once the attack is under way, a target blocking in mode 1 or 2 is no longer followed:
        // direction and distance stay as they are.
        if (!initial && t->mnState == PS_BLOCK && (t->mnBlockMode == 1 || t->mnBlockMode == 2)) return;
        V_t to = Flat(V_t{{t->mvPos.x - mvPos.x, 0, t->mvPos.z - mvPos.z}});
        const float L = V_Norm(&to);
        // At a horizontal distance of 0 there is no direction to take, so the last one is kept.
        if (L > 0) mvAttackDir = to;
        const float radius = t->mpDesc ? t->mpDesc->proxyradius : 0.0f;
        float travel;
        // A player stops attackRange short of the target's proxy surface: a distance of 4, a range
        // of 1 and a radius of 0.5 leave 2.5. A counter adds the distance the target covers in its
        // countered animation. Other persons always aim for the full maxdist - attackRange.
        if (d->flags & AF::AF_COUNTER)
            travel = L - d->attackRange - radius + (t->mpDesc ? t->mpDesc->counteredAnimDist : 0.0f);
        else if (IsPlayer())
            travel = L - d->attackRange - radius;
        else
            travel = d->maxdist - d->attackRange;
        const V_t moved{
            {mvPos.x - mvAttackStartPos.x, mvPos.y - mvAttackStartPos.y, mvPos.z - mvAttackStartPos.z}};
        // Travel ends once the person has moved maxdist from where the attack began. Otherwise it
        // is capped: with a maxdist of 3 and a range of 1, the 2.5 above becomes 2.
        if (travel < 0 || std::sqrt(V_Dot(&moved, &moved)) >= d->maxdist)
            travel = 0;
        else if (travel > d->maxdist - d->attackRange)
            travel = d->maxdist - d->attackRange;
        mfAttackTravelDist = travel;
        mfAttackHeading = Heading(mvAttackDir);
        return;
    }
    auto* c = static_cast<ComponentContainer*>(mpAttackTarget);
    const V_t at = ContainerPos(c);
    V_t to{{at.x - mvPos.x, 0, at.z - mvPos.z}};
    const float L = V_Norm(&to);
    if (L > 0) mvAttackDir = to;
    // For a container the distance is measured to its origin, with no radius taken off, and the
    // way already covered is not looked at.
    float travel = L - d->attackRange;
    if (travel < 0) travel = 0;
    if (travel > d->maxdist - d->attackRange) travel = d->maxdist - d->attackRange;
    mfAttackTravelDist = travel;
    mfAttackHeading = Heading(mvAttackDir);
}

// Unlike SetupAttackDirection, this gives a direction that may point up or down. DoAttack calls it
// once, and sub-states 12 and 13 then fly along the result without aiming again.
void PersonSim::SetupAirAttackDirection() {
    const AtkDesc* d = mpAttackDef ? mpAttackDef->mpDesc : nullptr;
    if (!d) return;
    const auto clampAngle = [this](V_t& dir) {
        const float lo = mpDesc ? mpDesc->airDashMinAngle : 0.0f, hi = mpDesc ? mpDesc->airDashMaxAngle : kPi;
        // Rounding can leave a normalised component slightly outside -1 to 1, for which acos has
        // no result.
        float y = dir.y < -1 ? -1 : dir.y > 1 ? 1 : dir.y;
        // The angle is counted from straight down: 0 is down, half pi is level and pi is straight
        // up. The dash limits are in the same measure.
        const float a = std::acos(-y);
        const float limit = a < lo ? lo : a > hi ? hi : a;
        if (limit == a) return;
        V_t h{{dir.x, 0, dir.z}};
        V_Norm(&h);
        // Keeps the horizontal heading and the unit length and changes only the slope. A limit of
        // quarter pi gives a y of about -0.707 and a horizontal part of 0.707.
        dir = V_t{{h.x * std::sin(limit), -std::cos(limit), h.z * std::sin(limit)}};
    };
    const bool manual = ((d->flags & AF::AF_OVERRIDE_AIMING) && (mnAttackFlags & ATK_STEERED)) ||
                        !(d->flags & AF::AF_AUTOAIM) || mnAttackTargetKind == -1 || !mpAttackTarget ||
                        ((d->flags & AF::AF_CONTAINER_ONLY) && mnAttackTargetKind == 0);
    V_t dir;
    float travel;
    if (manual) {
        travel = d->maxdist - d->attackRange;
        const V_t forward{{mMtx.m[2][0], 0, mMtx.m[2][2]}};
        dir = (d->flags & AF::AF_OVERRIDE_AIMING) ? Flat(mvMoveDir) : forward;
        if (dir.x == 0 && dir.z == 0) dir = forward;
        V_Norm(&dir);
        mfAttackHeading = Heading(dir);
        // A dash without a target is tilted downwards: (1, 0, 0) becomes (1, -0.5, 0), which
        // normalises to about (0.894, -0.447, 0), or 1.107 from straight down. The clamp is
        // applied after that.
        dir.y -= 0.5f;
        V_Norm(&dir);
        clampAngle(dir);
    } else {
        V_t aim;
        float radius = 0;
        if (mnAttackTargetKind == kPersonKind) {
            auto* t = static_cast<PersonSim*>(mpAttackTarget);
            aim = t->mvPos;
            // The dash aims one proxylength above the target's position.
            aim.y += t->mpDesc ? t->mpDesc->proxylength : 0.0f;
            radius = t->mpDesc ? t->mpDesc->proxyradius : 0.0f;
        } else {
            aim = ContainerPos(static_cast<ComponentContainer*>(mpAttackTarget));
        }
        dir = V_t{{aim.x - mvPos.x, aim.y - mvPos.y, aim.z - mvPos.z}};
        const float L = V_Norm(&dir);
        clampAngle(dir);
        travel = L - d->attackRange - radius;
        if (travel < 0) travel = 0;
        mfAttackHeading = Heading(dir);
    }
    if (travel > d->maxdist - d->attackRange) travel = d->maxdist - d->attackRange;
    mfAttackTravelDist = travel;
    mvAttackDir = dir;
}

// The phases ---------------------------------------------------------------------------------------------

void PersonSim::AttackAnimCB(Character* c, void* person, const SkelAnim* anim) {
    // Called when a phase's animation begins, or directly by StartPhase when there is none to wait
    // for. It moves the person from the waiting sub-state to the playing one and derives the time,
    // distance and speed of that phase.
    auto* p = static_cast<PersonSim*>(person);
    const AtkDesc* d = p->mpAttackDef ? p->mpAttackDef->mpDesc : nullptr;
    p->mnAttackSubState = p->mnAttackNextSubState;
    const float speed = c && c->mfAnimSpeed > 0 ? c->mfAnimSpeed : 1.0f;
    // The timer counts played time, so an animation of 1.2 seconds at speed 1.5 gives 0.8.
    p->mfAttackTimer = p->mfAttackPhaseTime = AnimSeconds(anim) / speed;
    if (!d) return;
    const bool dash = (d->flags & AF::AF_AIR_DASH) != 0;
    switch (p->mnAttackSubState) {
    case 3:
        // The travel phase uses the distance from SetupAttackDirection, capped at maxdist. A
        // maxdist of 0 means no cap.
        p->mfAttackTravelDist =
            d->maxdist == 0 ? p->mfAttackTravelDist : std::fmin(p->mfAttackTravelDist, d->maxdist);
        break;
    case 5:
        p->mfAttackTravelDist = d->attackdist;
        break;
    case 8:
        p->mfAttackTravelDist = d->attackoutdist;
        break;
    case 11:
        // Negative, so move carries the person backwards along mvAttackDir while it is countered.
        p->mfAttackTravelDist = -(p->mpDesc ? p->mpDesc->counteredAnimDist : 0.0f);
        break;
    default:
        // The other phases stand still. A dash keeps its distance, because StateAttack does not
        // work it out again after the in phase.
        if (!dash) p->mfAttackTravelDist = 0;
        break;
    }
    // The distance is spread evenly over the phase: 2 units in 0.5 seconds give a speed of 4. A
    // phase of no length gets 0 instead of a division by zero.
    p->mfAttackMoveSpeed = p->mfAttackPhaseTime > 0 ? p->mfAttackTravelDist / p->mfAttackPhaseTime : 0.0f;
    // A looping animation says nothing about how long the travel lasts, so the time comes from the
    // distance: a maxdist of 6 at a travelSpeed of 3 gives 2 seconds.
    if (p->mnAttackSubState == 3 && (d->flags & AF::AF_LOOP_TRAVEL_ANIM)) {
        p->mfAttackMoveSpeed = d->travelSpeed;
        p->mfAttackTimer = d->travelSpeed > 0 ? d->maxdist / d->travelSpeed : 0.0f;
    } else if (p->mnAttackSubState == 13) {
        p->mfAttackMoveSpeed = d->travelSpeed;
        // The dash lasts half a second whatever the length of its animation, unless StopAirDash
        // ends it earlier.
        p->mfAttackTimer = 0.5f;
    }
}

namespace {

// Selects only the speed and looping of the main animation in StartPhase. These values are not the
// sub-state numbers of StateAttack.
enum Phase : int { PH_IN = 0, PH_TRAVEL, PH_ATTACK, PH_OUT, PH_COUNTERED, PH_DASH };

// Starts a phase animation; the sub-state waits (9) until it begins. A phase whose animation cannot
// be had (none, no character, refused now or when the Character takes it) begins and ends at once.
void StartPhase(PersonSim* p, u32 anim, int next, Phase phase) {
    const AtkDesc* d = p->mpAttackDef->mpDesc;
    // Must be set before the animation is requested. The callback may run inside that call and
    // move the sub-state on, and setting 9 afterwards would undo it.
    p->mnAttackSubState = 9;
    p->mnAttackNextSubState = next;
    Character* c = p->mpCharacter;
    if (!c || !anim) {
        PersonSim::AttackAnimCB(c, p, nullptr);
        return;
    }
    // The play calls take a rate, not a time: a blendtime of 0.2 becomes 5, and 0 stays 0.
    const float rate = d->blendtime > 0 ? 1.0f / d->blendtime : 0.0f;
    if (p->mnAttackFlags & PersonSim::ATK_OVERLAY) {
        const u32 life = p->mnLife;
        c->PlayMaskOverrideAnim(int(anim), FindMask(d->animmask), rate, PersonSim::AttackAnimCB, p, 0, 3, 0);
        if (!p->IsSameLife(life) || p->mpCharacter != c || p->mnAttackSubState != 9) return; // begun
        // Still in 9 and with no callback pending, the animation was refused. The callback is run
        // by hand, since otherwise the attack would wait in 9 without end.
        if (!c->AwaitsOverride(PersonSim::AttackAnimCB, p)) PersonSim::AttackAnimCB(c, p, nullptr);
        return;
    }
    float speed = 1.0f;
    int loopA = 0, loopB = 0;
    switch (phase) {
    case PH_TRAVEL:
        speed = d->travelAnimSpeed;
        loopA = loopB = (d->flags & AF::AF_LOOP_TRAVEL_ANIM) ? 1 : 0;
        break;
    case PH_ATTACK:
        // A held attack loops because StateAttack stays in sub-state 5 past the timer while the
        // buttons are down.
        loopA = (d->flags & AF::AF_HOLD) ? 1 : 0;
        break;
    case PH_DASH:
        loopA = 1;
        break;
    default:
        break;
    }
    if (!c->PlayAnim(int(anim), 0, nullptr, 0, PersonSim::AttackAnimCB, p, rate, loopA, nullptr, nullptr, 0, 3,
                     loopB, speed))
        PersonSim::AttackAnimCB(c, p, nullptr);
}

} // namespace

// Runs one frame of the attack. Sub-states come in pairs of start and play: 0 and 1 in, 2 and 3
// travel, 4 and 5 attack, 7 and 8 out, 10 and 11 countered, 12 and 13 air dash. 6 acts like 0, and
// 9 waits for AttackAnimCB. Many calls below can end the person or the attack, hence the repeated
// checks that return at once.
void PersonSim::StateAttack() {
    const u32 life = mnLife;
    const auto gone = [&] { return !IsSameLife(life) || !mpAttackDef || !InAttack(); };
    // With no attack to run, an overlay is taken off directly, while the full state asks for its
    // successor through mnRequestedState.
    if (!mpAttackDef || !mpAttackDef->mpDesc) {
        if (mnAttackFlags & ATK_OVERLAY)
            ExitAttack();
        else
            mnRequestedState = IsInAir() ? PS_AIR : PS_IDLE;
        return;
    }
    // playedMoving tells the tail that a phase has already dealt with movement this frame. ended
    // stops the passes, either for a finished attack or for a combo step that begins next frame.
    bool playedMoving = false, ended = false;
    LocoMotion* m = mpLocoMotion;
    const auto velocity = [&] {
        const AtkDesc* d = mpAttackDef->mpDesc;
        V_t dir = mvAttackDir;
        // Such attacks follow the person's present facing, which turns at a limited rate, rather
        // than the aimed direction.
        if (d->flags & AF::AF_MOVE_FORWARD) dir = V_t{{std::cos(mfAngle), 0, std::sin(mfAngle)}};
        mvAttackVelocity =
            V_t{{dir.x * mfAttackMoveSpeed, dir.y * mfAttackMoveSpeed, dir.z * mfAttackMoveSpeed}};
    };
    const auto move = [&] {
        velocity();
        // During an overlay attack the state beneath keeps control of the movement.
        if (!(mnAttackFlags & ATK_OVERLAY) && m) m->CalcMoveAcc(&mvAttackVelocity);
    };
    const auto steer = [&] {
        SetupAttackDirection(0);
        BlendAttackDirection(mfAttackHeading);
    };
    // The mark is set before ExitAttack reads it, so that a completed attack's sounds are not cut.
    // For an overlay mpAttackDef is already null when this returns, which is why the loop and the
    // tail test for it.
    const auto endAttack = [&] {
        mbAttackFinished = 1;
        ended = true;
        if (mnAttackFlags & ATK_OVERLAY)
            ExitAttack();
        else
            mnRequestedState = IsInAir() ? PS_AIR : PS_IDLE;
    };
    const auto afterIn = [&](int& sub) {
        const AtkDesc* d = mpAttackDef->mpDesc;
        // Travel needs both an animation and some distance left. A target already in reach goes
        // straight to the attack.
        if (d->travelanim && mfAttackTravelDist > 0)
            sub = 2;
        else if (d->attackanim)
            sub = 4;
        else
            sub = 7;
    };

    // Sub-states that need no waiting run on within the same frame: without in and travel
    // animations, 0 leads to 4 at once. The bound keeps a circle of such steps from holding up the
    // frame.
    for (int pass = 0; pass < 16; ++pass) {
        const AtkDesc* d = mpAttackDef->mpDesc;
        // Notes.
        const u32 notes = Notes(this);
        if (notes & kNoteFlagOn)
            SetFlag(kNoteFlag);
        else if (notes & kNoteFlagOff)
            ClrFlag(kNoteFlag);
        if (notes & kNoteEffects) {
            // The same note switches the effects on and, the next time, off, with the flag
            // remembering which is due. In weaponMsgs the even entries switch on and the odd ones
            // off. A weapon without an on message gets neither.
            mnAttackFlags ^= ATK_EFFECTS_ON;
            const bool on = (mnAttackFlags & ATK_EFFECTS_ON) != 0;
            for (int i = 0; i < AF::WL_NUM; ++i) {
                if (!mapWeapons[i] || !d->weaponMsgs[2 * i]) continue;
                mapWeapons[i]->SendMsg(int(on ? d->weaponMsgs[2 * i] : d->weaponMsgs[2 * i + 1]), 1);
                if (gone()) return;
            }
        }
        if (notes & kNoteWindowOpen) {
            auto* t = mnAttackTargetKind == kPersonKind ? static_cast<PersonSim*>(mpAttackTarget) : nullptr;
            // The window opens only against a person that has a tech block animation. The icon is
            // optional and does not decide whether the window opens.
            if (t && mbCounterAttacksEnabled && t->mpDesc && t->mpDesc->techBlockAnim) {
                mnAttackFlags |= ATK_COUNTER_WINDOW;
                if (mpTechBlockIcon) {
                    mnAttackFlags |= ATK_COUNTER_ICON;
                    mpTechBlockIcon->SendMsg(int(kMsgIconOn), 0);
                    if (gone()) return;
                }
            }
        }
        // Both notes in one frame: it opens and closes again, as the hit volumes do.
        if (notes & kNoteWindowClose) {
            mnAttackFlags &= ~u32(ATK_COUNTER_WINDOW);
            if (mpTechBlockIcon) {
                mnAttackFlags &= ~u32(ATK_COUNTER_ICON);
                mpTechBlockIcon->SendMsg(int(kMsgIconOff), 0);
                if (gone()) return;
            }
        }
        // Energy per second.
        if ((mnAttackFlags & ATK_ENERGY_PAID) && d->energycostpersec > 0 && mnAttackSubState != 7 &&
            mnAttackSubState != 8) {
            // The drain begins once a hit volume has been paid for and stops in the out phase. A
            // rate of 20 and a frame of 0.05 take 1. When the rest does not cover a frame, the
            // attack goes to its out phase and the rest is kept.
            const float e = mfEnergy - mfFrameTime * d->energycostpersec;
            if (e < 0)
                mnAttackSubState = 7;
            else
                SetEnergy(e);
            if (gone()) return;
        }

        int next = -1; // a sub-state to run again this frame
        const auto tests = [&] {
            // The weapon messages come first because they can end the attack, and the other two
            // tests read its target and definition. A false result means that StateAttack must
            // return at once.
            TestCollisionMessage();
            if (gone()) return false;
            TestSlowMotionNotes();
            CheckForCounter();
            return !gone();
        };
        switch (mnAttackSubState) {
        case 0:
        case 6:
            if (d->inanim) {
                if (d->insoundeffect)
                    Cinder::Sound::SoundEmitter::Start(int(d->insoundeffect), &mvPos, nullptr,
                                                       &mpInSoundEvent);
                StartPhase(this, d->inanim, 1, PH_IN);
            } else if (d->flags & AF::AF_AIR_DASH) {
                next = 12;
            } else if (d->travelanim && mfAttackTravelDist > 0) {
                if (d->insoundeffect)
                    Cinder::Sound::SoundEmitter::Start(int(d->insoundeffect), &mvPos, nullptr,
                                                       &mpInSoundEvent);
                next = 2;
            } else {
                next = d->attackanim ? 4 : 7;
            }
            break;
        case 1:
            playedMoving = true;
            if (!(d->flags & AF::AF_AIR_DASH)) steer();
            move();
            if (!tests()) return;
            mfAttackTimer -= mfFrameTime;
            if (mfAttackTimer <= 0) {
                if (d->flags & AF::AF_AIR_DASH) {
                    next = 12;
                } else {
                    // AttackAnimCB set the travel distance to 0 for the in phase. It has to be
                    // worked out again before afterIn reads it, or the travel phase would be
                    // skipped.
                    SetupAttackDirection(0);
                    afterIn(next);
                }
            }
            break;
        case 2:
            if (d->travelanim)
                StartPhase(this, d->travelanim, 3, PH_TRAVEL);
            else
                next = d->attackanim ? 4 : 7;
            // When the animation begins on a later frame, AttackAnimCB divides this newly measured
            // distance by the length of the phase.
            SetupAttackDirection(0);
            break;
        case 3:
            playedMoving = true;
            steer();
            move();
            if (!tests()) return;
            mfAttackTimer -= mfFrameTime;
            // The phase ends by time, not by arrival.
            if (mfAttackTimer <= 0) next = d->attackanim ? 4 : 7;
            break;
        case 4:
            mpAttackSoundEvent = nullptr;
            if (d->soundeffect)
                Cinder::Sound::SoundEmitter::Start(int(d->soundeffect), &mvPos, nullptr, &mpAttackSoundEvent);
            StartPhase(this, d->attackanim, 5, PH_ATTACK);
            // Only for a full-body attack: an overlay attack already occupies the masked animation
            // that the aim would use.
            if (!(mnAttackFlags & ATK_OVERLAY) && d->aimanim && mpCharacter)
                mpCharacter->PlayMaskOverrideAnim(int(d->aimanim), FindMask(kAimMask),
                                                  d->blendtime > 0 ? 1.0f / d->blendtime : 0.0f, nullptr,
                                                  nullptr, 0, 3, 1);
            SetupAttackDirection(0);
            break;
        case 5: {
            playedMoving = true;
            if (d->aimanim) {
                V_t from, at;
                GetHeadPosition(&from);
                // The aim runs from the head to a person's body or a container's position. Without
                // either it points straight ahead.
                if (mnAttackTargetKind == kPersonKind && mpAttackTarget)
                    static_cast<PersonSim*>(mpAttackTarget)->GetBodyPosition(&at);
                else if (IsContainerTargetKind(mnAttackTargetKind) && mpAttackTarget)
                    at = ContainerPos(static_cast<ComponentContainer*>(mpAttackTarget));
                else
                    at = V_t{{from.x + mMtx.m[2][0], from.y + mMtx.m[2][1], from.z + mMtx.m[2][2]}};
                V_t dir{{at.x - from.x, at.y - from.y, at.z - from.z}};
                const float dist = V_Norm(&dir);
                // Aiming weakens within 2 units: at a distance of 1 the weight is 0.5. This keeps
                // a target close by from bending the upper body steeply.
                float w = 0.5f * dist;
                w = w < 0 ? 0 : w > 1 ? 1 : w;
                const V_t forward{{mMtx.m[2][0], mMtx.m[2][1], mMtx.m[2][2]}};
                // A target more than about 84 degrees off the facing is not aimed at, and the
                // pitch returns towards level with the person.
                if (V_Dot(&dir, &forward) < 0.1f) dir = forward;
                const V_t side{{mMtx.m[0][0], mMtx.m[0][1], mMtx.m[0][2]}},
                    up{{mMtx.m[1][0], mMtx.m[1][1], mMtx.m[1][2]}};
                // Only the pitch matters: an upward part of 0.6 leaves 0.8 across, an angle of
                // about 0.64. The fmax keeps rounding from putting a negative number under the
                // root.
                const float ly = V_Dot(&dir, &up), lz = std::sqrt(std::fmax(0.0f, 1 - ly * ly));
                (void)side;
                float goal = w * std::atan2(ly, lz);
                goal = goal < -kQuarterPi ? -kQuarterPi : goal > kQuarterPi ? kQuarterPi : goal;
                mfAimPitchGoal = goal;
                if (mfFrameTime > 0) {
                    // The pitch follows its goal at a limited rate, about 0.07 in a frame of 0.05,
                    // and takes the goal exactly once it is nearer than that.
                    const float step = kAimRate * mfFrameTime;
                    const float dd = goal - mfAimPitch;
                    mfAimPitch += dd > step ? step : dd < -step ? -step : dd;
                }
                mfAimPitch = mfAimPitch < -kQuarterPi  ? -kQuarterPi
                             : mfAimPitch > kQuarterPi ? kQuarterPi
                                                       : mfAimPitch;
                // the aim animation runs from straight down (0) to straight up (its end)
                if (mpCharacter) mpCharacter->mfMaskAimPos = 0.99f * (0.5f + 0.5f * mfAimPitch / kQuarterPi);
            }
            steer();
            move();
            mfAttackTimer -= mfFrameTime;
            if (!tests()) return;
            // The tests may have run code that changed the attack, so the description is read
            // again.
            d = mpAttackDef->mpDesc;
            if (mfAttackTimer <= 0) {
                // While the buttons are held, ATK_ENERGY_PAID stays set too, so the energy per
                // second goes on being drained.
                if ((d->flags & AF::AF_HOLD) && (mnAttackFlags & ATK_BUTTONS_HELD)) break;
                mnAttackFlags &= ~u32(ATK_ENERGY_PAID);
                // Read before CheckNextCombo, because the aim animation belongs to this attack and
                // mpAttackDef may point to the next one afterwards.
                const bool aim = d->aimanim != 0;
                // Such an attack does not try the chain here, nor in sub-states 7 and 8, so it
                // always ends the chain.
                if (d->flags & AF::AF_ALWAYS_PLAY_OUT) {
                    mnAttackSubState = 7;
                } else {
                    const int combo = CheckNextCombo();
                    if (!IsSameLife(life) || !mpAttackDef) return;
                    mnAttackSubState = combo ? 0 : 7;
                }
                if (aim && mpCharacter) mpCharacter->StopMaskOverrideAnim();
            }
            break;
        }
        case 7:
            steer();
            velocity();
            // Another try at the chain before the out animation begins. Sub-state 8 repeats it on
            // each frame.
            if (!(d->flags & AF::AF_ALWAYS_PLAY_OUT)) {
                if (CheckNextCombo()) {
                    if (!IsSameLife(life)) return;
                    mnAttackSubState = 0;
                    ended = true; // the frame ends; the next attack starts next frame
                    break;
                }
                if (gone()) return;
            }
            if (d->outanim)
                StartPhase(this, d->outanim, 8, PH_OUT);
            else
                endAttack();
            break;
        case 8:
            playedMoving = true;
            if (d->flags & AF::AF_AIR_DASH) {
                // After an air dash the person falls during the out animation instead of steering
                // towards the target.
                const V_t fall{{0, -9.8f, 0}};
                if (m) m->CalcAirAttackAcc(&fall);
            } else {
                steer();
                move();
            }
            if (!(d->flags & AF::AF_ALWAYS_PLAY_OUT)) {
                if (CheckNextCombo()) {
                    if (!IsSameLife(life)) return;
                    mnAttackSubState = 0;
                    ended = true;
                    break;
                }
                if (gone()) return;
            }
            mfAttackTimer -= mfFrameTime;
            // The out animation can still switch hit volumes by its notes, but counters are no
            // longer looked for.
            TestCollisionMessage();
            if (gone()) return;
            TestSlowMotionNotes();
            if (mfAttackTimer <= 0) endAttack();
            break;
        // AttackAnimCB changes the sub-state. Until then the notes above are still handled, and
        // the tail keeps the person idle.
        case 9:
            break;
        case 10:
            // If there is no countered animation, StartPhase begins the phase with no wait, and
            // sub-state 11 follows at once.
            StartPhase(this, mpDesc ? mpDesc->attackCounteredAnim : 0, 11, PH_COUNTERED);
            if (mnShieldFlags & 2) DestroyShield();
            if (gone()) return;
            break;
        case 11:
            playedMoving = true;
            // The target is not aimed at again. The person turns to the heading it had and is
            // moved backwards by the negative speed.
            BlendAttackDirection(mfAttackHeading);
            move();
            mfAttackTimer -= mfFrameTime;
            if (mfAttackTimer <= 0) endAttack();
            break;
        case 12:
            mpAttackSoundEvent = nullptr;
            if (d->soundeffect)
                Cinder::Sound::SoundEmitter::Start(int(d->soundeffect), &mvPos, nullptr, &mpAttackSoundEvent);
            BlendAttackDirection(mfAttackHeading);
            velocity();
            StartPhase(this, d->attackanim, 13, PH_DASH);
            break;
        case 13:
            BlendAttackDirection(mfAttackHeading);
            velocity();
            if (m) m->CalcAirAttackAcc(&mvAttackVelocity);
            TestCollisionMessage();
            if (gone()) return;
            mfAttackTimer -= mfFrameTime;
            // No next is set, so the out phase starts on the following frame.
            if (mfAttackTimer <= 0) mnAttackSubState = 7;
            break;
        default:
            break;
        }
        if (!IsSameLife(life)) return;
        if (ended || next < 0 || !mpAttackDef) break;
        mnAttackSubState = next;
    }
    if (!IsSameLife(life) || (ended && !InAttack())) return;
    if (!mpAttackDef) return;
    // The tail.
    const AtkDesc* d = mpAttackDef->mpDesc;
    if (!(mnAttackFlags & ATK_OVERLAY)) {
        if (mnAttackSubState != 13 && !ended) {
            // A person who loses the ground during an attack that is no air dash goes over to
            // PS_AIR. Sub-state 13 is left out above because a dash is meant to be off the ground.
            if (IsInAir() && !(d->flags & AF::AF_AIR_DASH)) {
                mnRequestedState = PS_AIR;
                return;
            }
            // A frame in which no phase moved the person, such as one spent waiting in 9, still
            // needs its movement worked out.
            if (!playedMoving && m) m->CalcIdleAcc();
        }
    } else if (!IsInAir() && (d->flags & AF::AF_AIR)) {
        // An overlay attack made for the air ends on landing.
        ExitAttack();
        return;
    }
    if (mpAttackSoundEvent) Cinder::Sound::SoundEmitter::SetPosition(&mvPos, &mpAttackSoundEvent);
    // Steering counts for one frame and must be reported again before the next.
    mnAttackFlags &= ~u32(ATK_STEERED);
}

// Only writes the fields: no message, sound stop or callback goes out, and no target is told. A
// running attack therefore has to be ended through ExitAttack first.
void PersonSim::InitAttackState() {
    mfAttackTimer = mfAttackPhaseTime = mfAttackMoveSpeed = mfAttackHeading = mfAttackTravelDist = 0;
    // The two speeds start at 1 because one is a factor and the other is given back to the
    // character as its animation speed.
    mfAttackAnimSpeed = 1;
    mfSavedAnimSpeed = 1;
    mnAttackSubState = mnAttackNextSubState = 0;
    mvAttackVelocity = mvAttackDir = mvAttackStartPos = V_t{};
    mnAttackType = 0;
    mpAttackDef = nullptr;
    mpAttackNode = nullptr;
    mpfnAttackFinished = nullptr;
    mpAttackFinishedData = nullptr;
    mpfnCounterTarget = nullptr;
    mpCounterTargetData = nullptr;
    mpfnNewTarget = nullptr;
    mpNewTargetData = nullptr;
    mpAttackSoundEvent = mpInSoundEvent = nullptr;
    mbAttackFinished = 0;
    mpAttackTarget = nullptr;
    // It has to be -1, since 0 would mean a container.
    mnAttackTargetKind = -1;
    for (PersonSim*& a : mapAttackers)
        a = nullptr;
    mnNumAttackers = 0;
    mpfnAttacked = nullptr;
    mppAttackTargets = nullptr;
    mpAttackTargetKinds = nullptr;
    mfAimPitch = mfAimPitchGoal = 0;
    mnAttackFlags = 0;
    mfBlockTime = 0;
    mnBlockMode = 0;
    mbCanDeflect = mbDodgeArmed = 0;
    mpfnCounterAttack = nullptr;
    mpCounterAttackData = nullptr;
    mCounterVictim.Set(nullptr);
    mnTechBlockStage = 0;
    mnShieldFlags = 0;
    mfStability = 1;
}
