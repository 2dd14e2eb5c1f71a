// State 15, ledge: the person hangs from a ledge, pulls itself up, grabs down from the top, or, under
// player control, shimmies along the ledge's path and chooses when to climb.
#include <cmath>

#include "anim/skel_anim.h"
#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "objects/path_mgr.h"
#include "character/ledge_component.h"

namespace {
constexpr float kPi = float(M_PI);
// With this ability bit STEP_HANG passes to STEP_CONTROL, so the stick decides when to climb and
// hangtime is not used.
constexpr u32 kAbilityLedgeControl = 0x400;
constexpr float kClimbStick = 0.2f;
constexpr float kTurnRate = 5.0f;
enum LedgeMove : int {
    MOVE_LEDGE_IDLE = 56,
    MOVE_LEDGE_IN = 57,
    MOVE_LEDGE_PULLUP = 58,
    MOVE_LEDGE_DOWNGRAB = 59,
    MOVE_LEDGE_PULLUP_FAIL = 60,
    MOVE_LEDGE_LEFT = 61,
    MOVE_LEDGE_RIGHT = 62,
};
// A step that waits for its animation is paired with start + 1, the step that runs while it plays,
// because LedgeAnimCB moves on by incrementing mnLedgeStep. Renumbering must keep the pairs
// adjacent.
enum LedgeStep : s16 {
    STEP_GRAB = 100,
    STEP_GRABBING = 101,
    STEP_HANG = 200,
    STEP_HANGING = 201,
    STEP_PULLUP = 300,
    STEP_PULLING_UP = 301,
    STEP_DOWNGRAB = 400,
    STEP_DOWNGRABBING = 401,
    STEP_PULLUP_FAIL = 500,
    STEP_PULLUP_FAILING = 501,
    STEP_CONTROL = 600,
};

float WrapPi(float a) {
    if (a > kPi) return a - 2 * kPi;
    if (a < -kPi) return a + 2 * kPi;
    return a;
}
// Signed short way from b to a, for angles less than a full turn apart. With a = 3 and b = -3 the
// raw 6 becomes 6 - 2 pi, about -0.28, so the turn crosses the seam at pi.
float TurnDiff(float a, float b) {
    float d = a - b;
    if (std::fabs(d) > kPi) d = (d >= 0 ? 1.0f : -1.0f) * (std::fabs(d) - 2 * kPi);
    return d;
}
} // namespace

namespace {
// Plays move m with the person's mood; true when the request was accepted.
bool PlayMove(PersonSim* p, int move, Character::EndCB cb) {
    if (!p->mpCharacter) return false;
    if (!p->mpCharacter->PlayAnim(move, p->mnMood, 0, cb, p, nullptr, p)) return false;
    p->mnCurrentAnim = move;
    return true;
}
// Forced ground, an attachment or a missing motion object all count as not airborne.
bool IsAirborne(PersonSim* p) {
    return !p->TstFlag(PSF_FORCED_GROUND | PSF_ATTACHED) && p->mpLocoMotion &&
           p->mpLocoMotion->IsInAir(0.2f, 0.25f);
}
// The path's unit tangent at the person's path time, the wall normal and the facing into the wall.
void LedgeFrame(PersonSim* p) {
    // Stays zero when the ledge has no path; the length test below then avoids a division by zero,
    // and the normal is zero as well.
    V_t t{};
    unsigned short cursor = 0;
    if (const AnimTrack* path = p->mpLedge->GetPath())
        PathMgr::Calc(path, p->mpLedge->GetWorldMtx(), p->mfLedgePathTime, &cursor, &t);
    const float len = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    if (len > 0) t = V_t{{t.x / len, t.y / len, t.z / len}};
    p->mvLedgeTangent = t;
    // tangent x up
    p->mvLedgeNormal = V_t{{-t.z, 0, t.x}};
    // The normal is negated to look at the wall. A tangent of (1, 0, 0) gives the normal (0, 0, 1)
    // and an angle of -pi/2.
    p->mfLedgeAngle = WrapPi(std::atan2(-p->mvLedgeNormal.z, -p->mvLedgeNormal.x));
}
} // namespace

// Every refusal comes before the ledge fields are written, so a failed grab leaves them as they
// were. Returns 1 once the state change has been made.
int PersonSim::GrabLedge(LedgeComponent* ledge, const V_t*, const V_t*, LedgeMode mode) {
    if (mode == LEDGE_PULLUP_FAIL && IsAirborne(this)) return 0;
    if (mnState == PS_USERANIM || mnState == PS_DEAD || mnState == PS_LEDGE || mnState == PS_WEBSHOT)
        return 0;
    // Without a ledge there is nothing to hang from: the state is not entered.
    if (!ledge || !ledge->HasRoomFor(this)) return 0;
    if (!LeaveState()) return 0;
    // Paired with RemoveLedgePerson in ExitLedge.
    ledge->AddLedgePerson(this);
    mpLedge = ledge;
    mfLedgePathTime = ledge->GetPosTime(&mvPos);
    ledge->GetLocalPosVec(mfLedgePathTime, &mvLedgeLocalPos, 0);
    LedgeFrame(this);
    // Must be set before EnterState, since EnterLedge reads the step to decide about the physical
    // setting.
    mnLedgeStep = mode == LEDGE_DOWNGRAB      ? STEP_DOWNGRAB
                  : mode == LEDGE_PULLUP_FAIL ? STEP_PULLUP_FAIL
                                              : STEP_GRAB;
    EnterState(PS_LEDGE);
    return 1;
}

// Rebuilds the hanging position from the path time through the ledge's current world matrix, so
// calling it each frame keeps the person on a ledge that moves. It also turns the person fully to
// the wall.
void PersonSim::UpdateLedgePosition() {
    if (!mpLedge) return;
    // The radius raises the hanging point, but not during the pull-up. With an animupoffset of 1.5
    // and a radius of 0.4 the person hangs 1.1 below the path, and the pull-up starts 1.5 below
    // it.
    const float r = mnLedgeStep == STEP_PULLING_UP ? 0.0f : mpDesc->proxyradius;
    mpLedge->GetLocalPosVec(mfLedgePathTime, &mvLedgeLocalPos, 0);
    const V_t local{{mvLedgeLocalPos.x, mvLedgeLocalPos.y - (mpDesc->animupoffset - r), mvLedgeLocalPos.z}};
    V_t h;
    Mtx_MulV(mpLedge->GetWorldMtx(), &local, &h);
    // Refreshes the normal and the angle, which the offset and the turn below use.
    LedgeFrame(this);
    h.x += mvLedgeNormal.x * mpDesc->animinfwdoffset;
    h.y += mvLedgeNormal.y * mpDesc->animinfwdoffset;
    h.z += mvLedgeNormal.z * mpDesc->animinfwdoffset;
    mfAngle += TurnDiff(mfLedgeAngle, mfAngle);
    if (mpLocoMotion) mpLocoMotion->SetPosition(&h);
    if (mnLedgeStep == STEP_PULLING_UP) mvLedgePullStart = h;
}

void PersonSim::EnterLedge() {
    ClrFlag(PSF_SMOOTH_MOTION);
    // A failed pull-up keeps the physical setting it came with.
    if (mnLedgeStep != STEP_PULLUP_FAIL && mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
    SetFlag(PSF_NO_GRAVITY);
}

void PersonSim::ExitLedge() {
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
    if (mpLedge) mpLedge->RemoveLedgePerson(this);
    mpLedge = nullptr;
    SetFlag(PSF_SMOOTH_MOTION);
    // Undoes the 0 set by the pull-up and the down grab, whichever step the state ends in.
    if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
    ClrFlag(PSF_NO_GRAVITY);
}

// Turns a start step into its running step and starts the timer. mvLedgeMove becomes a velocity
// that covers mfLedgeMoveDist within the animation: distance 2 over 0.5 seconds gives speed 4. A
// missing animation gives zero time and zero velocity.
void PersonSim::LedgeAnimCB(Character*, void* user, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(user);
    const float d = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
    ++p->mnLedgeStep;
    p->mfLedgeAnimTime = p->mfLedgeAnimDuration = d;
    V_t& m = p->mvLedgeMove;
    const float len = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
    const float k = len > 0 && d > 0 ? p->mfLedgeMoveDist / d / len : 0.0f;
    m = V_t{{m.x * k, m.y * k, m.z * k}};
}

void PersonSim::StateLedge() {
    const float dt = mfFrameTime;
    // Counted down before the switch, so a time set by a step or the callback is first reduced on
    // the next frame.
    mfLedgeAnimTime -= dt;
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
    const auto leave = [this] {
        if (LeaveState()) EnterState(PS_IDLE);
    };
    // A ledge taken away while hanging (or a state entered without one) drops the person.
    if (!mpLedge && mnLedgeStep != STEP_PULLUP_FAIL && mnLedgeStep != STEP_PULLUP_FAILING) {
        leave();
        return;
    }
    V_t zero{};
    const auto setVelocity = [this](V_t v) {
        if (mpLocoMotion) mpLocoMotion->SetVelocity(&v);
    };
    const auto holdStill = [&] {
        setVelocity(zero);
        UpdateLedgePosition();
    };
    switch (mnLedgeStep) {
    case STEP_GRAB:
        UpdateLedgePosition();
        PlayMove(this, MOVE_LEDGE_IN, LedgeAnimCB);
        break;
    case STEP_GRABBING:
        UpdateLedgePosition();
        mfAngle += kTurnRate * dt * TurnDiff(mfLedgeAngle, mfAngle);
        if (mfLedgeAnimTime <= 0) mnLedgeStep = STEP_HANG;
        break;
    case STEP_HANG:
        UpdateLedgePosition();
        // Player control goes first, then a timed hang; without either the person climbs at once
        // or, if the ledge can't be climbed, lets go.
        if (mnAbilityFlags & kAbilityLedgeControl) {
            mnLedgeStep = STEP_CONTROL;
        } else if (mpDesc->hangtime > 0) {
            mfLedgeAnimTime = mpDesc->hangtime;
            // No callback here: LedgeAnimCB would overwrite the hang time with the animation's
            // length, so the step is set by hand.
            PlayMove(this, MOVE_LEDGE_IDLE, nullptr);
            mnLedgeStep = STEP_HANGING;
        } else if (mpLedge->IsClimbable()) {
            mnLedgeStep = STEP_PULLUP;
        } else {
            leave();
        }
        break;
    case STEP_HANGING:
        UpdateLedgePosition();
        setVelocity(zero);
        if (mfLedgeAnimTime <= 0) {
            if (mpLedge->IsClimbable())
                mnLedgeStep = STEP_PULLUP;
            else
                leave();
        }
        break;
    case STEP_PULLUP:
        if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(0);
        // Reset until the animation starts, so the blend begins at 0.
        mfLedgePullUpTime = 0;
        UpdateLedgePosition();
        PlayMove(this, MOVE_LEDGE_PULLUP, LedgeAnimCB);
        break;
    case STEP_PULLING_UP: {
        // Also refreshes mvLedgePullStart, so both ends of the blend follow the ledge.
        UpdateLedgePosition();
        V_t p;
        Mtx_MulV(mpLedge->GetWorldMtx(), &mvLedgeLocalPos, &p);
        const float out = mpDesc->animoutfwdoffset;
        mvLedgePullEnd = V_t{{p.x + mMtx.m[2][0] * out, p.y + mMtx.m[2][1] * out, p.z + mMtx.m[2][2] * out}};
        // Read before dt is added. With a length of 0.5 and frames of 0.1, f runs 0, 0.2, 0.4,
        // 0.6, 0.8 and the state is left on that last frame. A zero length goes straight to the
        // end point.
        const float f = mfLedgeAnimDuration > 0 ? mfLedgePullUpTime / mfLedgeAnimDuration : 1.0f;
        V_Lerp(&mvPos, &mvLedgePullStart, &mvLedgePullEnd, f);
        mfLedgePullUpTime += dt;
        if (mfLedgeAnimTime <= 0) leave();
        break;
    }
    case STEP_DOWNGRAB: {
        if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(0);
        // Recomputed on every frame of this step, so the callback scales the plain offset and not
        // an earlier velocity.
        V_SubV(&mvLedgeMove, &mvLedgeGrabTo, &mvLedgeGrabFrom);
        mfLedgeMoveDist = 2 * std::sqrt(V_Dot(&mvLedgeMove, &mvLedgeMove));
        PlayMove(this, MOVE_LEDGE_DOWNGRAB, LedgeAnimCB);
        break;
    }
    case STEP_DOWNGRABBING:
        // The velocity alone carries the person here; STEP_HANG then puts it on the ledge
        // position.
        setVelocity(mvLedgeMove);
        if (mfLedgeAnimTime <= 0) mnLedgeStep = STEP_HANG;
        break;
    case STEP_PULLUP_FAIL:
        mfLedgeMoveDist = 0;
        // A refused move brings no callback, so the step is advanced by hand.
        if (!PlayMove(this, MOVE_LEDGE_PULLUP_FAIL, LedgeAnimCB)) mnLedgeStep = STEP_PULLUP_FAILING;
        setVelocity(zero);
        break;
    case STEP_PULLUP_FAILING:
        if (mfLedgeAnimTime <= 0) leave();
        break;
    case STEP_CONTROL: {
        const float a = mfLedgeStickAngle, m = mfLedgeStickAmount;
        // The stick angle is split into quarter turns around 0 (right), pi/2 (climb), pi (left)
        // and 3 pi/2 (hold). An angle of 1.57 with amount 0.5 climbs; on a ledge that can't be
        // climbed it falls through to direction 0, which leaves the path time alone.
        if (mpLedge->IsClimbable() && m > kClimbStick && a > kPi / 4 && a < 3 * kPi / 4) {
            holdStill();
            mnLedgeStep = STEP_PULLUP;
        } else if (a > 5 * kPi / 4 && a < 7 * kPi / 4) {
            holdStill();
            PlayMove(this, MOVE_LEDGE_IDLE, nullptr);
        } else {
            mnLedgeShimmyDir = s16(a < kPi / 4 || a > 7 * kPi / 4       ? 1
                                   : a > 3 * kPi / 4 && a < 5 * kPi / 4 ? -1
                                                                        : 0);
            const int r = mpLedge->RangeCheck(mfLedgePathTime);
            // A nonzero range result blocks only the direction of its own sign, so the person can
            // still shimmy back from an end.
            if (m == 0 || (r > 0 && mnLedgeShimmyDir == 1) || (r < 0 && mnLedgeShimmyDir == -1)) {
                holdStill();
                PlayMove(this, MOVE_LEDGE_IDLE, nullptr);
            } else {
                UpdateLedgePosition();
                const float s = mpDesc->movespeed * m;
                if (mnLedgeShimmyDir == 1) {
                    // Changed after UpdateLedgePosition, so the step shows on the next frame.
                    // Speed 2 at half stick over 0.1 seconds adds 0.1.
                    mfLedgePathTime += s * dt;
                    PlayMove(this, MOVE_LEDGE_RIGHT, nullptr);
                } else if (mnLedgeShimmyDir == -1) {
                    mfLedgePathTime -= s * dt;
                    PlayMove(this, MOVE_LEDGE_LEFT, nullptr);
                }
            }
        }
        break;
    }
    default:
        break;
    }
}
