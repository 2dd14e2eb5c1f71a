// 3x3 and 4x4 matrix functions in the engine's row-vector convention (p' = p * M, translation in
// the last row; A * B applies A first). Rotations turn a right-handed frame by +angle. The matrix
// of a quaternion q turns row vectors by the inverse of q: p * Mtx_Q(q) = Q_RotateV(conj(q), p).
#pragma once
#include "core/math_types.h"

void M_Identity(M_t* m);
void M_Q(M_t* m, const Q_t* q);

void Mtx_Q(Mtx_t* m, const Q_t* q);
void Mtx_QV(Mtx_t* m, const Q_t* q, const V_t* t);
void Mtx_A(Mtx_t* m, const A_t* a);
void Mtx_EulerX(Mtx_t* m, float angle);
void Mtx_EulerY(Mtx_t* m, float angle);
void Mtx_EulerZ(Mtx_t* m, float angle);
void Mtx_Euler(Mtx_t* m, float x, float y, float z);     // EulerX(x) * EulerY(y) * EulerZ(z)
void Mtx_Translate(Mtx_t* m, float x, float y, float z); // m = T * m: moves along m's own axes

void Mtx_MulV(const Mtx_t* m, const V_t* p, V_t* out);         // p * M + translation
void Mtx_MulV3(const Mtx_t* m, const V_t* v, V_t* out);        // v * (upper 3x3)
void Mtx_VMul3(const Mtx_t* m, const V_t* v, V_t* out);        // (upper 3x3) * v: row i . v
void Mtx_MulV4(const Mtx_t* m, const float* in4, float* out4); // (x, y, z, w) * M

// Inverse of an affine matrix (a singular 3x3 part gives finite values) and of a rigid one.
void Mtx_Inverse(Mtx_t* out, const Mtx_t* m);
void Mtx_FastInverse(Mtx_t* out, const Mtx_t* m);

// The matrix library on Mtx_t (stored products: PSMTX44Concat(a, b, out) = a * b, a applied first).
inline void PSMTX44Identity(Mtx_t* m) {
    PSMTX44Identity(m->m);
}
inline void PSMTX44Copy(const Mtx_t* src, Mtx_t* dst) {
    PSMTX44Copy(src->m, dst->m);
}
inline void PSMTX44Concat(const Mtx_t* a, const Mtx_t* b, Mtx_t* ab) {
    PSMTX44Concat(a->m, b->m, ab->m);
}
