/*
 * Turns two neighbouring keys and a fraction t from 0 to 1 into a value, or into its first or
 * second derivative by t. Callers pick a function from the tables by key type; it casts both
 * untyped pointers to its own record, so the type must match the keys. Packed rotations are
 * decoded and then share SlerpOut, while Bezier and spline values share Bez. No state is kept
 * between calls, and the caller's buffer must hold as many floats as the type writes.
 */
#include "anim/anim_key.h"

#include "core/geometry.h"
#include "core/quat.h"

namespace {

constexpr float kQ16Scale = 1.0f / 32767.0f;
constexpr float kQ8Scale = 1.0f / 127.0f;
constexpr float kThird = 1.0f / 3.0f;

template <class K> const K* Key(const void* k) {
    return static_cast<const K*>(k);
}

void LerpV(const V_t& a, const V_t& b, float t, float* out) {
    out[0] = a.x + t * (b.x - a.x);
    out[1] = a.y + t * (b.y - a.y);
    out[2] = a.z + t * (b.z - a.z);
}

void SlerpOut(const Q_t& a, const Q_t& b, float t, float* out) {
    Q_t q;
    Q_Slerp(&q, &a, &b, t);
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

// Cubic Bezier over P0, C0, C1, P1 per component.
float Bez(float s, float t, float p0, float c0, float c1, float p1) {
    // Callers pass s as 1 - t, so the four weights sum to 1: at t = 0.5 they are 1/8, 3/8, 3/8 and
    // 1/8.
    return s * s * s * p0 + 3.0f * t * s * s * c0 + 3.0f * t * t * s * c1 + t * t * t * p1;
}

} // namespace

void KeyLinQ16_Decode(const KeyLinQ16* k, Q_t* q) {
    *q = {k->x * kQ16Scale, k->y * kQ16Scale, k->z * kQ16Scale, k->w * kQ16Scale};
}

void KeyLinQ8_Decode(const KeyLinQ8* k, Q_t* q) {
    *q = {k->x * kQ8Scale, k->y * kQ8Scale, k->z * kQ8Scale, k->w * kQ8Scale};
}

void KeyLinQ14_Decode(const KeyLinQ14* k, Q_t* q) {
    // Rebuilds w from its high byte and two bits each of x, y and z: a high byte of 0x40 with low
    // bits 2, 1 and 3 gives 0x409C, about 0.505. The cast to s16 restores the sign. The borrowed
    // bits also stay in x, y and z, where they change a component by at most 3/32767.
    const u16 w = u16(k->wHigh << 8 | (k->x & 3) << 6 | (k->y & 3) << 4 | (k->z & 3) << 2);
    *q = {k->x * kQ16Scale, k->y * kQ16Scale, k->z * kQ16Scale, s16(w) * kQ16Scale};
}

void KeyLinF_Interp(float t, const void* k0, const void* k1, float* out) {
    const float a = Key<KeyLinF>(k0)->value, b = Key<KeyLinF>(k1)->value;
    out[0] = a + t * (b - a);
}

void KeyLinV_Interp(float t, const void* k0, const void* k1, float* out) {
    LerpV(Key<KeyLinV>(k0)->value, Key<KeyLinV>(k1)->value, t, out);
}

// The slope of a straight line is constant, so t is ignored. The result is the change over the
// whole stretch; divide by the keys' time distance for a rate per tick.
void KeyLinV_InterpD(float, const void* k0, const void* k1, float* out) {
    const V_t &a = Key<KeyLinV>(k0)->value, &b = Key<KeyLinV>(k1)->value;
    out[0] = b.x - a.x;
    out[1] = b.y - a.y;
    out[2] = b.z - a.z;
}

void KeyLinQ_Interp(float t, const void* k0, const void* k1, float* out) {
    SlerpOut(Key<KeyLinQ>(k0)->rot, Key<KeyLinQ>(k1)->rot, t, out);
}

void KeyLinQV_Interp(float t, const void* k0, const void* k1, float* out) {
    SlerpOut(Key<KeyLinQV>(k0)->rot, Key<KeyLinQV>(k1)->rot, t, out);
    // The vector follows the quaternion, so out needs room for seven floats.
    LerpV(Key<KeyLinQV>(k0)->vec, Key<KeyLinQV>(k1)->vec, t, out + 4);
}

void KeyBezF_Interp(float t, const void* k0, const void* k1, float* out) {
    const KeyBezF *a = Key<KeyBezF>(k0), *b = Key<KeyBezF>(k1);
    // Tangents are slopes over time, and a third of the stretch turns them into control point
    // offsets: with keys 300 ticks apart and an out slope of 0.02, the first control value lies 2
    // above the key.
    const float dt3 = (b->time - a->time) * kThird;
    const float s = 1.0f - t;
    out[0] = Bez(s, t, a->value, a->value + dt3 * a->out, b->value + dt3 * b->in, b->value);
}

namespace {
// A vector Bézier segment: its end values, their tangents and the tangents' scale (a third of its time).
struct BezVSegment {
    // Stores pointers into both keys, so the segment must not outlive them. The evaluators index
    // x, y and z through these as three consecutive floats.
    BezVSegment(const void* k0, const void* k1) {
        const KeyBezV *a = Key<KeyBezV>(k0), *b = Key<KeyBezV>(k1);
        dt3 = (b->time - a->time) * kThird;
        v0 = &a->value.x, v1 = &b->value.x, t0 = &a->out.x, t1 = &b->in.x;
    }
    const float *v0, *v1, *t0, *t1;
    float dt3;
};
} // namespace

void KeyBezV_Interp(float t, const void* k0, const void* k1, float* out) {
    const BezVSegment g(k0, k1);
    const float s = 1.0f - t, dt3 = g.dt3;
    const float *v0 = g.v0, *v1 = g.v1, *t0 = g.t0, *t1 = g.t1;
    for (int i = 0; i < 3; ++i)
        out[i] = Bez(s, t, v0[i], v0[i] + dt3 * t0[i], v1[i] + dt3 * t1[i], v1[i]);
}

// Derivative by t of the curve KeyBezV_Interp draws, with the control points expanded into values
// and tangents. For values 0 and 300, keys 300 ticks apart and both slopes 1, t = 0 gives 100 * 3
// * 1 = 300, the full change of the stretch.
void KeyBezV_InterpD(float t, const void* k0, const void* k1, float* out) {
    const BezVSegment g(k0, k1);
    const float s = 1.0f - t, dt3 = g.dt3;
    const float *v0 = g.v0, *v1 = g.v1, *t0 = g.t0, *t1 = g.t1;
    for (int i = 0; i < 3; ++i)
        out[i] = -6.0f * t * s * v0[i] + dt3 * (3.0f * s * s - 6.0f * t * s) * t0[i] +
                 dt3 * (6.0f * t * s - 3.0f * t * t) * t1[i] + 6.0f * t * s * v1[i];
}

void KeyBezV_InterpD2(float t, const void* k0, const void* k1, float* out) {
    const BezVSegment g(k0, k1);
    const float s = 1.0f - t, dt3 = g.dt3;
    const float *v0 = g.v0, *v1 = g.v1, *t0 = g.t0, *t1 = g.t1;
    for (int i = 0; i < 3; ++i)
        out[i] = (6.0f * t - 6.0f * s) * v0[i] + dt3 * (6.0f * t - 12.0f * s) * t0[i] +
                 dt3 * (6.0f * s - 12.0f * t) * t1[i] + (6.0f * s - 6.0f * t) * v1[i];
}

void KeyTcbQ_Interp(float t, const void* k0, const void* k1, float* out) {
    SlerpOut(Key<KeyTcbQ>(k0)->rot, Key<KeyTcbQ>(k1)->rot, t, out);
}

// The control points are stored as positions rather than slopes, so the key times play no part. A
// stretch uses the first key's outCtrl and the second key's inCtrl.
void KeySplV_Interp(float t, const void* k0, const void* k1, float* out) {
    const KeySplV *a = Key<KeySplV>(k0), *b = Key<KeySplV>(k1);
    const float s = 1.0f - t;
    const float *p0 = &a->value.x, *c0 = &a->outCtrl.x, *c1 = &b->inCtrl.x, *p1 = &b->value.x;
    for (int i = 0; i < 3; ++i)
        out[i] = Bez(s, t, p0[i], c0[i], c1[i], p1[i]);
}

void KeySplV_InterpD(float t, const void* k0, const void* k1, float* out) {
    const KeySplV *a = Key<KeySplV>(k0), *b = Key<KeySplV>(k1);
    const float s = 1.0f - t;
    const float *p0 = &a->value.x, *c0 = &a->outCtrl.x, *c1 = &b->inCtrl.x, *p1 = &b->value.x;
    for (int i = 0; i < 3; ++i)
        out[i] =
            3.0f * s * s * (c0[i] - p0[i]) + 6.0f * t * s * (c1[i] - c0[i]) + 3.0f * t * t * (p1[i] - c1[i]);
}

// Linear in t: it runs from 6 * (p0 - 2 * c0 + c1) at 0 to 6 * (c0 - 2 * c1 + p1) at 1.
void KeySplV_InterpD2(float t, const void* k0, const void* k1, float* out) {
    const KeySplV *a = Key<KeySplV>(k0), *b = Key<KeySplV>(k1);
    const float *p0 = &a->value.x, *c0 = &a->outCtrl.x, *c1 = &b->inCtrl.x, *p1 = &b->value.x;
    for (int i = 0; i < 3; ++i)
        out[i] =
            6.0f * (p0[i] - 2.0f * c0[i] + c1[i]) + 6.0f * t * (p1[i] - 3.0f * c1[i] + 3.0f * c0[i] - p0[i]);
}

// Notes have no value between keys; out is left as it was.
void KeyNote_Interp(float, const void*, const void*, float*) {}

void KeyLinQ16_Interp(float t, const void* k0, const void* k1, float* out) {
    Q_t a, b;
    KeyLinQ16_Decode(Key<KeyLinQ16>(k0), &a);
    KeyLinQ16_Decode(Key<KeyLinQ16>(k1), &b);
    SlerpOut(a, b, t, out);
}

void KeyLinQ8_Interp(float t, const void* k0, const void* k1, float* out) {
    Q_t a, b;
    KeyLinQ8_Decode(Key<KeyLinQ8>(k0), &a);
    KeyLinQ8_Decode(Key<KeyLinQ8>(k1), &b);
    SlerpOut(a, b, t, out);
}

void KeyLinQ14_Interp(float t, const void* k0, const void* k1, float* out) {
    Q_t a, b;
    KeyLinQ14_Decode(Key<KeyLinQ14>(k0), &a);
    KeyLinQ14_Decode(Key<KeyLinQ14>(k1), &b);
    SlerpOut(a, b, t, out);
}

// Catmull-Rom curve through the two key values. The outer neighbours are stored in the keys
// themselves, as the first key's prev and the second key's next, so no other key is read.
// Neighbours 0 and 30 around values 10 and 20 give 0.5 * (20 + 10) = 15 at t = 0.5.
void KeyCatV_Interp(float t, const void* k0, const void* k1, float* out) {
    const KeyCatV *a = Key<KeyCatV>(k0), *b = Key<KeyCatV>(k1);
    const float *p0 = &a->prev.x, *p1 = &a->value.x, *p2 = &b->value.x, *p3 = &b->next.x;
    const float t2 = t * t, t3 = t2 * t;
    for (int i = 0; i < 3; ++i)
        out[i] = 0.5f * (2.0f * p1[i] + (p2[i] - p0[i]) * t +
                         (2.0f * p0[i] - 5.0f * p1[i] + 4.0f * p2[i] - p3[i]) * t2 +
                         (-p0[i] + 3.0f * p1[i] - 3.0f * p2[i] + p3[i]) * t3);
}

void KeyCatV_InterpD(float t, const void* k0, const void* k1, float* out) {
    const KeyCatV *a = Key<KeyCatV>(k0), *b = Key<KeyCatV>(k1);
    const float *p0 = &a->prev.x, *p1 = &a->value.x, *p2 = &b->value.x, *p3 = &b->next.x;
    for (int i = 0; i < 3; ++i)
        out[i] = 0.5f * ((p2[i] - p0[i]) + 2.0f * (2.0f * p0[i] - 5.0f * p1[i] + 4.0f * p2[i] - p3[i]) * t +
                         3.0f * (-p0[i] + 3.0f * p1[i] - 3.0f * p2[i] + p3[i]) * t * t);
}

void KeyStpV_Interp(float t, const void* k0, const void* k1, float* out) {
    // Holds the first key's value until t is exactly 1; at 0.999 it is still the first.
    const V_t& v = t == 1.0f ? Key<KeyStpV>(k1)->value : Key<KeyStpV>(k0)->value;
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

namespace {

void ChordClosest(const V_t& v0, const V_t& v1, float t0, float t1, const V_t* point, float* distance,
                  float* time) {
    // Measures to the straight line between the two key values, not to the curve, so a strongly
    // bent stretch gives an approximation. The fraction f along that line is turned into a time:
    // 0.25 between times 100 and 300 gives 150.
    float f = 0.0f;
    *distance = Dist_PointSegment(&v0, &v1, point, &f);
    *time = t0 + f * (t1 - t0);
}

} // namespace

void KeyBezV_FindClosest(const V_t* point, const void* k0, const void* k1, float* distance, float* time) {
    const KeyBezV *a = Key<KeyBezV>(k0), *b = Key<KeyBezV>(k1);
    ChordClosest(a->value, b->value, a->time, b->time, point, distance, time);
}

void KeySplV_FindClosest(const V_t* point, const void* k0, const void* k1, float* distance, float* time) {
    const KeySplV *a = Key<KeySplV>(k0), *b = Key<KeySplV>(k1);
    ChordClosest(a->value, b->value, a->time, b->time, point, distance, time);
}

// Entries stand in key type order, so a new type must take the place of its number. Types 6 and 7
// have no evaluator and several types lack derivatives; a caller must test for null before
// calling. The scale types reuse the vector functions, but KEY_BEZV_SCALE offers no derivatives.
const AnimKeyInterpolators AnimKey_aInterpolators[kAnimKeyNumTypes] = {
    {KeyLinF_Interp, nullptr, nullptr},
    {KeyLinV_Interp, KeyLinV_InterpD, nullptr},
    {KeyLinQ_Interp, nullptr, nullptr},
    {KeyLinQV_Interp, nullptr, nullptr},
    {KeyBezF_Interp, nullptr, nullptr},
    {KeyBezV_Interp, KeyBezV_InterpD, KeyBezV_InterpD2},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {KeyTcbQ_Interp, nullptr, nullptr},
    {KeySplV_Interp, KeySplV_InterpD, KeySplV_InterpD2},
    {KeyNote_Interp, nullptr, nullptr},
    {KeyLinQ16_Interp, nullptr, nullptr},
    {KeyLinV_Interp, KeyLinV_InterpD, nullptr},
    {KeyBezV_Interp, nullptr, nullptr},
    {KeyLinQ8_Interp, nullptr, nullptr},
    {KeyCatV_Interp, KeyCatV_InterpD, nullptr},
    {KeyLinQ14_Interp, nullptr, nullptr},
    {KeyStpV_Interp, nullptr, nullptr},
};

// Only KEY_BEZV and KEY_SPLV have a search; the other types give null.
const AnimKeyFindClosestFn AnimKey_aFindClosest[kAnimKeyNumTypes] = {nullptr, nullptr,
                                                                     nullptr, nullptr,
                                                                     nullptr, KeyBezV_FindClosest,
                                                                     nullptr, nullptr,
                                                                     nullptr, KeySplV_FindClosest,
                                                                     nullptr, nullptr,
                                                                     nullptr, nullptr,
                                                                     nullptr, nullptr,
                                                                     nullptr, nullptr};

// Counts 32-bit words, time included: KEY_LINQ16 has one for the time and two for its four 16-bit
// values, so 3. Unlike the inline table lookups this checks the range, and an unknown type gives
// 0.
int AnimKeyType_Words(int type) {
    static constexpr int kWords[kAnimKeyNumTypes] = {2,  4, 5, 8, 4,  10, 0,  0, 10,
                                                     13, 9, 3, 4, 10, 2,  10, 2, 4};
    return type >= 0 && type < kAnimKeyNumTypes ? kWords[type] : 0;
}
