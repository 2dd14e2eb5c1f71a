// Steering a person: the desired movement and its class, the facing, jumps, the teleport and the
// matrices built from position and facing; points of the animated body.
#include <algorithm>
#include <cmath>

#include "anim/bone_array.h"
#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/trigger_component.h"

namespace {
// Turns steering input into movement, facing and matrices. SetMoveDirection and SetAngle store the
// wish, filtered by the current state; CalcPlayerMtx builds mMtx from angle and position, and
// mRenderMtx from that with the sideways turn added. Head and body points are read through
// mRenderMtx, so they lag behind a new position until CalcPlayerMtx has run. Beam moves everything
// at once and therefore calls it before placing the attached containers.
constexpr u32 kLedgeMoveAbility = 0x400;
constexpr float kDigitalStop = 0.3f;
constexpr float kZoneBodyLift = 0.4f;
constexpr float kPersonContainerLift = 0.5f;
constexpr int kIdleMove = 1;
constexpr int kTransitionBlend = 3;
constexpr u32 kPlayerMatrixKey = Cinder::Crc32("player_matrix");

// Ids that GetMarkerMtx searches for, not positions in the marker array.
enum Marker {
    MARKER_BODY = 35,
    MARKER_LEFT_FOOT = 65,
    MARKER_RIGHT_FOOT = 66,
    MARKER_LEFT_HAND = 97,
    MARKER_RIGHT_HAND = 98,
    MARKER_EYE_LEFT = 129,
    MARKER_EYE_RIGHT = 130,
    MARKER_EYE_CENTER = 131,
    MARKER_BREATH = 137,
};

// Rows 0, 1 and 2 hold the right, up and forward axes, and row 3 the position.
V_t Row(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}

float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Length(const V_t& v) {
    return std::sqrt(Dot(v, v));
}

// The unit vector of v; (1, 0, 0) for a zero vector.
V_t Unit(const V_t& v) {
    const float l = Length(v);
    if (l <= 0) return V_t{{1, 0, 0}};
    return V_t{{v.x / l, v.y / l, v.z / l}};
}

V_t Scaled(const V_t& v, float k) {
    return V_t{{v.x * k, v.y * k, v.z * k}};
}

void SetTranslation(Mtx_t* m, const V_t& p) {
    m->m[3][0] = p.x, m->m[3][1] = p.y, m->m[3][2] = p.z, m->m[3][3] = 1;
}

} // namespace

// Returns 1 when the state takes the movement and 0 when it refuses. dir must not be null, and its
// length counts as well as its direction.
int PersonSim::SetMoveDirection(const V_t* dir) {
    if (mfWallJumpLockTime > 0) return 0;
    const float top = mpDesc->speedMax * mfSpeedFactor;
    switch (mnState) {
    case PS_GLIDE:
        SetGlideDirection(dir);
        return 1;
    case PS_AIR:
    case PS_JUMP:
        mfSideAmount = 0;
        mvMoveDir = Scaled(*dir, top);
        return 1;
    case PS_LEDGE:
        if (mnAbilityFlags & kLedgeMoveAbility) {
            mfSideAmount = 0;
            mvMoveDir = *dir;
            return 1;
        }
        mvMoveDir = V_t{};
        mfSideAmount = 0;
        return 0;
    case PS_THROW:
    case PS_ATTACK:
        mvMoveDir = *dir;
        return 1;
    case PS_IDLE:
    case PS_RUN:
    case PS_LAND:
    case PS_USERANIM:
    case PS_PUSHBOX:
    case PS_STUNNED:
    case PS_BLOCK:
    case PS_TECHBLOCK:
        break;
    default:
        // Numbers outside the known states steer like a glide; known states not listed above stop
        // the movement.
        if (mnState < 0 || mnState >= PS_NUM_STATES) {
            SetGlideDirection(dir);
            return 1;
        }
        mvMoveDir = V_t{};
        mfSideAmount = 0;
        return 0;
    }

    // The class against the facing, from the movement so far.
    mnMoveDirClass = 0;
    if (TstFlag(PSF_STRAFE)) {
        // The class comes from the previous mvMoveDir, as the new one is written further down.
        // strafeangle is compared with a cosine: at 0.7, movement 30 degrees off the facing gives
        // 0.87 and class 0. At angle 0, movement along +z gives class 3 and along -z class 2.
        const float c = std::cos(mfAngle), s = std::sin(mfAngle);
        const V_t fwd{{c, 0, s}}, side{{-s, 0, c}};
        const V_t m = Unit(mvMoveDir);
        const float along = Dot(fwd, m);
        if (along >= mpDesc->strafeangle)
            mnMoveDirClass = 0;
        else if (along <= -mpDesc->strafeangle)
            mnMoveDirClass = 1;
        else
            mnMoveDirClass = Dot(side, m) <= 0 ? 2 : 3;
    }

    // Speed shaped by the direction against the person's axes: straight backward slower by the backward
    // factor itself, straight sideways by the square root of the strafe factor.
    const V_t right = Row(mMtx, 0), up = Row(mMtx, 1), forward = Row(mMtx, 2);
    const float f = Dot(*dir, forward), s = Dot(*dir, right), u = Dot(*dir, up);
    const float bf = f < 0 ? f * mpDesc->bwdfactor : f;
    // With bwdfactor 0.5 and strafefactor 0.64 a full push straight back gives 0.5 and straight
    // sideways sqrt(0.64) = 0.8 of the top speed. The direction itself is not bent.
    const float speed = std::sqrt(bf * bf + mpDesc->strafefactor * s * s + u * u);
    mvMoveDir = Length(*dir) > 0 ? Scaled(Unit(*dir), speed * top) : V_t{};

    // Snaps to standing, walking or running. With speedMax 6 and runfwdthreshold 0.5 a length of
    // 0.2 stops, 2 becomes speedWalk and 4 becomes 6. mfSpeedFactor acts here through the length
    // tested, not through the resulting speed.
    if (!mpDesc->analogmovespd) {
        const float l = Length(mvMoveDir);
        if (l < kDigitalStop)
            mvMoveDir = V_t{};
        else if (l < mpDesc->runfwdthreshold * mpDesc->speedMax)
            mvMoveDir = Scaled(Unit(mvMoveDir), mpDesc->speedWalk);
        else
            mvMoveDir = Scaled(Unit(mvMoveDir), mpDesc->speedMax);
    }

    // Outside these two cases standing still keeps the last amount. Moving forward and right at 45
    // degrees gives -0.71; moving backward flips the sign.
    if (mnMoveDirClass >= 2 || mnState == PS_PUSHBOX)
        mfSideAmount = 0;
    else if (Length(mvMoveDir) > 0)
        mfSideAmount = (f < 0 ? 1.0f : -1.0f) * Dot(Unit(mvMoveDir), right);
    return 1;
}

// A state not listed ignores the angle without notice, so a caller cannot rely on mfAngle having
// changed.
void PersonSim::SetAngle(float angle, int) {
    if (TstFlag(PSF_CONTROL_LOCKED)) return;
    switch (mnState) {
    case PS_IDLE:
        mfIdlePrevAngle = mfAngle;
        mfAngle = angle;
        break;
    case PS_RUN:
    case PS_AIR:
    case PS_JUMP:
    case PS_GLIDE:
    case PS_LAND:
    case PS_HIT:
    case PS_DEAD:
    case PS_ALERT:
    case PS_THROW:
    case PS_ATTACK:
    case PS_CUTSCENE:
    case PS_WEBSHOT:
        mfAngle = angle;
        break;
    case PS_BLOCK:
        if (mnBlockMode == 1 || mnBlockMode == 2) mfAngle = angle;
        break;
    default:
        if (mnState >= PS_NUM_STATES) mfAngle = angle;
        break;
    }
}

// At angle 0 forward is (1, 0, 0) and right (0, 0, -1), the same axes that GetFacingDir and
// GetSideDir give. With PSF_PERPENDICULAR_ATTACH the axes already in mMtx are kept and just the
// position is renewed.
void PersonSim::CalcPlayerMtx() {
    if (!TstFlag(PSF_PERPENDICULAR_ATTACH)) {
        const float c = std::cos(mfAngle), s = std::sin(mfAngle);
        PSMTX44Identity(&mMtx);
        mMtx.m[0][0] = s, mMtx.m[0][2] = -c;
        mMtx.m[2][0] = c, mMtx.m[2][2] = s;
    }
    SetTranslation(&mMtx, mvPos);
    if (TstFlag(PSF_PERPENDICULAR_ATTACH)) {
        mRenderMtx = mMtx;
    } else {
        // The extra turn of a sideways movement; an amount a hair past one (rounding) turns a quarter.
        const float s = std::clamp(mfSmoothSideAmount, -1.0f, 1.0f);
        const float c = std::sqrt(1 - s * s);
        Mtx_t turn;
        PSMTX44Identity(&turn);
        turn.m[0][0] = c, turn.m[0][2] = s;
        turn.m[2][0] = -s, turn.m[2][2] = c;
        // The turn goes first, so it works in the person's own axes: an amount of -0.6 makes the
        // drawn forward 0.8 of forward plus 0.6 of right. mMtx stays free of it, and
        // SetMoveDirection takes its axes from there.
        PSMTX44Concat(&turn, &mMtx, &mRenderMtx);
    }
    mfPrevAngle = mfAngle;
}

int PersonSim::DoJump() {
    if (mnSubState == PSS_BLOCK) return 0;
    switch (mnState) {
    case PS_IDLE:
    case PS_RUN:
    case PS_USERANIM:
    case PS_LEDGE:
    case PS_LAND:
    case PS_WEBSHOT:
        if (!LeaveState()) return 0;
        if (mpLocoMotion) {
            // Any falling or climbing speed is dropped so that it does not add to the jump.
            V_t v = *mpLocoMotion->GetVelocity();
            v.y = 0;
            mpLocoMotion->SetVelocity(&v);
        }
        mbJumpToDest = 0;
        EnterState(PS_JUMP);
        return 1;
    case PS_JUMP:
        mbDoubleJumpRequested = 1;
        return 1;
    default:
        return 0;
    }
}

int PersonSim::DoJumpToDest(const V_t* dest, float height, int) {
    V_t v;
    float duration;
    // The arc is tried before the old state is left, so a refusal keeps the person as it was. v
    // and duration serve this test alone; the destination and height are what is stored.
    if (!dest || !JumpToDestArc(*dest, height, &v, &duration)) {
        OSReport("PersonSim::DoJumpToDest - %08x: no jump arc of height %f (air extragravity %f); refused\n",
                 unsigned(mnName), double(height), double(mpDesc->extragravity));
        return 0;
    }
    if (!LeaveState()) return 0;
    mbJumpToDest = 1;
    mvJumpDest = *dest;
    mfJumpDestHeight = height;
    EnterState(PS_JUMP);
    return 1;
}

// Teleports the person with what hangs on it. Returns 0 for a dead person, or when the old state
// cannot be left for idle.
int PersonSim::Beam(const V_t* pos, float angle, int toIdle) {
    if (mnState == PS_DEAD) return 0;
    auto* trigger = mpPersonContainer ? static_cast<TriggerComponent*>(mpPersonContainer->GetComponentByType(
                                            int(TriggerComponent::kTypeId)))
                                      : nullptr;
    // Off until everything stands at the new place, so that it does not react to a half-finished
    // move.
    if (trigger) trigger->TurnOff();

    mvPos = *pos;
    if (mpZoneBody) mpZoneBody->setPosition(hkVector4(pos->x, pos->y + kZoneBodyLift, pos->z));
    if (mpPhysicalContainer) {
        Mtx_t m = *mpPhysicalContainer->GetLocalMtx();
        SetTranslation(&m, *pos);
        mpPhysicalContainer->SetLocalMtx(&m);
        mpPhysicalContainer->SetFlags(0x100);
    }
    if (TstFlag(PSF_PHYSICS_ACTIVE) && mpLocoMotion) {
        V_t at{{pos->x, pos->y + mpDesc->proxyradius, pos->z}};
        mpLocoMotion->Beam(&at);
    }
    mfAngle = mfPrevAngle = angle;
    mfGroundY = mfPelvisGroundY = pos->y;
    // Needed before the containers below, which are placed through mMtx and mRenderMtx.
    CalcPlayerMtx();

    const auto playIdle = [this](void* data) {
        if (!mpCharacter) return;
        mpCharacter->PlayAnim(mpCharacter->GetAnimFromTable(kIdleMove, 0), 0, nullptr, 0.0f, nullptr, nullptr,
                              0.0f, 0, nullptr, data, 0, kTransitionBlend, 0, 1.0f);
    };
    playIdle(this);

    // Everything attached follows.
    const auto beamAt = [](ComponentContainer* c, const Mtx_t* marker, const Mtx_t& frame) {
        if (!c || !marker) return;
        Mtx_t m;
        PSMTX44Concat(marker, &frame, &m);
        c->Beam(&m);
    };
    const auto beamAtOwnRotation = [](ComponentContainer* c, const V_t& p) {
        if (!c) return;
        Mtx_t m = *c->GetCompMtx();
        SetTranslation(&m, p);
        c->Beam(&m);
    };
    beamAt(mpBreathContainer, GetMarkerMtx(MARKER_BREATH), mMtx);
    beamAtOwnRotation(mpHintContainer, V_t{{pos->x, pos->y + mfHintHeight, pos->z}});
    beamAtOwnRotation(
        mpPersonContainer,
        V_t{{pos->x, pos->y + kPersonContainerLift * mpDesc->proxylength + mpDesc->proxyradius, pos->z}});
    beamAt(mpBodyContainer, GetMarkerMtx(MARKER_BODY), mRenderMtx);
    beamAt(mpEyeCenterContainer, GetMarkerMtx(MARKER_EYE_CENTER), mRenderMtx);
    beamAt(mpEyeLeftContainer, GetMarkerMtx(MARKER_EYE_LEFT), mRenderMtx);
    beamAt(mpEyeRightContainer, GetMarkerMtx(MARKER_EYE_RIGHT), mRenderMtx);
    // Fetched anew and kept, and may be null; beamAt then skips the hand's weapon.
    mpMarker61Mtx = GetMarkerMtx(MARKER_LEFT_HAND);
    mpMarker62Mtx = GetMarkerMtx(MARKER_RIGHT_HAND);
    beamAt(mapWeapons[0], mpMarker61Mtx, mRenderMtx);
    beamAt(mapWeapons[1], mpMarker62Mtx, mRenderMtx);
    beamAt(mapWeapons[2], GetMarkerMtx(MARKER_LEFT_FOOT), mRenderMtx);
    beamAt(mapWeapons[3], GetMarkerMtx(MARKER_RIGHT_FOOT), mRenderMtx);
    if (mapWeapons[4]) mapWeapons[4]->Beam(&mMtx);

    if (toIdle) {
        playIdle(nullptr);
        if (!LeaveState()) return 0; // the Exit ended the person: its trigger went with it
        EnterState(PS_IDLE);
    }
    if (trigger) trigger->TurnOn();
    return 1;
}

// The pointer leads into the person or its character, so it is not the caller's to free, and it is
// null without a character or a match.
const Mtx_t* PersonSim::GetMarkerMtx(int markerId) {
    if (!mpCharacter) return nullptr;
    if (u32(markerId) == kPlayerMatrixKey) return &mRenderMtx;
    // Levels of detail from 3 up have no set of their own and use set 2.
    const int set = mpCharacter->mnLod >= 3 ? 2 : mpCharacter->mnLod;
    const BoneArray* bones = mpCharacter->GetBones(set);
    const Mtx_t* markers = mpCharacter->GetMarkerMtx(set);
    if (!bones || !markers) return nullptr;
    // A marker's matrix has the same index as its entry in the bone array.
    for (int i = 0; i < BoneArray_NumMarkers(bones); ++i)
        if (BoneArray_Marker(bones, i)->id == markerId) return &markers[i];
    return nullptr;
}

void PersonSim::GetHeadPosition(V_t* out) {
    if (!mpCharacter) {
        *out = mvPos;
        return;
    }
    V_t local;
    mpCharacter->GetCapsulePosition(&local, 2);
    Mtx_MulV(&mRenderMtx, &local, out);
}

void PersonSim::GetBodyPosition(V_t* out) {
    if (!mpCharacter) {
        *out = mvPos;
        return;
    }
    V_t local;
    mpCharacter->GetCapsulePosition(&local, 1);
    Mtx_MulV(&mRenderMtx, &local, out);
}

V_t PersonSim::GetFacingDir() const {
    return V_t{{std::cos(mfAngle), 0, std::sin(mfAngle)}};
}

// The same direction as row 0 that CalcPlayerMtx writes, and the opposite of the side vector used
// for the strafe class.
V_t PersonSim::GetSideDir() const {
    return V_t{{std::sin(mfAngle), 0, -std::cos(mfAngle)}};
}
