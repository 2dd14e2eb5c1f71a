#include "host/pad/pad_motion.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr f32 kGravity = 9.80665f;
constexpr f32 kSaturation = 3.4f;
constexpr f32 kTip[3] = {0, 0, -0.2f}; // the remote's tip from the hand, metres
constexpr f32 kBlendPerSecond = 1.2f;  // how fast the accelerometer pulls the attitude back

void Cross(const f32* a, const f32* b, f32* out) {
    const f32 x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}
f32 Length(const f32* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
void Normalize(f32* v) {
    const f32 l = Length(v);
    if (l > 1e-6f)
        for (int k = 0; k < 3; ++k)
            v[k] /= l;
}
// SDL's axes to the remote's (y down through its underside), in g.
KPADVec3 ToRemote(const f32* v, f32 scale) {
    return {std::clamp(v[0] * scale, -kSaturation, kSaturation),
            std::clamp(-v[1] * scale, -kSaturation, kSaturation),
            std::clamp(v[2] * scale, -kSaturation, kSaturation)};
}
} // namespace

void PadMotion_Step(PadMotion* m, const f32* gyro, const f32* accel, f32 dt, KPADVec3* acc,
                    KPADVec2* horizon) {
    dt = std::clamp(dt, 0.0f, 0.1f);
    if (gyro) {
        // a direction fixed in the world turns against the controller: du/dt = u x w
        f32 d[3];
        Cross(m->up, gyro, d);
        for (int k = 0; k < 3; ++k)
            m->up[k] += d[k] * dt;
        Normalize(m->up);
    }
    if (accel) {
        const f32 g = Length(accel) / kGravity;
        f32 dir[3] = {accel[0], accel[1], accel[2]};
        Normalize(dir);
        // trusted near rest only; without a gyro it is the attitude
        const f32 k = !gyro ? 1.0f : (g > 0.8f && g < 1.2f ? std::min(1.0f, kBlendPerSecond * dt) : 0.0f);
        for (int i = 0; i < 3; ++i)
            m->up[i] += k * (dir[i] - m->up[i]);
        Normalize(m->up);
        *acc = ToRemote(accel, 1.0f / kGravity);
    } else if (gyro) {
        // gravity, plus the tip's acceleration: a x r + w x (w x r)
        f32 alpha[3], a[3], wr[3], wwr[3];
        for (int k = 0; k < 3; ++k)
            alpha[k] = m->moving && dt > 0 ? (gyro[k] - m->rate[k]) / dt : 0.0f;
        Cross(alpha, kTip, a);
        Cross(gyro, kTip, wr);
        Cross(gyro, wr, wwr);
        f32 total[3];
        for (int k = 0; k < 3; ++k)
            total[k] = m->up[k] + (a[k] + wwr[k]) / kGravity;
        *acc = ToRemote(total, 1.0f);
    }
    if (gyro) {
        for (int k = 0; k < 3; ++k)
            m->rate[k] = gyro[k];
        m->moving = true;
    }
    // the roll to the right (clockwise as the player sees it)
    const f32 roll = std::atan2(-m->up[0], m->up[1]);
    *horizon = {std::cos(roll), std::sin(roll)};
}
