#include <gtest/gtest.h>

#include <cmath>

#include "core/matrix.h"
#include "core/quat.h"
#include "core/vector.h"
#include "tests/support/math_expect.h"

namespace {

void ExpectQ(const Q_t& q, const Q_t& e, float tol = kTol) {
    EXPECT_NEAR(q.x, e.x, tol);
    EXPECT_NEAR(q.y, e.y, tol);
    EXPECT_NEAR(q.z, e.z, tol);
    EXPECT_NEAR(q.w, e.w, tol);
}

Q_t Unit(float x, float y, float z, float w) {
    Q_t q = {x, y, z, w};
    Q_Norm(&q);
    return q;
}

float Dot(const Q_t& a, const Q_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

} // namespace

TEST(Quat, AxisRotationsAndProduct) {
    Q_t qx, qy, q;
    Q_XAxis(&qx, kPi / 2);
    const V_t y = {0, 1, 0}, z = {0, 0, 1};
    V_t out;
    Q_RotateV(&qx, &y, &out);
    ExpectV(out, 0, 0, 1);
    Q_YAxis(&qy, kPi / 2);
    Q_RotateV(&qy, &z, &out);
    ExpectV(out, 1, 0, 0);

    // Rotating by qy * qx turns by qx first, then qy.
    Q_MulQ(&q, &qy, &qx);
    Q_RotateV(&q, &y, &out);
    ExpectV(out, 1, 0, 0);
    Q_MulQ(&qx, &qy, &qx); // output aliases an input
    ExpectQ(qx, q);
}

TEST(Quat, SlerpEndPointsAndMidpoint) {
    const Q_t pairs[][2] = {
        {{0, 0, 0, 1}, Unit(0.3f, 0, 0, 1)},
        {Unit(0.1f, 0.2f, 0.3f, 0.9f), Unit(-0.5f, 0.4f, 0.1f, 0.2f)},
        {Unit(1, 0, 0, 0), Unit(1, 0, 0, 1e-4f)}, // nearly equal: linear blend
    };
    for (const auto& p : pairs) {
        Q_t out;
        Q_Slerp(&out, &p[0], &p[1], 0);
        ExpectQ(out, p[0]);
        Q_Slerp(&out, &p[0], &p[1], 1);
        ExpectQ(out, p[1]);
    }
    Q_t a, b, half, out;
    Q_XAxis(&a, 0.2f);
    Q_XAxis(&b, 1.4f);
    Q_XAxis(&half, 0.8f);
    Q_Slerp(&out, &a, &b, 0.5f);
    ExpectQ(out, half);
}

// Opposite quaternions take the turn through the quaternion perpendicular to a: the result stays of
// unit length and starts at a.
TEST(Quat, SlerpOfOppositeQuaternionsBlendsEveryComponent) {
    const Q_t a = Unit(0.1f, 0.2f, 0.3f, 0.9f);
    const Q_t b = {-a.x, -a.y, -a.z, -a.w};
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        Q_t out;
        Q_Slerp(&out, &a, &b, t);
        EXPECT_NEAR(Dot(out, out), 1.0f, kTol) << t;
        EXPECT_NEAR(Dot(out, a), std::cos(t * kPi / 2), kTol) << t;
        if (t == 0.0f) ExpectQ(out, a);
    }
}

TEST(Quat, MakeClosestNormAndHavok) {
    const Q_t ref = {0, 0, 0, 1};
    Q_t q = {0.1f, 0.2f, 0.3f, -0.5f};
    Q_MakeClosest(&q, &ref);
    ExpectQ(q, {-0.1f, -0.2f, -0.3f, 0.5f}, 0);
    Q_MakeClosest(&q, &ref); // already on ref's side
    ExpectQ(q, {-0.1f, -0.2f, -0.3f, 0.5f}, 0);

    Q_t n = {0, 3, 0, 4};
    Q_Norm(&n);
    ExpectQ(n, {0, 0.6f, 0, 0.8f});

    struct alignas(16) HkQ {
        float v[4];
    } hk = {{0.1f, 0.2f, 0.3f, 0.9f}};
    Q_HavokQ(&q, hk);
    ExpectQ(q, {-0.1f, -0.2f, -0.3f, 0.9f}, 0);
}

// Q_Mtx inverts Mtx_Q: the same quaternion when w > 0.5, else it or its negation.
TEST(Quat, MatrixRoundTrip) {
    const Q_t cases[] = {
        {0, 0, 0, 1},
        Unit(0.1f, -0.2f, 0.3f, 0.9f),   // positive trace
        Unit(0.9f, 0.2f, -0.1f, 0.1f),   // x largest
        Unit(0.1f, -0.9f, 0.3f, 0.2f),   // y largest
        Unit(-0.2f, 0.1f, 0.95f, -0.1f), // z largest
        {1, 0, 0, 0},
        {0, 0, 1, 0}, // half turns
        Unit(0.5f, 0.5f, 0.5f, -0.5f),
    };
    for (const Q_t& q : cases) {
        Mtx_t m;
        Mtx_Q(&m, &q);
        Q_t back;
        Q_Mtx(&back, &m);
        if (q.w > 0.5f) {
            ExpectQ(back, q);
        } else {
            EXPECT_NEAR(std::fabs(Dot(back, q)), 1.0f, kTol) << q.x << " " << q.y << " " << q.z << " " << q.w;
        }
    }
}
