// State 14, pushboxfreeform: the person walks to the box's standing point, turns to face the box,
// grabs it and follows its frame while the move input pushes or pulls it, then lets go.
#include <cmath>

#include "anim/character.h"
#include "anim/skel_anim.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/push_box_component.h"

namespace {
constexpr float kPi = float(M_PI);
constexpr float kTurnRate = 5.0f;
constexpr float kFacedTolerance = 0.017f;
constexpr int kNoteGrip = 0x40;
enum PushMove : int {
    MOVE_STAND = 1,
    MOVE_TURN_NEG = 3,
    MOVE_TURN_POS = 4,
    MOVE_WALK = 5,
    MOVE_PUSH_GRAB = 51,
    MOVE_PUSH = 52,
    MOVE_PULL = 53,
    MOVE_PUSH_STAND = 54,
    MOVE_PUSH_RELEASE = 55,
};

float IntoPi(float a) {
    while (a > kPi)
        a -= 2 * kPi;
    while (a <= -kPi)
        a += 2 * kPi;
    return a;
}
} // namespace

void PersonSim::InitPushBoxFreeForm() {
    mpPushBox = nullptr;
    mpPushFrame = nullptr;
    mfPushTimer = mfPushFrameAngle = 0;
    mnPushState = mnPushNextState = PUSH_APPROACH;
    mbPushAttached = mbPushForceExit = 0;
    mpfnPushEndCB = nullptr;
    mpPushEndCBData = nullptr;
}

int PersonSim::DoPushBoxFreeForm(PushBoxFreeFormComponent* box, void (*endCB)(void*), void* data) {
    if (!box || mnState == PS_PUSHBOX || IsInAir()) return 0;
    if (!LeaveState()) return 0;
    mpfnPushEndCB = endCB;
    mpPushEndCBData = data;
    mpPushBox = box;
    EnterState(PS_PUSHBOX);
    return mnState == PS_PUSHBOX;
}

int PersonSim::IsPushingFreeFormBox() const {
    return mnState == PS_PUSHBOX && mnPushState == PUSH_PUSH;
}

int PersonSim::StopPushingFreeFormBox() {
    mnPushState = PUSH_RELEASE_START;
    return 1;
}

void PersonSim::ForcePushBoxFreeFormExit() {
    mbPushForceExit = 1;
    if (mpPushBox) mpPushBox->StopPushSfx();
}

void PersonSim::PushBoxFreeFormAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    p->mnPushState = p->mnPushNextState;
    p->mfPushTimer = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

void PersonSim::AttachToPushFrame() {
    mbPushAttached = 1;
    if (mpPushBox) mpPushBox->GrabBox();
    if (mnState != PS_PUSHBOX || !mpPushFrame) return;
    DoAttach(mpPushFrame, 1, 1, 0, nullptr, 1); // follows the box's frame as the box moves
}

void PersonSim::DetachFromPushFrame() {
    if (mpAttachMtx && mpAttachMtx == mpPushFrame) DoDetach();
    mbPushAttached = 0;
    if (PushBoxFreeFormComponent* box = mpPushBox) {
        box->ReleaseBox();
        box->SetInUse(nullptr);
    }
}

// Plays a grab or release move; one that cannot be played goes on at once, as if it had started
// with no length.
void PersonSim::PlayPushMove(int move, s8 next) {
    mnPushNextState = next;
    mnPushState = PUSH_WAIT;
    if (!PlayAnim(move, 0, PushBoxFreeFormAnimCB, this)) {
        mnPushState = next;
        mfPushTimer = 0;
    }
}

void PersonSim::EnterPushBoxFreeForm() {
    mnPushState = PUSH_APPROACH;
    mbPushForceExit = 0;
    mbPushAttached = 0;
    SetFlag(PSF_FACING_LOCKED);
    if (!mpPushBox) {
        mpPushFrame = nullptr;
        return;
    }
    mpPushFrame = mpPushBox->GetInteractPos(&mvPos);
    const Mtx_t& f = *mpPushFrame;
    // The walk there is level (its velocity has no height), so its time is the level way.
    const float dx = f.m[3][0] - mvPos.x, dz = f.m[3][2] - mvPos.z;
    const float walk = mpDesc->speedWalk > 0 ? mpDesc->speedWalk : 1.5f;
    mfPushTimer = std::sqrt(dx * dx + dz * dz) / walk;
    mpPushBox->SetInUse(this);
    mfPushFrameAngle = std::atan2(f.m[2][2], f.m[2][0]);
}

void PersonSim::StatePushBoxFreeForm() {
    const float dt = mfFrameTime;
    LocoMotion* const m = mpLocoMotion;
    PushBoxFreeFormComponent* box = mpPushBox;
    // The box went (its object was deleted): the person lets go of nothing and stands.
    if (!box || !mpPushFrame) {
        mnRequestedState = PS_IDLE;
        return;
    }
    // The velocities go through the motion's move and idle functions: the body feels no world gravity,
    // and these keep the person on the ground and carried by what it stands on.
    switch (mnPushState) {
    case PUSH_APPROACH: {
        const float diff = IntoPi(mfPushFrameAngle - mfAngle);
        mfPushTimer -= dt;
        mfAngle = IntoPi(mfAngle + kTurnRate * diff * dt);
        const Mtx_t& f = *mpPushFrame;
        if (mfPushTimer > 0) {
            V_t v{{f.m[3][0] - mvPos.x, 0, f.m[3][2] - mvPos.z}};
            const float len = std::sqrt(v.x * v.x + v.z * v.z);
            const float walk = mpDesc->speedWalk > 0 ? mpDesc->speedWalk : 1.5f;
            if (len > 0) v = V_t{{v.x / len * walk, 0, v.z / len * walk}};
            if (m) m->CalcMoveAcc(&v);
            PlayAnim(MOVE_WALK, 0, nullptr, this);
        } else {
            const V_t still{};
            if (m) m->CalcMoveAcc(&still);
            PlayAnim(diff < 0 ? MOVE_TURN_NEG : MOVE_TURN_POS, 0, nullptr, this);
            if (std::fabs(diff) < kFacedTolerance) {
                PlayAnim(MOVE_STAND, 0, nullptr, this);
                mnPushState = PUSH_GRAB_START;
            }
        }
        break;
    }
    case PUSH_GRAB_START:
        if (m) m->CalcIdleAcc();
        PlayPushMove(MOVE_PUSH_GRAB, PUSH_GRAB);
        break;
    case PUSH_GRAB:
        if (m) m->CalcIdleAcc();
        if (!mbPushAttached && mpCharacter && (mpCharacter->GetNotesMainAnim() & kNoteGrip))
            AttachToPushFrame();
        mfPushTimer -= dt;
        if (mfPushTimer <= 0) {
            mnPushState = PUSH_PUSH;
            if (!mbPushAttached) AttachToPushFrame();
        }
        break;
    case PUSH_PUSH: {
        if (m) m->CalcIdleAcc();
        if (mbPushForceExit) {
            mnPushState = PUSH_RELEASE_START;
            break;
        }
        const float speed =
            std::sqrt(mvMoveDir.x * mvMoveDir.x + mvMoveDir.y * mvMoveDir.y + mvMoveDir.z * mvMoveDir.z);
        V_t force{};
        if (mpDesc->speedMax > 0 && speed / mpDesc->speedMax > mpDesc->pushthreshold) {
            const float k = mpDesc->pushspeed / speed;
            force = V_t{{mvMoveDir.x * k, mvMoveDir.y * k, mvMoveDir.z * k}};
        }
        if (box->ApplyPushForce(&force, dt)) {
            const V_t fwd{{mMtx.m[2][0], mMtx.m[2][1], mMtx.m[2][2]}};
            PlayAnim(force.x * fwd.x + force.y * fwd.y + force.z * fwd.z > 0 ? MOVE_PUSH : MOVE_PULL, 0,
                     nullptr, this);
        } else {
            PlayAnim(MOVE_PUSH_STAND, 0, nullptr, this);
        }
        break;
    }
    case PUSH_RELEASE_START:
        if (m) m->CalcIdleAcc();
        PlayPushMove(MOVE_PUSH_RELEASE, PUSH_RELEASE);
        break;
    case PUSH_RELEASE: {
        if (m) m->CalcIdleAcc();
        if (mbPushAttached && mpCharacter && (mpCharacter->GetNotesMainAnim() & kNoteGrip))
            DetachFromPushFrame();
        mfPushTimer -= dt;
        if (mfPushTimer <= 0) {
            const u32 life = mnLife;
            if (!LeaveState() || !IsSameLife(life)) return;
            EnterState(PS_IDLE);
            if (!IsSameLife(life)) return;
            if (void (*cb)(void*) = mpDeferredIdleCB) {
                void* data = mpDeferredIdleData;
                mpDeferredIdleCB = nullptr;
                mpDeferredIdleData = nullptr;
                cb(data);
            }
        }
        break;
    }
    default: // waiting for an animation to start
        if (m) m->CalcIdleAcc();
        break;
    }
}

void PersonSim::ExitPushBoxFreeForm() {
    if (mbPushAttached) DetachFromPushFrame();
    if (PushBoxFreeFormComponent* box = mpPushBox) box->SetInUse(nullptr);
    void (*cb)(void*) = mpfnPushEndCB;
    void* data = mpPushEndCBData;
    mpfnPushEndCB = nullptr;
    mpPushEndCBData = nullptr;
    ClrFlag(PSF_FACING_LOCKED);
    if (mpCharacter) {
        mpCharacter->mbFreezePose = 0;
        mpCharacter->CancelLoadingAnim();
    }
    mpPushBox = nullptr;
    mpPushFrame = nullptr;
    mfPushTimer = mfPushFrameAngle = 0;
    mnPushState = mnPushNextState = PUSH_APPROACH;
    // Last: the callback may switch the player's state or end the person.
    if (cb) cb(data);
}
