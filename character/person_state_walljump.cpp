// State 18, wall jump: a person that hits a wall-jump wall in the air, fast enough and facing into
// it, clings to it: it catches, stalls a moment, and either kicks off away from the wall when the jump
// button asks for it or slides off and falls.
#include <cmath>

#include "anim/character.h"
#include "anim/skel_anim.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/crc32.h"
#include "host/os/os.h"
#include "sound/sound_mgr.h"

namespace {
enum WallJumpMove : int { MOVE_WALLJUMP_IN = 19, MOVE_WALLJUMP_STALL = 20, MOVE_WALLJUMP_FALL = 22 };
enum WallJumpPhase : s16 {
    PHASE_START = 100,
    PHASE_WAITING = 101,
    PHASE_CATCHING = 200,
    PHASE_CAUGHT = 210,
    PHASE_STALLING = 300,
    PHASE_JUMPING_OFF = 400,
    PHASE_FALLING_OFF = 500,
};
} // namespace

int PersonSim::IsWallJumping() {
    return mnState == PS_WALLJUMP;
}

void PersonSim::SetDoWallJump(int on) {
    mbWallJumpRequest = on;
}

void PersonSim::ClearWallJumpVectorInfo() {
    mvLastWallJumpNormal = V_t{};
}

int PersonSim::DoWallJump(V_t* n) {
    if (!n) return 0;
    const V_t& last = mvLastWallJumpNormal;
    // The same wall is not jumped from twice before landing.
    if (n->x == last.x && n->y == last.y && n->z == last.z) return 0;
    if (mnState != PS_AIR && mnState != PS_JUMP) return 0;
    if (std::sqrt(mvVelocity.x * mvVelocity.x + mvVelocity.z * mvVelocity.z) <
        mpDesc->walljumpleavingspeedlimit)
        return 0;
    const V_t f = GetFacingDir();
    if (-(n->x * f.x + n->y * f.y + n->z * f.z) < mpDesc->maxwalljumpangle) return 0;
    if (!LeaveState()) return 0;
    mvWallJumpNormal = *n;
    mvLastWallJumpNormal = *n;
    OSHost_Trace("person %08x: wall jump at %.2f %.2f %.2f\n", unsigned(mnName), mvPos.x, mvPos.y, mvPos.z);
    EnterState(PS_WALLJUMP);
    return 1;
}

void PersonSim::EnterWallJump() {
    mnWallJumpPhase = PHASE_START;
    mfWallJumpTimer = 0;
    const V_t d = mpLocoMotion ? *mpLocoMotion->GetDirection() : GetFacingDir();
    const V_t& n = mvWallJumpNormal;
    mfAngle = d.x * n.x + d.y * n.y + d.z * n.z > 0 ? std::atan2(-d.z, -d.x) : std::atan2(d.z, d.x);
    mbWallJumpRequest = 0;
    if (mpDesc->walljumpsound)
        Cinder::Sound::SoundMgr_Get()->Play(Cinder::Crc32::FromKey(mpDesc->walljumpsound), &mvPos);
}

void PersonSim::ExitWallJump() {
    if (mpLocoMotion) mpLocoMotion->ClearVelocity();
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
    // The facing held for the fall off the wall ends with the state however it is left (a hit, a
    // script); a kick-off hands it to the jump, which lets go when its freeze time runs out.
    if (mnWallJumpPhase != PHASE_JUMPING_OFF) ClrFlag(PSF_FACING_LOCKED);
}

void PersonSim::WallJumpAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    p->mfWallJumpTimer = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
    p->mnWallJumpPhase = p->mnWallJumpNextPhase;
}

// Plays a wall-jump move; a move that cannot be played goes on at once, as if it had started with no
// length, so that the person never waits for a callback that would not come.
void PersonSim::PlayWallJumpMove(int move, s16 next) {
    mnWallJumpNextPhase = next;
    mnWallJumpPhase = PHASE_WAITING;
    if (!PlayAnim(move, 0, WallJumpAnimCB, this)) {
        mfWallJumpTimer = 0;
        mnWallJumpPhase = next;
    }
}

void PersonSim::StateWallJump() {
    LocoMotion* const m = mpLocoMotion;
    const V_t n = mvWallJumpNormal;
    mfWallJumpTimer -= mfFrameTime;
    switch (mnWallJumpPhase) {
    case PHASE_START:
        if (m) m->ClearVelocity();
        PlayWallJumpMove(MOVE_WALLJUMP_IN, PHASE_CATCHING);
        break;
    case PHASE_CATCHING:
        if (m) m->ClearVelocity();
        if (mfWallJumpTimer < 0) mnWallJumpPhase = PHASE_CAUGHT;
        break;
    case PHASE_CAUGHT:
        if (m) m->ClearVelocity();
        if (mbWallJumpRequest) {
            mfAngle = std::atan2(n.z, n.x);
            mnWallJumpPhase = PHASE_JUMPING_OFF;
        } else {
            mfWallJumpStallTime = 0;
            PlayWallJumpMove(MOVE_WALLJUMP_STALL, PHASE_STALLING);
        }
        break;
    case PHASE_STALLING:
        mfWallJumpStallTime += mfFrameTime;
        if (m) m->ClearVelocity();
        if (mbWallJumpRequest) {
            mfAngle = std::atan2(n.z, n.x);
            mnWallJumpPhase = PHASE_JUMPING_OFF;
        } else if (mfWallJumpStallTime >= mpDesc->walljumpstalltime) {
            SetFlag(PSF_FACING_LOCKED);
            if (m) m->IncrVelChange(&n);
            PlayWallJumpMove(MOVE_WALLJUMP_FALL, PHASE_FALLING_OFF);
        }
        break;
    case PHASE_JUMPING_OFF: {
        SetFlag(PSF_FACING_LOCKED);
        mvVelocity = V_t{};
        if (!LeaveState()) return;
        mvJumpPushDir = n;
        mfJumpPushSpeed = mpDesc->walljumphorizontalspeed;
        mfJumpVertSpeed = mpDesc->walljumpverticalspeed;
        mfWallJumpLockTime = mpDesc->walljumpfreezetime;
        mbJumpToDest = 0;
        EnterState(PS_JUMP);
        break;
    }
    case PHASE_FALLING_OFF:
        if (m) m->CalcAirAcc(&mvVelocity);
        if (mfWallJumpTimer < 0) {
            ClrFlag(PSF_FACING_LOCKED);
            if (LeaveState()) EnterState(PS_AIR);
        }
        break;
    default: // waiting for an animation to start
        break;
    }
}
