// The web swing: on a swing target the person hangs under the anchor like a pendulum in the target's
// swing plane. Each frame an angle and an angular speed follow a simple gravity rule, held C pumps the
// swing up band by band (30, 60, 90 degrees), a released C lets it coast out, and the motion's
// velocity carries the hand along the arc to the next angle.
#include <cmath>

#include "anim/character.h"
#include "character/grapple_target_component.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"

namespace {
constexpr int kMoveSwing = 68;
constexpr float kPi = 3.14159265f;
constexpr float kDeg = kPi / 180;
constexpr float kFallStep = 1.0f / 60;
constexpr float kTwoG = 19.6f;
constexpr int kMaxFallSteps = 100000;
constexpr float kPeakFactor = 1.1f;
constexpr float kBoostWindow = 10 * kDeg;
constexpr float kRadiusTolerance = 0.2f, kRadiusRate = 10;
constexpr float kHandSlack = 0.1f, kHandPull = 0.03f;

float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V_t Row(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}
V_t Scaled(const V_t& a, float k) {
    return V_t{{a.x * k, a.y * k, a.z * k}};
}
V_t Add(const V_t& a, const V_t& b) {
    return V_t{{a.x + b.x, a.y + b.y, a.z + b.z}};
}
V_t Sub(const V_t& a, const V_t& b) {
    return V_t{{a.x - b.x, a.y - b.y, a.z - b.z}};
}
// u in the swing plane (its part along the plane's normal removed), normalised.
V_t InPlane(V_t u, const V_t& normal) {
    u = Sub(u, Scaled(normal, Dot(u, normal)));
    const float len = std::sqrt(Dot(u, u));
    return len > 0 ? Scaled(u, 1 / len) : u;
}
// The angle from straight down of an in-plane unit direction.
float AngleFromDown(const V_t& u) {
    float d = -u.y;
    if (d > 1) d = 1;
    if (d < -1) d = -1;
    return std::acos(d);
}
// The next multiple of 30 degrees strictly above a (in radians).
float NextBand(float a) {
    return float((int(a * 57.29578f) / 30 + 1) * 30) * kDeg;
}
} // namespace

float PersonSim::WebSwingFall(float a, float l) {
    // bounded: with a tiny rope the step can fall below what changes theta
    float theta = a, s = 0;
    for (int i = 0; theta > 0 && i < kMaxFallSteps; ++i) {
        s += kFallStep * std::sqrt(kTwoG * l * (1 - std::fabs(std::cos(theta))));
        theta -= s * kFallStep;
    }
    return s;
}

namespace {
float Band(const float* peak, float a) {
    if (a <= 30 * kDeg) return peak[0];
    if (a <= 60 * kDeg) return peak[1];
    return peak[2];
}
} // namespace

void PersonSim::SetUpWebSwing() {
    GrappleTargetComponent* t = mpWebShotTarget;
    const ComponentContainer* c = t ? t->GetContainer() : nullptr;
    if (!c) return;
    const Mtx_t& tm = *c->GetCompMtx();
    const V_t x = Row(tm, 0), z = Row(tm, 2);
    const float l = mfWebRopeLength;
    mfJumpPushSpeed = mpDesc->speedMax;
    mfJumpVertSpeed = mpDesc->jumpspeed;
    const V_t u = InPlane(Sub(WebHand(mMtx), mvWebEnd), z);
    const float theta = AngleFromDown(u);
    mfSwingAmplitude = theta;
    mfSwingLimit = NextBand(theta);
    if (mfSwingLimit > kPi) mfSwingLimit = mfSwingAmplitude = kPi / 2;
    mafSwingPeak[0] = kPeakFactor * WebSwingFall(30 * kDeg, l);
    mafSwingPeak[1] = kPeakFactor * WebSwingFall(60 * kDeg, l);
    mafSwingPeak[2] = kPeakFactor * WebSwingFall(90 * kDeg, l);
    mfSwingDeficit = Band(mafSwingPeak, mfSwingLimit) - WebSwingFall(std::fabs(mfSwingAmplitude), l);
    mvJumpPushDir = Dot(u, x) > 0 ? x : Scaled(x, -1);
    mnWebShotFlags |= WEB_GROWTH_ARMED;
    mfSwingRefAngle = mfSwingAmplitude;
}

void PersonSim::UpdateWebSwing() {
    GrappleTargetComponent* t = mpWebShotTarget;
    const ComponentContainer* c = t ? t->GetContainer() : nullptr;
    if (!c) return;
    const float dt = mfFrameTime;
    const Mtx_t& tm = *c->GetCompMtx();
    const V_t x = Row(tm, 0), y = Row(tm, 1), z = Row(tm, 2);
    const float l = mfWebRopeLength;
    const bool coasting = (mnWebShotFlags & WEB_COASTING) != 0;

    // 1, 2. The hand, the current rope and the signed angle.
    mvWebStart = WebHand(mMtx);
    const V_t rope = Sub(mvWebEnd, mvWebStart);
    const float lcur = std::sqrt(Dot(rope, rope));
    PlayAnim(kMoveSwing, 0, nullptr, nullptr);
    const V_t u = InPlane(Sub(mvWebStart, mvWebEnd), z);
    float theta = AngleFromDown(u);
    if (Dot(u, x) < 0) {
        theta = -theta;
        mvJumpPushDir = Scaled(x, -1);
    } else {
        mvJumpPushDir = x;
    }
    mfSwingAngle = theta;
    const float absTheta = std::fabs(theta);

    // 3. Past the limit the swing has grown a band.
    if ((mnWebShotFlags & WEB_GROWTH_ARMED) && !coasting && absTheta > mfSwingLimit) {
        mnWebShotFlags &= ~WEB_GROWTH_ARMED;
        mfSwingRefAngle = mfSwingAmplitude;
        if (mfSwingLimit < kPi / 2) mfSwingLimit += 30 * kDeg;
        mfSwingDeficit = Band(mafSwingPeak, mfSwingLimit) - WebSwingFall(std::fabs(mfSwingAmplitude), l);
    }
    // 4. The pull toward the bottom.
    float g = std::sqrt(kTwoG * lcur * (1 - std::fabs(std::cos(theta))));
    // 5. Turning points.
    const float w = mfSwingSpeed;
    const bool descending = (w > 0 && theta <= 0) || (w < 0 && theta >= 0);
    if (descending) {
        if (!(mnWebShotFlags & WEB_DESCENDING)) {
            mfSwingAmplitude = absTheta;
            mfSwingLargest = absTheta < kPi / 2 ? absTheta : kPi / 2;
            mnWebShotFlags |= WEB_DESCENDING;
        }
    } else {
        mnWebShotFlags &= ~WEB_DESCENDING;
    }
    // 6. Pumping on the way down.
    float extra = 0;
    if (!coasting && ((mnWebShotFlags & WEB_DESCENDING) || w == 0)) {
        if (mfSwingAmplitude == 0)
            extra = std::fabs(mfSwingDeficit);
        else if (mfSwingAmplitude > absTheta)
            extra = std::fabs(mfSwingDeficit * (mfSwingAmplitude - absTheta) / mfSwingAmplitude);
        mnWebShotFlags &= ~WEB_BOOSTED;
    }
    mfSwingExtraSpeed = extra;
    // 7. The boost near the bottom.
    if (!(mnWebShotFlags & WEB_BOOSTED) && (!(mnWebShotFlags & WEB_DESCENDING) || mfSwingSpeed == 0) &&
        !coasting && absTheta < kBoostWindow) {
        mfSwingRefAngle = mfSwingLimit;
        mnWebShotFlags |= WEB_GROWTH_ARMED;
        mfSwingSpeed = mfSwingSpeed > 0 ? Band(mafSwingPeak, mfSwingLimit) : -Band(mafSwingPeak, mfSwingLimit);
        mnWebShotFlags |= WEB_BOOSTED;
    }
    // 8.
    if (theta > 0) g = -g, extra = -extra;
    // 9. The swing's pose follows the angle.
    float at = mfSwingRefAngle != 0 ? (theta + mfSwingRefAngle) / (2 * mfSwingRefAngle) : 0;
    if (at < 0) at = 0;
    if (at > 1) at = 1;
    const V_t forward = Row(mRenderMtx, 2);
    if (Dot(forward, x) < 0) at = 1 - at;
    if (mpCharacter) mpCharacter->SetAnimTime(at * mpCharacter->GetAnimDuration());
    // 10. Gravity, and the coasting swing's decay.
    mfSwingSpeed += g * dt;
    if (coasting) {
        if (mfSwingSpeed > 0)
            mfSwingSpeed = mfSwingSpeed > dt ? mfSwingSpeed - dt : 0;
        else if (mfSwingSpeed < 0)
            mfSwingSpeed = mfSwingSpeed < -dt ? mfSwingSpeed + dt : 0;
    }
    // 11. The next angle.
    const float next = theta + dt * (mfSwingSpeed + extra);
    // 12. The radius comes back to the rope's length.
    const float err = lcur - l;
    float r = l;
    if (std::fabs(err) > kRadiusTolerance) {
        const float step = kRadiusRate * dt;
        r = err > step ? l + step : err < -step ? l - step : lcur;
    }
    // 13, 14. From this arc point to the next one.
    const V_t p1 = Add(mvWebEnd, Scaled(Add(Scaled(y, -std::cos(theta)), Scaled(x, std::sin(theta))), r));
    const V_t p2 = Add(mvWebEnd, Scaled(Add(Scaled(y, -std::cos(next)), Scaled(x, std::sin(next))), l));
    V_t v = Sub(p2, p1);
    const V_t e = Sub(p1, mvWebStart);
    const float elen = std::sqrt(Dot(e, e));
    if (elen > kHandSlack) v = Add(v, Scaled(e, kHandPull / elen));
    if (dt > 0) v = Scaled(v, 1 / dt);
    if (mpLocoMotion) mpLocoMotion->SetVelocity(&v);
}

void PersonSim::WebShotSwingSpeedUp() {
    if (!(mnWebShotFlags & WEB_COASTING)) return;
    mnWebShotFlags &= ~WEB_COASTING;
    GrappleTargetComponent* t = mpWebShotTarget;
    const ComponentContainer* c = t ? t->GetContainer() : nullptr;
    if (!c) return;
    const V_t u = InPlane(Sub(WebHand(mMtx), mvWebEnd), Row(*c->GetCompMtx(), 2));
    mfSwingAmplitude = AngleFromDown(u);
    mfSwingLimit = mfSwingRefAngle = NextBand(mfSwingLargest);
    mfSwingDeficit = Band(mafSwingPeak, mfSwingLimit) - std::fabs(mfSwingSpeed);
}
