/*
 * Checks the vector and matrix routines on inputs small enough to work out by hand. Each test
 * builds its own operands, so nothing is carried from one to another. Matrices are judged either
 * by their stored elements or by sending points through them, which also pins down the
 * multiplication order and the mapped depth range. Several calls write over one of their own
 * inputs, because callers may rely on that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/mtx/mtx.h"

namespace {

constexpr float kTol = 1e-5f;

void ExpectVec(const Vec& v, float x, float y, float z, float tol = kTol) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

} // namespace

TEST(PsVec, BasicOperationsAndAliasing) {
    Vec a = {1, 2, 3}, b = {4, 5, 6}, r;
    PSVECAdd(&a, &b, &r);
    ExpectVec(r, 5, 7, 9);
    PSVECSubtract(&a, &b, &r);
    ExpectVec(r, -3, -3, -3);
    PSVECScale(&a, &r, 2);
    ExpectVec(r, 2, 4, 6);
    EXPECT_FLOAT_EQ(PSVECDotProduct(&a, &b), 32);
    PSVECCrossProduct(&a, &b, &r);
    ExpectVec(r, -3, 6, -3);
    // the output may be an input
    Vec c = a;
    // A routine that stored x before reading it again would get y = 3*4 - (-3)*6 = 30 here instead
    // of 6.
    PSVECCrossProduct(&c, &b, &c);
    ExpectVec(c, -3, 6, -3);

    Vec v = {3, 4, 0};
    EXPECT_FLOAT_EQ(PSVECSquareMag(&v), 25);
    EXPECT_FLOAT_EQ(PSVECMag(&v), 5);
    PSVECNormalize(&v, &v);
    ExpectVec(v, 0.6f, 0.8f, 0);
    Vec o = {0, 0, 0};
    EXPECT_FLOAT_EQ(PSVECDistance(&o, &a), std::sqrt(14.0f));
    EXPECT_FLOAT_EQ(PSVECSquareDistance(&o, &a), 14);
}

// Column-vector matrices: translation in column 3, products taken on the stored arrays.
TEST(PsMtx, ConcatMatchesHandComputedProducts) {
    // T(1, 2, 3) * S(2, 3, 4): scale first, then translate.
    const Mtx44 t = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}};
    const Mtx44 s = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}};
    Mtx44 ts;
    PSMTX44Concat(t, s, ts);
    const Mtx44 expectTs = {{2, 0, 0, 1}, {0, 3, 0, 2}, {0, 0, 4, 3}, {0, 0, 0, 1}};
    // A bytewise comparison works because these products are small whole numbers, exact in float;
    // it would also tell -0 from 0.
    EXPECT_EQ(std::memcmp(ts, expectTs, sizeof ts), 0);
    Mtx44 st;
    std::memcpy(st, s, sizeof st);
    // With the scale applied last, the translation is scaled too: 1*2, 2*3, 3*4 gives the column
    // 2, 6, 12.
    PSMTX44Concat(st, t, st); // output aliases the first input
    const Mtx44 expectSt = {{2, 0, 0, 2}, {0, 3, 0, 6}, {0, 0, 4, 12}, {0, 0, 0, 1}};
    EXPECT_EQ(std::memcmp(st, expectSt, sizeof st), 0);

    // The same in 3x4 form, through a point: rot90z * T(1, 0, 0) moves (0,0,0) to (0, 1, 0).
    const Mtx rz = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    Mtx tr;
    PSMTXIdentity(tr);
    tr[0][3] = 1;
    Mtx ab;
    PSMTXConcat(rz, tr, ab);
    const Vec origin = {0, 0, 0}, p = {0, 0, 2};
    Vec r;
    PSMTXMultVec(ab, &origin, &r);
    ExpectVec(r, 0, 1, 0);
    // In the other order the rotation leaves the origin in place and the translation then moves it
    // to (1, 0, 0).
    PSMTXConcat(tr, rz, ab);
    PSMTXMultVec(ab, &origin, &r);
    ExpectVec(r, 1, 0, 0);
    PSMTXMultVec(ab, &p, &r);
    ExpectVec(r, 1, 0, 2);

    Mtx44 id, copy;
    PSMTX44Identity(id);
    PSMTX44Copy(ts, copy);
    PSMTX44Concat(copy, id, copy);
    EXPECT_EQ(std::memcmp(copy, expectTs, sizeof copy), 0);
}

TEST(PsMtx, InvXposeGivesTheNormalMatrix) {
    const Mtx m = {{0, -2, 0, 7}, {3, 0, 0, 8}, {0, 0, 4, 9}}; // rotation about z with scale
    Mtx n;
    ASSERT_EQ(PSMTXInvXpose(m, n), 1u);
    // n^T * m = I on the 3x3 part; translation dropped
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            const float v = n[0][i] * m[0][j] + n[1][i] * m[1][j] + n[2][i] * m[2][j];
            EXPECT_NEAR(v, i == j ? 1.0f : 0.0f, kTol) << i << "," << j;
        }
        EXPECT_EQ(n[i][3], 0.0f);
    }
    // The second row is twice the first, so there is no inverse: the call returns 0 and must leave
    // the output as it was.
    const Mtx singular = {{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}};
    Mtx untouched = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    EXPECT_EQ(PSMTXInvXpose(singular, untouched), 0u);
    EXPECT_EQ(untouched[1][1], 9.0f);
}

TEST(PsMtx, OrthoMapsTheBoxToClipSpace) {
    Mtx44 m;
    // The bounds go top, bottom, left, right, near, far. Depth runs from -1 at the near plane to 0
    // at the far one, so z = -51, halfway between 1 and 101, gives -0.5.
    C_MTXOrtho(m, 10, -10, -20, 20, 1, 101);
    EXPECT_EQ(m[3][3], 1.0f);
    struct Case {
        Vec in;
        Vec out;
    } cases[] = {
        {{-20, -10, -1}, {-1, -1, -1}}, // left, bottom, near
        {{20, 10, -101}, {1, 1, 0}},    // right, top, far
        {{0, 0, -51}, {0, 0, -0.5f}},
    };
    for (const Case& c : cases) {
        Vec r;
        PSMTX44MultVec(m, &c.in, &r);
        ExpectVec(r, c.out.x, c.out.y, c.out.z);
    }
    // a projective matrix is divided by w
    const Mtx44 p = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}};
    const Vec v = {2, 4, 6};
    Vec r;
    PSMTX44MultVec(p, &v, &r);
    ExpectVec(r, 1, 2, 3);
}

TEST(PsMtx, LightProjectionsGiveTextureCoordinates) {
    Mtx m;
    C_MTXLightPerspective(m, 90, 1, 0.5f, -0.5f, 0.5f, 0.5f);
    auto project = [&](Vec p) {
        Vec r;
        PSMTXMultVec(m, &p, &r);
        // The third row yields -z, the divisor: for (5, 5, -5), s = 0.5*5/5 + 0.5 = 1 and t =
        // -0.5*5/5 + 0.5 = 0.
        return Vec{r.x / r.z, r.y / r.z, r.z};
    };
    ExpectVec(project({0, 0, -5}), 0.5f, 0.5f, 5);
    ExpectVec(project({5, 5, -5}), 1, 0, 5); // the corner of a 90-degree cone
    ExpectVec(project({-2, -2, -2}), 0, 1, 2);

    // Top is below bottom here, which cancels the negative t scale: y = 4 maps to -1, then -0.5*-1
    // + 0.5 = 1. The third component stays 1 at either depth, so no divide is needed.
    C_MTXLightOrtho(m, -4, 4, -8, 8, 0.5f, -0.5f, 0.5f, 0.5f);
    Vec r;
    const Vec corner = {8, 4, -3};
    PSMTXMultVec(m, &corner, &r);
    ExpectVec(r, 1, 1, 1);
    const Vec centre = {0, 0, -100};
    PSMTXMultVec(m, &centre, &r);
    ExpectVec(r, 0.5f, 0.5f, 1);
}
