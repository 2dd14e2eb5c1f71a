// Host replacement of the console's paired-single matrix and vector library, in plain floats.
//
// Layout as the graphics library uses it: a Mtx is 3 rows of 4 floats holding a matrix that
// multiplies column vectors (v' = M v), translation in column 3; a Mtx44 is 4 rows of 4 floats,
// the same convention. Products are taken on the stored arrays (ab = a * b), so a row-vector
// 4x4 matrix stored row after row may be concatenated with the same functions (a applied first).
// Every function tolerates its output aliasing an input.
#pragma once
#include "host/os/types.h"

typedef f32 Mtx[3][4];
typedef f32 (*MtxPtr)[4];
typedef f32 Mtx44[4][4];
typedef f32 (*Mtx44Ptr)[4];

struct Vec {
    f32 x, y, z;
};
typedef Vec* VecPtr;

// ---- 3-component vectors --------------------------------------------------------------------
void PSVECAdd(const Vec* a, const Vec* b, Vec* ab);
void PSVECSubtract(const Vec* a, const Vec* b, Vec* a_b);
void PSVECScale(const Vec* src, Vec* dst, f32 scale);
f32 PSVECDotProduct(const Vec* a, const Vec* b);
void PSVECCrossProduct(const Vec* a, const Vec* b, Vec* axb);
f32 PSVECMag(const Vec* v);
f32 PSVECSquareMag(const Vec* v);
void PSVECNormalize(const Vec* src, Vec* unit); // a zero vector gives not-a-number components
f32 PSVECDistance(const Vec* a, const Vec* b);
f32 PSVECSquareDistance(const Vec* a, const Vec* b);

// ---- 3x4 affine matrices ----------------------------------------------------------------------
void PSMTXIdentity(Mtx m);
void PSMTXCopy(const Mtx src, Mtx dst);
void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab); // ab = a * b, the fourth row taken as (0, 0, 0, 1)
// inv = the transpose of the inverse of src's 3x3 part, translation 0; returns 0 (inv untouched)
// when that part is singular.
u32 PSMTXInvXpose(const Mtx src, Mtx inv);
void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst); // dst = m * (src, 1)

// ---- 4x4 matrices -----------------------------------------------------------------------------
void PSMTX44Identity(Mtx44 m);
void PSMTX44Copy(const Mtx44 src, Mtx44 dst);
void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab);   // ab = a * b
void PSMTX44MultVec(const Mtx44 m, const Vec* src, Vec* dst); // m * (src, 1), divided by its w

// ---- projections --------------------------------------------------------------------------------
// Clip space as the graphics library has it: x and y in [-w, w], z in [-w, 0] (near -1, far 0
// after the divide).
void C_MTXOrtho(Mtx44 m, f32 top, f32 bottom, f32 left, f32 right, f32 near, f32 far);
// Texture projections: eye-space points to texture coordinates (s, t) = scale * ndc + trans.
// fovY in degrees. The perspective form yields q = -z for the divide; the orthographic one q = 1.
void C_MTXLightPerspective(Mtx m, f32 fovY, f32 aspect, f32 scaleS, f32 scaleT, f32 transS, f32 transT);
void C_MTXLightOrtho(Mtx m, f32 top, f32 bottom, f32 left, f32 right, f32 scaleS, f32 scaleT, f32 transS,
                     f32 transT);
