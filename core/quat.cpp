/*
 * Builds, multiplies, blends and normalises quaternions, with w as the real part. Q_RotateV is
 * built on Q_MulQ; the other functions work on the components directly. Results are put together
 * in full before they are stored, so an output may also be an input.
 */
#include "core/quat.h"

#include <algorithm>
#include <cmath>

#include "core/eng_math.h"

static constexpr float kHalfPi = 1.57079632679490f;

void Q_MulQ(Q_t* out, const Q_t* a, const Q_t* b) {
    const Q_t r = {
        a->y * b->z - a->z * b->y + a->w * b->x + b->w * a->x,
        a->z * b->x - a->x * b->z + a->w * b->y + b->w * a->y,
        a->x * b->y - a->y * b->x + a->w * b->z + b->w * a->z,
        a->w * b->w - (a->x * b->x + a->y * b->y + a->z * b->z),
    };
    *out = r;
}

void Q_RotateV(const Q_t* q, const V_t* v, V_t* out) {
    const Q_t p = {v->x, v->y, v->z, 0.0f};
    // The conjugate is the inverse only for a unit q; any other length scales the vector by its
    // square.
    const Q_t conj = {-q->x, -q->y, -q->z, q->w};
    Q_t t;
    Q_MulQ(&t, q, &p);
    Q_MulQ(&t, &t, &conj);
    out->x = t.x;
    out->y = t.y;
    out->z = t.z;
}

// Half the angle goes in because q v q* applies it twice.
void Q_XAxis(Q_t* out, float angle) {
    *out = Q_t{std::sin(0.5f * angle), 0.0f, 0.0f, std::cos(0.5f * angle)};
}

void Q_YAxis(Q_t* out, float angle) {
    *out = Q_t{0.0f, std::sin(0.5f * angle), 0.0f, std::cos(0.5f * angle)};
}

void Q_Slerp(Q_t* out, const Q_t* a, const Q_t* b, float t) {
    const float d = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
    Q_t r;
    if (1.0f + d > 0.000001f) {
        float s0, s1;
        // Near d = 1 sin(omega) goes to 0 and could not be divided by, so nearly equal inputs are
        // blended linearly.
        if (1.0f - d > 0.000001f) {
            const float omega = std::acos(std::clamp(d, -1.0f, 1.0f));
            const float so = std::sin(omega);
            s0 = std::sin((1.0f - t) * omega) / so;
            s1 = std::sin(t * omega) / so;
        } else {
            s0 = 1.0f - t;
            s1 = t;
        }
        r = Q_t{s0 * a->x + s1 * b->x, s0 * a->y + s1 * b->y, s0 * a->z + s1 * b->z, s0 * a->w + s1 * b->w};
    } else {
        // Opposite: turn from a towards the quaternion perpendicular to it, (-y, x, -w, z). Its w blends
        // like the other components; a w taken from a's z alone would not start at a.
        const float s0 = std::sin((1.0f - t) * kHalfPi);
        const float s1 = std::sin(t * kHalfPi);
        r = Q_t{s0 * a->x - s1 * a->y, s0 * a->y + s1 * a->x, s0 * a->z - s1 * a->w, s0 * a->w + s1 * a->z};
    }
    *out = r;
}

void Q_MakeClosest(Q_t* q, const Q_t* ref) {
    // q and -q turn vectors alike, so flipping the sign makes Q_Slerp take the shorter arc.
    if (q->x * ref->x + q->y * ref->y + q->z * ref->z + q->w * ref->w < 0.0f)
        *q = Q_t{-q->x, -q->y, -q->z, -q->w};
}

void Q_Norm(Q_t* q) {
    const float len = static_cast<float>(eng::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w));
    *q = Q_t{q->x / len, q->y / len, q->z / len, q->w / len};
}

void Q_Mtx(Q_t* out, const Mtx_t* mtx) {
    const float(*m)[4] = mtx->m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        // s is twice w. The identity has trace 3, so s = 2, r = 0.25 and w = 1.
        const float s = static_cast<float>(eng::sqrt(trace + 1.0f));
        const float r = 0.5f / s;
        *out = Q_t{r * (m[2][1] - m[1][2]), r * (m[0][2] - m[2][0]), r * (m[1][0] - m[0][1]), 0.5f * s};
        return;
    }
    // Here w may be 0, so the largest diagonal element picks the component to divide by. A half
    // turn about x, diagonal (1, -1, -1), gives i = 0, s = 2 and v = (1, 0, 0).
    int i = m[0][0] > m[1][1] ? 0 : 1;
    if (m[2][2] > m[i][i]) i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const float s = static_cast<float>(eng::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.0f));
    const float r = s != 0.0f ? 0.5f / s : 0.0f;
    float v[3];
    v[i] = 0.5f * s;
    v[j] = r * (m[j][i] + m[i][j]);
    v[k] = r * (m[k][i] + m[i][k]);
    *out = Q_t{v[0], v[1], v[2], r * (m[k][j] - m[j][k])};
}
