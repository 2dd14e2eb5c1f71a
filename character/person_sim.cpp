// The person's creation, re-configuration, teardown and the motion steps of its frame update.
#include "character/person_sim.h"

#include <cmath>

#include "character/character.h"
#include "character/loco_motion.h"
#include "character/person_sim_desc.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "host/os/os.h"

namespace {
constexpr float kConstraintMargin = 0.51f; // a constrained move stops this short of the allowed distance
constexpr s32 kStateIdle = 0, kStateSpawn = 1;
} // namespace

PersonSim::PersonSim() = default;

PersonSim::~PersonSim() = default;

bool PersonSim::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

void PersonSim::Create(const V_t* pos, float angle, const PersonSimDesc* desc, const CharacterDesc* cdesc,
                       int animTable, int characterArg, int noAttachments, int physical, int zoneBody,
                       int player, VM::VMObject* voLookupTable, KestrelObject* owner, int) {
    (void)noAttachments; // no effect containers or weapons are made yet
    mbCreated = 1;
    mpVOLookupTable = voLookupTable;
    mpOwner = owner;
    mnFlags = 0;
    mnState = mnPrevState = mnRequestedState = -1;
    mpDesc = desc;

    mfDamageMultiplier = desc->damagemultiplier;
    mfDamageFactor = desc->damagefactor;
    mbEnableRegenerate = desc->enableregenerate;

    mvPos = *pos;
    mvVelocity = V_t{};
    mfAngle = angle;
    mfAttachAngle = 0;
    mvMoveDir = V_t{};
    mfSideAmount = mfSmoothSideAmount = 0;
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
    CalcPlayerMtx();

    mnName = 0;
    mnType = 0;
    mnPlayer = s8(player);
    if (player > 0) mnName = s32(Cinder::Crc32("player").Value());

    mpfnMoveConstraint = nullptr;
    mnShadowType = 1;
    mnSubState = mbSubStateWaitAnim = 0;
    mfSubStateTime = 0;
    mfFrameTime = 0;
    mnLockCount = 0;
    mfHealth = 1;
    mfMaxEnergy = mfEnergy = desc->maxenergy;
    mfEnergyRegenRate = desc->regenrate;
    mpLoadedCB = nullptr;

    mpLocoMotion =
        desc->movementMode == Cinder::Crc32("NORMAL").Value() ? CreateHavokLocoMotion(this) : nullptr;

    mpCharacter = nullptr;
    mpCharacterDesc = cdesc;
    mnAnimTable = animTable;
    SetCharacter(cdesc, characterArg);

    mfRegenDelay = 0;
    mnRegenStep = 100;

    ClrFlag(PSF_FORCE_PHYSICAL);
    if (physical) SetFlag(PSF_PHYSICAL);
    InitPhysical(physical);
    EnterState(desc->spawneffect ? kStateSpawn : kStateIdle);
    KestrelActivate();
}

void PersonSim::Destroy() {
    SetFlag(PSF_BEING_DESTROYED);
    delete mpOldCharacter;
    mpOldCharacter = nullptr;
    delete mpCharacter;
    mpCharacter = nullptr;
    ReleasePhysical();
    ClrFlag(PSF_BEING_DESTROYED);
    mbCreated = 0;
    if (mpLocoMotion) {
        mpLocoMotion->Destroy();
        delete mpLocoMotion;
        mpLocoMotion = nullptr;
    }
    KestrelDeactivate();
}

void PersonSim::ChangeDesc(const PersonSimDesc* desc) {
    mpDesc = desc;
    if (desc->ispushable)
        SetFlag(PSF_PUSHABLE);
    else
        ClrFlag(PSF_PUSHABLE);
    InitPhysical(TstFlag(PSF_PHYSICS_ACTIVE));
}

void PersonSim::Loaded() {
    if (mpCharacter) mpCharacter->Loaded();
    if (mpLoadedCB) {
        DScriptMgr::DelayedCall(mpLoadedCB, 0, 0);
        VM::UnlockObject(mpLoadedCB);
        mpLoadedCB = nullptr;
    }
}

void PersonSim::ChangeAnimTable(int id) {
    mnAnimTable = id;
    if (mpCharacter) mpCharacter->ChangeAnimTable(id);
}

void PersonSim::PushedByAI(const V_t* v) {
    mbPushedByAI = 1;
    mvPushedByAIVel = *v;
    mfPushedByAITime = 0.2f;
}

void PersonSim::GetConstrainedVectorPerSecond(const V_t* v, float dt, V_t& out) {
    out = *v;
    if (!mpfnMoveConstraint) return;
    const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (len <= 0 || dt <= 0) return;
    V_t dir = *v;
    dir.x /= len, dir.y /= len, dir.z /= len;
    const float step = dt * len;
    V_t target = mvPos;
    target.x += dir.x * step, target.y += dir.y * step, target.z += dir.z * step;
    const float k = mpfnMoveConstraint(this, &target);
    if (k >= 1) return;
    float d = step * k - kConstraintMargin;
    if (d < 0) d = 0;
    out = dir;
    out.x *= d / dt, out.y *= d / dt, out.z *= d / dt;
}

void PersonSim::Update(float dt) {
    mfFrameTime = dt;
    if (!mpLocoMotion) return; // a person without a motion model stands where it was placed
    mpLocoMotion->CheckSupport(dt);
    mpLocoMotion->UpdateMotion(dt);
    mpLocoMotion->CalcIdleAcc();
    if (mbPushedByAI) {
        mpLocoMotion->IncrVelocity(&mvPushedByAIVel);
        mfPushedByAITime -= dt;
        if (mfPushedByAITime <= 0) mbPushedByAI = 0;
    }
    mpLocoMotion->CalcNewPosition(dt);
    CalcPlayerMtx();
}

void PersonSim::NoteTrackCB(KeyNote*, void*) {}
