// Vector functions over V_t: the result first, inputs may be the output.
#pragma once
#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/math_types.h"

inline float V_X(const V_t* v) {
    return v->x;
}
inline float V_Y(const V_t* v) {
    return v->y;
}
inline float V_Z(const V_t* v) {
    return v->z;
}

inline void V_Set(V_t* out, float x, float y, float z) {
    out->x = x;
    out->y = y;
    out->z = z;
}
inline void V_SetX(V_t* v, float x) {
    v->x = x;
}
inline void V_SetY(V_t* v, float y) {
    v->y = y;
}
inline void V_SetZ(V_t* v, float z) {
    v->z = z;
}
inline void V_Copy(V_t* out, const V_t* a) {
    *out = *a;
}

inline void V_Add(V_t* out, const V_t* a, float x, float y, float z) {
    V_Set(out, a->x + x, a->y + y, a->z + z);
}
inline void V_AddX(V_t* v, float k) {
    v->x += k;
}
inline void V_AddY(V_t* v, float k) {
    v->y += k;
}
inline void V_AddZ(V_t* v, float k) {
    v->z += k;
}
inline void V_SubY(V_t* v, float k) {
    v->y -= k;
}

inline void V_AddV(V_t* out, const V_t* a, const V_t* b) {
    PSVECAdd(a, b, out);
}
inline void V_SubV(V_t* out, const V_t* a, const V_t* b) {
    PSVECSubtract(a, b, out);
}
inline void V_AddVK(V_t* out, const V_t* a, const V_t* b, float k) {
    V_Set(out, a->x + k * b->x, a->y + k * b->y, a->z + k * b->z);
}
inline void V_SubVK(V_t* out, const V_t* a, const V_t* b, float k) {
    V_Set(out, a->x - k * b->x, a->y - k * b->y, a->z - k * b->z);
}

inline void V_Scale(V_t* v, float k) {
    PSVECScale(v, v, k);
}
inline void V_MulK(V_t* out, const V_t* a, float k) {
    PSVECScale(a, out, k);
}
inline void V_MulV(V_t* out, const V_t* a, const V_t* b) {
    V_Set(out, a->x * b->x, a->y * b->y, a->z * b->z);
}
inline void V_MulXYZ(V_t* out, const V_t* a, float x, float y, float z) {
    V_Set(out, x * a->x, y * a->y, z * a->z);
}

inline float V_Dot(const V_t* a, const V_t* b) {
    return PSVECDotProduct(a, b);
}
inline void V_Cross(V_t* out, const V_t* a, const V_t* b) {
    PSVECCrossProduct(a, b, out);
}
// (0, 1, 0) x a, a x (1, 0, 0), a x (0, 1, 0)
inline void V_YAxisCross(V_t* out, const V_t* a) {
    V_Set(out, a->z, 0.0f, -a->x);
}
inline void V_CrossXAxis(V_t* out, const V_t* a) {
    V_Set(out, 0.0f, a->z, -a->y);
}
inline void V_CrossYAxis(V_t* out, const V_t* a) {
    V_Set(out, -a->z, 0.0f, a->x);
}

inline void V_Neg(V_t* v) {
    V_Set(v, -v->x, -v->y, -v->z);
}
inline void V_NegX(V_t* v) {
    v->x = -v->x;
}
inline void V_NegY(V_t* v) {
    v->y = -v->y;
}
inline void V_NegZ(V_t* v) {
    v->z = -v->z;
}

inline void V_Lerp(V_t* out, const V_t* a, const V_t* b, float t) {
    V_Set(out, a->x + t * (b->x - a->x), a->y + t * (b->y - a->y), a->z + t * (b->z - a->z));
}
inline void V_MinV(V_t* out, const V_t* a, const V_t* b) {
    V_Set(out, std::fmin(a->x, b->x), std::fmin(a->y, b->y), std::fmin(a->z, b->z));
}
inline void V_MaxV(V_t* out, const V_t* a, const V_t* b) {
    V_Set(out, std::fmax(a->x, b->x), std::fmax(a->y, b->y), std::fmax(a->z, b->z));
}

// 1 when every component differs by less than tol.
inline int V_CmpT(const V_t* a, const V_t* b, float tol) {
    return std::fabs(a->x - b->x) < tol && std::fabs(a->y - b->y) < tol && std::fabs(a->z - b->z) < tol;
}
inline int V_isZero(const V_t* a) {
    return a->x == 0.0f && a->y == 0.0f && a->z == 0.0f;
}

// Normalises v and returns its former length; a zero vector becomes the x axis.
inline float V_Norm(V_t* v) {
    const float len = PSVECMag(v);
    if (len == 0.0f) {
        V_Set(v, 1.0f, 0.0f, 0.0f);
        return 0.0f;
    }
    PSVECScale(v, v, 1.0f / len);
    return len;
}

// Normalises v when its squared length exceeds 0.00001, else leaves it.
inline void V_NormNew(V_t* v) {
    if (PSVECSquareMag(v) > 0.00001f) PSVECNormalize(v, v);
}

// out = a at length len; returns a's length. A zero a gives (len, 0, 0).
inline float V_SetLength(V_t* out, const V_t* a, float len) {
    const float old = PSVECMag(a);
    if (old == 0.0f) {
        V_Set(out, len, 0.0f, 0.0f);
        return 0.0f;
    }
    PSVECScale(a, out, len / old);
    return old;
}

// Spherical interpolation of two unit vectors; a for parallel or opposite vectors.
void V_Slerp(V_t* out, const V_t* a, const V_t* b, float t);

// The first three components of a physics-kit vector (four packed floats).
template <class HkVector4> inline void V_HavokV(V_t* out, const HkVector4& v) {
    static_assert(std::is_trivially_copyable_v<HkVector4> && sizeof(HkVector4) >= 3 * sizeof(float));
    float f[3];
    std::memcpy(f, &v, sizeof f);
    V_Set(out, f[0], f[1], f[2]);
}
