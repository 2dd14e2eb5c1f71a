// State 5, glide: the person sinks at a fixed rate while moving forward by the stick's share of its
// glide speed, steers by turning, is carried by wind zones and drops out when the button is let go,
// when it touches a wall, when its glide time runs out or when it lands.
#include <cmath>

#include "anim/character.h"
#include "anim/skel_anim.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "objects/zone_properties.h"

namespace {
enum GlideMove : int {
    MOVE_GLIDE_IN = 45,
    MOVE_GLIDE_FORWARD = 46,
    MOVE_GLIDE_LEFT = 47,
    MOVE_GLIDE_RIGHT = 48,
    MOVE_GLIDE_OUT = 49,
};
enum GlideStep : s32 {
    STEP_START = 0,
    STEP_ENTERING = 1,
    STEP_GLIDING = 2,
    STEP_STOPPING = 3,
    STEP_LEAVING = 4,
    STEP_WAITING = 5,
};
constexpr float kSteerTurn = 0.34f;    // side share of the stick that turns
constexpr float kSteerForward = 0.17f; // below it the glide looks straight ahead

float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(const V_t& v) {
    return std::sqrt(Dot(v, v));
}
} // namespace

int PersonSim::IsGliding() const {
    return mnState == PS_GLIDE;
}

int PersonSim::DoGlide() {
    switch (mnState) {
    case PS_GLIDE:
        return 1;
    case PS_JUMP:
        // Rising, the button still belongs to the jump; inside the double-jump window it goes to the
        // double jump.
        if (mnJumpPhase == 0) return 0;
        if (!mbDoubleJumped && IsInDoubleJumpRange()) return 0;
        [[fallthrough]];
    case PS_AIR:
        // only off the ground: a jump held down at once (something over the head) is on it still
        if (TstFlag(PSF_GLIDE_USED) || !IsInAir()) return 0;
        if (!LeaveState()) return 0;
        EnterState(PS_GLIDE);
        return mnState == PS_GLIDE;
    default:
        return 0;
    }
}

void PersonSim::StopGlide() {
    if (mnState != PS_GLIDE) return;
    if (mnGlideNextStep != STEP_LEAVING) mnGlideStep = STEP_STOPPING;
}

void PersonSim::EnterGlide() {
    mvGlideWindVelocity = V_t{};
    mfGlideWindAccel = 0;
    mfGlideAnimTime = 0;
    mbGlideSteerLock = 0;
    mnGlideStep = STEP_START;
    mnGlideNextStep = STEP_START;
    mnGlideLoopMove = MOVE_GLIDE_IN;
    mfGlideSpeedFactor = 0;
    mfGlideTimeLeft = mpDesc->maxtime;
}

void PersonSim::ExitGlide() {
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
    if (mpDesc->maxtime != 0) SetFlag(PSF_GLIDE_USED);
}

void PersonSim::GlideAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    p->mfGlideAnimTime = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
    p->mnGlideStep = p->mnGlideNextStep;
}

void PersonSim::UpdateGlideWind(float dt) {
    V_t& v = mvGlideWindVelocity;
    WindZoneComponent* zone = mpWindZone;
    if (zone && (mpDesc->flags & PERSON_GLIDE_USE_WIND)) {
        V_t w;
        zone->GetDirection(&w);
        mfGlideWindAccel = zone->GetForce();
        const float d = Dot(w, v);
        V_t across{{v.x - w.x * d, v.y - w.y * d, v.z - w.z * d}};
        float along = d + mfGlideWindAccel * dt;
        if (along > zone->GetMaxSpeed()) along = zone->GetMaxSpeed();
        const float len = Length(across);
        float rest = len - mfGlideWindAccel * dt;
        if (rest < 0) rest = 0;
        const float k = len > 0 ? rest / len : 0;
        v = V_t{{across.x * k + w.x * along, across.y * k + w.y * along, across.z * k + w.z * along}};
        return;
    }
    // Out of the wind the glide keeps its drift's direction and loses it at the last zone's rate.
    const float len = Length(v);
    float rest = len - mfGlideWindAccel * dt;
    if (rest < 0) rest = 0;
    const float k = len > 0 ? rest / len : 0;
    v = V_t{{v.x * k, v.y * k, v.z * k}};
}

void PersonSim::StateGlide() {
    const float dt = mfFrameTime;
    LocoMotion* const m = mpLocoMotion;
    UpdateGlideWind(dt);
    switch (mnGlideStep) {
    case STEP_START:
        if (m) m->CalcGlideAcc(&mvGlideWindVelocity);
        if (PlayAnim(MOVE_GLIDE_IN, 0, GlideAnimCB, this)) {
            mnGlideStep = STEP_WAITING;
            mnGlideNextStep = STEP_ENTERING;
        } else {
            // A refused animation would never call back: the glide ends at once.
            mnRequestedState = PS_AIR;
        }
        break;
    case STEP_ENTERING:
        if (m) m->CalcGlideAcc(&mvGlideWindVelocity);
        mfGlideAnimTime -= dt;
        if (mfGlideAnimTime <= 0) mnGlideStep = mnGlideNextStep = STEP_GLIDING;
        break;
    case STEP_GLIDING:
        if (m) m->CalcGlideAcc(&mvGlideWindVelocity);
        PlayAnim(mnGlideLoopMove, 0, GlideAnimCB, this);
        break;
    case STEP_STOPPING:
        if (m) m->CalcAirAcc(&mvMoveDir);
        if (PlayAnim(MOVE_GLIDE_OUT, 0, GlideAnimCB, this)) {
            mnGlideStep = STEP_WAITING;
            mnGlideNextStep = STEP_LEAVING;
        } else {
            mnRequestedState = PS_AIR;
        }
        break;
    case STEP_LEAVING:
        if (m) m->CalcAirAcc(&mvMoveDir);
        mfGlideAnimTime -= dt;
        if (mfGlideAnimTime <= 0) mnRequestedState = PS_AIR;
        break;
    default: // waiting for the animation to start
        break;
    }
    if (mpDesc->maxtime != 0) {
        mfGlideTimeLeft -= dt;
        if (mfGlideTimeLeft <= 0) {
            if (mnGlideNextStep != STEP_LEAVING) mnGlideStep = STEP_STOPPING;
            mfGlideTimeLeft = 0;
        }
    }
    if (!IsInAir()) mnRequestedState = PS_LAND;
}

void PersonSim::SetGlideDirection(const V_t* move) {
    if (mbGlideSteerLock || mbSteeringFrozen) {
        mfGlideSpeedFactor = 0;
        return;
    }
    const float turn = mpDesc->glideTurnSpeed * mfFrameTime;
    const float s = Dot(*move, GetSideDir());
    if (std::fabs(s) > kSteerTurn) {
        if (s > 0) {
            mnGlideLoopMove = MOVE_GLIDE_LEFT;
            mfAngle -= turn;
        } else {
            mnGlideLoopMove = MOVE_GLIDE_RIGHT;
            mfAngle += turn;
        }
    } else if (std::fabs(s) < kSteerForward) {
        mnGlideLoopMove = MOVE_GLIDE_FORWARD;
    }
    mfGlideSpeedFactor = Length(*move) * (1 + Dot(*move, GetFacingDir())) * 0.5f;
}
