/*
 * Single-precision vector and matrix math: 3D vectors, 3x4 affine matrices, 4x4 matrices and
 * builders for projections. Matrices are stored by rows and multiply column vectors from the left,
 * so the translation sits in column 3 and the right-hand matrix of a product acts first. A 3x4
 * matrix has an implied fourth row of 0 0 0 1. Results are computed in full before they are
 * stored, so an output may be the same object as an input.
 */
#include "host/mtx/mtx.h"

#include <cmath>
#include <cstring>

// ---- vectors ------------------------------------------------------------------------------------

void PSVECAdd(const Vec* a, const Vec* b, Vec* ab) {
    *ab = Vec{a->x + b->x, a->y + b->y, a->z + b->z};
}

void PSVECSubtract(const Vec* a, const Vec* b, Vec* a_b) {
    *a_b = Vec{a->x - b->x, a->y - b->y, a->z - b->z};
}

void PSVECScale(const Vec* src, Vec* dst, f32 scale) {
    *dst = Vec{src->x * scale, src->y * scale, src->z * scale};
}

f32 PSVECDotProduct(const Vec* a, const Vec* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

void PSVECCrossProduct(const Vec* a, const Vec* b, Vec* axb) {
    *axb = Vec{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

f32 PSVECSquareMag(const Vec* v) {
    return PSVECDotProduct(v, v);
}

f32 PSVECMag(const Vec* v) {
    return std::sqrt(PSVECSquareMag(v));
}

// The length must not be zero, as it is the divisor. For example (3, 0, 4) has length 5 and
// becomes (0.6, 0, 0.8).
void PSVECNormalize(const Vec* src, Vec* unit) {
    PSVECScale(src, unit, 1.0f / PSVECMag(src));
}

// Comparing distances needs no root, so this form spares it: (1, 2, 3) and (1, 5, 7) give 9 + 16 =
// 25, where PSVECDistance gives 5.
f32 PSVECSquareDistance(const Vec* a, const Vec* b) {
    Vec d;
    PSVECSubtract(a, b, &d);
    return PSVECSquareMag(&d);
}

f32 PSVECDistance(const Vec* a, const Vec* b) {
    return std::sqrt(PSVECSquareDistance(a, b));
}

// ---- 3x4 ----------------------------------------------------------------------------------------

void PSMTXIdentity(Mtx m) {
    static const Mtx kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    std::memcpy(m, kIdentity, sizeof(Mtx));
}

void PSMTXCopy(const Mtx src, Mtx dst) {
    // memmove also copes with partly overlapping matrices.
    if (src != dst) std::memmove(dst, src, sizeof(Mtx));
}

void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab) {
    Mtx r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 4; j++)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        // The implied fourth row of b is 0 0 0 1, so a's translation enters the last column only.
        // With a moving x by 5 and b moving it by 2, r[0][3] is 2 + 5 = 7.
        r[i][3] += a[i][3];
    }
    std::memcpy(ab, r, sizeof(Mtx));
}

// Returns 1 on success; on 0 inv is left as it was. This is the matrix that keeps normals
// perpendicular under uneven scaling: a scale of (2, 1, 1) has determinant 2 and gives (0.5, 1,
// 1).
u32 PSMTXInvXpose(const Mtx src, Mtx inv) {
    // Cofactors of the 3x3 part; the inverse is their transpose over the determinant, so the
    // inverse-transpose is the cofactor matrix itself over the determinant.
    const f32 c00 = src[1][1] * src[2][2] - src[1][2] * src[2][1];
    // The cofactor's minus sign is already in the order of the two products, here and below.
    const f32 c01 = src[1][2] * src[2][0] - src[1][0] * src[2][2];
    const f32 c02 = src[1][0] * src[2][1] - src[1][1] * src[2][0];
    const f32 det = src[0][0] * c00 + src[0][1] * c01 + src[0][2] * c02;
    // Only an exact zero is refused; a nearly singular matrix goes on with a very large k.
    if (det == 0.0f) return 0;
    const f32 k = 1.0f / det;
    Mtx r;
    r[0][0] = c00 * k;
    r[0][1] = c01 * k;
    r[0][2] = c02 * k;
    r[1][0] = (src[0][2] * src[2][1] - src[0][1] * src[2][2]) * k;
    r[1][1] = (src[0][0] * src[2][2] - src[0][2] * src[2][0]) * k;
    r[1][2] = (src[0][1] * src[2][0] - src[0][0] * src[2][1]) * k;
    r[2][0] = (src[0][1] * src[1][2] - src[0][2] * src[1][1]) * k;
    r[2][1] = (src[0][2] * src[1][0] - src[0][0] * src[1][2]) * k;
    r[2][2] = (src[0][0] * src[1][1] - src[0][1] * src[1][0]) * k;
    // Directions do not move with a translation, so src's is dropped.
    r[0][3] = r[1][3] = r[2][3] = 0.0f;
    std::memcpy(inv, r, sizeof(Mtx));
    return 1;
}

// Treats src as a point, so the translation is added in full.
void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst) {
    const Vec v = *src;
    *dst = Vec{m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3],
               m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
               m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]};
}

// ---- 4x4 ----------------------------------------------------------------------------------------

void PSMTX44Identity(Mtx44 m) {
    static const Mtx44 kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::memcpy(m, kIdentity, sizeof(Mtx44));
}

void PSMTX44Copy(const Mtx44 src, Mtx44 dst) {
    if (src != dst) std::memmove(dst, src, sizeof(Mtx44));
}

void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab) {
    Mtx44 r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    std::memcpy(ab, r, sizeof(Mtx44));
}

void PSMTX44MultVec(const Mtx44 m, const Vec* src, Vec* dst) {
    const Vec v = *src;
    // The fourth row gives the divisor for the perspective, which must not be zero. With a last
    // row of 0 0 -1 0, a point at z = -4 has w = 4 and its other rows are divided by 4.
    const f32 w = m[3][0] * v.x + m[3][1] * v.y + m[3][2] * v.z + m[3][3];
    const f32 k = 1.0f / w;
    *dst = Vec{(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3]) * k,
               (m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3]) * k,
               (m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]) * k};
}

// ---- projections --------------------------------------------------------------------------------

void C_MTXOrtho(Mtx44 m, f32 top, f32 bottom, f32 left, f32 right, f32 near, f32 far) {
    const f32 w = 1.0f / (right - left);
    const f32 h = 1.0f / (top - bottom);
    const f32 d = 1.0f / (far - near);
    std::memset(m, 0, sizeof(Mtx44));
    m[0][0] = 2.0f * w;
    // Moves the middle of the range to 0: with left 0 and right 640, x = 0 gives -1 and x = 640
    // gives 2 - 1 = 1.
    m[0][3] = -(right + left) * w;
    m[1][1] = 2.0f * h;
    m[1][3] = -(top + bottom) * h;
    m[2][2] = -d;
    // Depth runs from -1 at the near plane to 0 at the far one, looking down negative z. With near
    // 1 and far 5, d is 0.25: z = -1 gives 0.25 - 1.25 = -1, and z = -5 gives 0.
    m[2][3] = -far * d;
    m[3][3] = 1.0f;
}

void C_MTXLightPerspective(Mtx m, f32 fovY, f32 aspect, f32 scaleS, f32 scaleT, f32 transS, f32 transT) {
    // fovY is the full vertical angle in degrees; 90 gives a half angle of 45 and a cotangent of
    // 1.
    const f32 half = 0.5f * fovY * (3.14159265358979f / 180.0f);
    const f32 cot = std::cos(half) / std::sin(half);
    std::memset(m, 0, sizeof(Mtx));
    m[0][0] = cot / aspect * scaleS;
    // Negative because the third row yields -z as the divisor: -transS * z over -z comes out as
    // +transS.
    m[0][2] = -transS;
    m[1][1] = cot * scaleT;
    m[1][2] = -transT;
    m[2][2] = -1.0f;
}

void C_MTXLightOrtho(Mtx m, f32 top, f32 bottom, f32 left, f32 right, f32 scaleS, f32 scaleT, f32 transS,
                     f32 transT) {
    const f32 w = 1.0f / (right - left);
    const f32 h = 1.0f / (top - bottom);
    std::memset(m, 0, sizeof(Mtx));
    m[0][0] = 2.0f * w * scaleS;
    // The offset is scaled along with the coordinate and transS is added after. With both at 0.5,
    // the left edge gives -0.5 + 0.5 = 0 and the right edge 1.
    m[0][3] = -(right + left) * w * scaleS + transS;
    m[1][1] = 2.0f * h * scaleT;
    m[1][3] = -(top + bottom) * h * scaleT + transT;
    // The third row is the constant 1, so dividing by it leaves s and t unchanged.
    m[2][3] = 1.0f;
}
