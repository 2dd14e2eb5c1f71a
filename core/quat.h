// Quaternion functions over Q_t: the Hamilton product, rotation of vectors by q v q*, slerp and the
// conversion from a matrix (the inverse of Mtx_Q).
#pragma once
#include <cstring>
#include <type_traits>

#include "core/math_types.h"

void Q_MulQ(Q_t* out, const Q_t* a, const Q_t* b); // inputs may be the output
void Q_RotateV(const Q_t* q, const V_t* v, V_t* out);
void Q_XAxis(Q_t* out, float angle);
void Q_YAxis(Q_t* out, float angle);
// No shortest-path choice inside: callers use Q_MakeClosest first.
void Q_Slerp(Q_t* out, const Q_t* a, const Q_t* b, float t);
void Q_MakeClosest(Q_t* q, const Q_t* ref); // negates q when q . ref < 0
void Q_Norm(Q_t* q);
void Q_Mtx(Q_t* out, const Mtx_t* m);

// The physics kit's quaternions turn the other way: they are conjugated on the way in.
template <class HkQuaternion> inline void Q_HavokQ(Q_t* out, const HkQuaternion& q) {
    static_assert(std::is_trivially_copyable_v<HkQuaternion> && sizeof(HkQuaternion) >= 4 * sizeof(float));
    float f[4];
    std::memcpy(f, &q, sizeof f);
    *out = Q_t{-f[0], -f[1], -f[2], f[3]};
}
