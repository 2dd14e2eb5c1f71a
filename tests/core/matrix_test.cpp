#include <gtest/gtest.h>

#include <cmath>

#include "core/matrix.h"
#include "core/quat.h"
#include "core/vector.h"
#include "tests/support/math_expect.h"

namespace {

void ExpectMtx(const Mtx_t& a, const Mtx_t& b, float tol = kTol) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "(" << r << "," << c << ")";
}

Mtx_t Identity() {
    Mtx_t m;
    PSMTX44Identity(&m);
    return m;
}

Mtx_t Transposed(const Mtx_t& a) {
    Mtx_t t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            t.m[r][c] = a.m[c][r];
    return t;
}

// A general affine matrix: rotation, unequal scale, translation.
Mtx_t Affine() {
    Mtx_t m;
    Mtx_Euler(&m, 0.3f, -1.1f, 2.0f);
    const float scale[3] = {2.0f, 0.5f, 3.0f};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m.m[r][c] *= scale[r];
    m.m[3][0] = 4, m.m[3][1] = -5, m.m[3][2] = 6;
    return m;
}

} // namespace

TEST(Matrix, RowVectorsAndTranslationRow) {
    Mtx_t m;
    const Q_t id = {0, 0, 0, 1};
    const V_t t = {1, 2, 3}, p = {10, 20, 30};
    Mtx_QV(&m, &id, &t);
    V_t out;
    Mtx_MulV(&m, &p, &out);
    ExpectV(out, 11, 22, 33, 0);
    Mtx_MulV3(&m, &p, &out); // no translation
    ExpectV(out, 10, 20, 30, 0);

    // Translate moves along the matrix's own axes: m = T * m.
    Mtx_EulerZ(&m, kPi / 2);
    Mtx_Translate(&m, 1, 0, 0);
    ExpectV({m.m[3][0], m.m[3][1], m.m[3][2]}, 0, 1, 0);
    EXPECT_FLOAT_EQ(m.m[3][3], 1);

    const float in4[4] = {1, 2, 3, 0}; // a direction: the translation does not apply
    float out4[4];
    Mtx_t a = Affine();
    Mtx_MulV4(&a, in4, out4);
    const V_t dir = {1, 2, 3};
    Mtx_MulV3(&a, &dir, &out);
    ExpectV({out4[0], out4[1], out4[2]}, out.x, out.y, out.z);
    EXPECT_EQ(out4[3], 0.0f);
}

TEST(Matrix, RotationsTurnTheRightHandedFrame) {
    struct Case {
        void (*make)(Mtx_t*, float);
        V_t from, to;
    } cases[] = {
        {Mtx_EulerZ, {1, 0, 0}, {0, 1, 0}}, // x towards y about z
        {Mtx_EulerX, {0, 1, 0}, {0, 0, 1}}, // y towards z about x
        {Mtx_EulerY, {0, 0, 1}, {1, 0, 0}}, // z towards x about y
    };
    for (const Case& c : cases) {
        Mtx_t m;
        c.make(&m, kPi / 2);
        V_t out;
        Mtx_MulV(&m, &c.from, &out);
        ExpectV(out, c.to.x, c.to.y, c.to.z);
        // the transposed product turns back
        Mtx_VMul3(&m, &out, &out);
        ExpectV(out, c.from.x, c.from.y, c.from.z);
    }
    Mtx_t ez, ea;
    Mtx_EulerZ(&ez, kPi / 2);
    const A_t axis = {0, 0, 1, kPi / 2};
    Mtx_A(&ea, &axis);
    ExpectMtx(ea, ez);

    // Mtx_Euler is EulerX * EulerY * EulerZ: x applied first
    Mtx_t ex, ey, e, chain;
    Mtx_EulerX(&ex, 0.4f);
    Mtx_EulerY(&ey, -0.7f);
    Mtx_EulerZ(&ez, 1.9f);
    PSMTX44Concat(&ex, &ey, &chain);
    PSMTX44Concat(&chain, &ez, &chain);
    Mtx_Euler(&e, 0.4f, -0.7f, 1.9f);
    ExpectMtx(e, chain);
}

TEST(Matrix, QuaternionMatrixTurnsByTheInverse) {
    Mtx_t m;
    Q_t qx;
    Q_XAxis(&qx, kPi / 2);
    Mtx_Q(&m, &qx);
    const V_t y = {0, 1, 0};
    V_t out;
    Mtx_MulV(&m, &y, &out);
    ExpectV(out, 0, 0, -1);

    Q_t q = {0.2f, -0.4f, 0.5f, 0.7f};
    Q_Norm(&q);
    const Q_t conj = {-q.x, -q.y, -q.z, q.w};
    const V_t p = {1.5f, -2, 0.25f};
    V_t viaQ;
    Mtx_Q(&m, &q);
    Mtx_MulV(&m, &p, &out);
    Q_RotateV(&conj, &p, &viaQ);
    ExpectV(out, viaQ.x, viaQ.y, viaQ.z);
    M_t m3;
    M_Q(&m3, &q);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(m3.m[r][c], m.m[r][c]);

    // near-identity quaternions take the exact identity
    const Q_t almost = {0.000009f, 0, -0.000009f, 1};
    Mtx_Q(&m, &almost);
    ExpectMtx(m, Identity(), 0);
}

TEST(Matrix, InversesUndoTheMatrix) {
    const Mtx_t a = Affine();
    Mtx_t inv, prod;
    Mtx_Inverse(&inv, &a);
    PSMTX44Concat(&a, &inv, &prod);
    ExpectMtx(prod, Identity(), 1e-4f);
    Mtx_t self = a;
    Mtx_Inverse(&self, &self); // in place
    ExpectMtx(self, inv, 0);

    // a rigid matrix: both inverses agree
    Mtx_t rigid, fast;
    Mtx_Euler(&rigid, -0.5f, 0.9f, 0.1f);
    rigid.m[3][0] = 3, rigid.m[3][1] = 2, rigid.m[3][2] = -7;
    Mtx_Inverse(&inv, &rigid);
    Mtx_FastInverse(&fast, &rigid);
    ExpectMtx(fast, inv);
    Mtx_FastInverse(&rigid, &rigid);
    ExpectMtx(rigid, fast, 0);

    // a zero matrix gives finite values
    Mtx_t zero = {};
    zero.m[3][0] = 1;
    Mtx_Inverse(&inv, &zero);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_TRUE(std::isfinite(inv.m[r][c]));
    EXPECT_EQ(inv.m[3][3], 1.0f);
}

// The matrix library's products on stored arrays are the engine's products; in the library's own
// column-vector form the same chain reads transposed and reversed.
TEST(Matrix, LibraryConcatAgreesAfterTransposition) {
    Mtx_t a = Affine(), b, ab, btat;
    Mtx_EulerY(&b, 0.8f);
    Mtx_Translate(&b, 1, 2, 3);
    PSMTX44Concat(&a, &b, &ab);
    const Mtx_t at = Transposed(a), bt = Transposed(b);
    PSMTX44Concat(&bt, &at, &btat);
    ExpectMtx(Transposed(btat), ab, 1e-4f);

    const V_t p = {1, -1, 2};
    V_t viaA, viaAB;
    Mtx_MulV(&a, &p, &viaA);
    Mtx_MulV(&b, &viaA, &viaA);
    Mtx_MulV(&ab, &p, &viaAB);
    ExpectV(viaAB, viaA.x, viaA.y, viaA.z, 1e-4f);
}
