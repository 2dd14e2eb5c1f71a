// Animation keys: the records of the 18 key types and the functions that evaluate the stretch
// between two neighbouring keys, dispatched through tables indexed by key type. Records are in
// host order (a track's fix-up converts them once).
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

typedef u8 AnimKeyType_t;

enum : AnimKeyType_t {
    KEY_LINF = 0,
    KEY_LINV = 1,
    KEY_LINQ = 2,
    KEY_LINQV = 3,
    KEY_BEZF = 4,
    KEY_BEZV = 5,
    KEY_SPLV = 9,
    KEY_TCBQ = 8,
    KEY_NOTE = 10,
    KEY_LINQ16 = 11,
    KEY_LINV_SCALE = 12,
    KEY_BEZV_SCALE = 13,
    KEY_LINQ8 = 14,
    KEY_CATV = 15,
    KEY_LINQ14 = 16,
    KEY_STPV = 17,
    kAnimKeyNumTypes = 18
};

struct KeyLinF {
    f32 time, value;
};
struct KeyLinV {
    f32 time;
    V_t value;
};
struct KeyLinQ {
    f32 time;
    Q_t rot;
};
struct KeyLinQV {
    f32 time;
    Q_t rot;
    V_t vec;
};
struct KeyBezF {
    f32 time, in, out, value;
};
struct KeyBezV {
    f32 time;
    V_t in, out, value;
};
struct KeyTcbQ {
    f32 time;
    u32 unused[5];
    Q_t rot;
};
struct KeySplV {
    f32 time;
    V_t value, inCtrl, outCtrl, normal;
};
struct KeyNote {
    f32 time;
    f32 rumbleB, rumbleA; // the handler passes rumbleA first
    f32 timeScale;
    u32 flags;                               // 4: queue a delayed script call
    u32 sound, archetype, function, message; // name keys, 0 for none
};
struct KeyLinQ16 {
    f32 time;
    s16 x, y, z, w;
};
struct KeyLinQ8 {
    f32 time;
    s8 x, y, z, w;
};
// No float time: the last byte counts steps of 160 ticks. The low two bits of x, y and z carry
// bits 7-2 of w.
struct KeyLinQ14 {
    s16 x, y, z;
    u8 wHigh;
    u8 step;
};
struct KeyCatV {
    f32 time;
    V_t value, prev, next;
};
struct KeyStpV {
    f32 time;
    V_t value;
};

static_assert(sizeof(KeyLinF) == 8 && sizeof(KeyLinV) == 16 && sizeof(KeyLinQ) == 20);
static_assert(sizeof(KeyLinQV) == 32 && sizeof(KeyBezF) == 16 && sizeof(KeyBezV) == 40);
static_assert(sizeof(KeyTcbQ) == 40 && sizeof(KeySplV) == 52 && sizeof(KeyNote) == 36);
static_assert(sizeof(KeyLinQ16) == 12 && sizeof(KeyLinQ8) == 8 && sizeof(KeyLinQ14) == 8);
static_assert(sizeof(KeyCatV) == 40 && sizeof(KeyStpV) == 16);

constexpr u32 kKeyNoteDelayedCall = 4;
constexpr f32 kKeyQ14Step = 160.0f;

typedef void (*AnimKeyInterpFn)(float t, const void* k0, const void* k1, float* out);
typedef void (*AnimKeyFindClosestFn)(const V_t* point, const void* k0, const void* k1, float* distance,
                                     float* time);

struct AnimKeyInterpolators {
    AnimKeyInterpFn interp, interpD, interpD2;
};

extern const AnimKeyInterpolators AnimKey_aInterpolators[kAnimKeyNumTypes];
extern const AnimKeyFindClosestFn AnimKey_aFindClosest[kAnimKeyNumTypes];

// Table entries; the type is not checked against 18.
inline AnimKeyInterpFn AnimKeyType_Interpolator(int type) {
    return AnimKey_aInterpolators[type].interp;
}
inline AnimKeyInterpFn AnimKeyType_InterpolatorD(int type) {
    return AnimKey_aInterpolators[type].interpD;
}
inline AnimKeyInterpFn AnimKeyType_InterpolatorD2(int type) {
    return AnimKey_aInterpolators[type].interpD2;
}
inline AnimKeyFindClosestFn AnimKeyType_FindClosest(int type) {
    return AnimKey_aFindClosest[type];
}

// Words of a record that the evaluator reads (0 for types without a record), and whether a record's
// words are all 32-bit (the packed quaternions are not).
int AnimKeyType_Words(int type);

// Decoded packed rotations.
void KeyLinQ16_Decode(const KeyLinQ16* k, Q_t* q);
void KeyLinQ8_Decode(const KeyLinQ8* k, Q_t* q);
void KeyLinQ14_Decode(const KeyLinQ14* k, Q_t* q);

void KeyLinF_Interp(float t, const void* k0, const void* k1, float* out);
void KeyLinV_Interp(float t, const void* k0, const void* k1, float* out);
void KeyLinV_InterpD(float t, const void* k0, const void* k1, float* out);
void KeyLinQ_Interp(float t, const void* k0, const void* k1, float* out);
void KeyLinQV_Interp(float t, const void* k0, const void* k1, float* out);
void KeyBezF_Interp(float t, const void* k0, const void* k1, float* out);
void KeyBezV_Interp(float t, const void* k0, const void* k1, float* out);
void KeyBezV_InterpD(float t, const void* k0, const void* k1, float* out);
void KeyBezV_InterpD2(float t, const void* k0, const void* k1, float* out);
void KeyTcbQ_Interp(float t, const void* k0, const void* k1, float* out);
void KeySplV_Interp(float t, const void* k0, const void* k1, float* out);
void KeySplV_InterpD(float t, const void* k0, const void* k1, float* out);
void KeySplV_InterpD2(float t, const void* k0, const void* k1, float* out);
void KeyNote_Interp(float t, const void* k0, const void* k1, float* out);
void KeyLinQ16_Interp(float t, const void* k0, const void* k1, float* out);
void KeyLinQ8_Interp(float t, const void* k0, const void* k1, float* out);
void KeyCatV_Interp(float t, const void* k0, const void* k1, float* out);
void KeyCatV_InterpD(float t, const void* k0, const void* k1, float* out);
void KeyLinQ14_Interp(float t, const void* k0, const void* k1, float* out);
void KeyStpV_Interp(float t, const void* k0, const void* k1, float* out);
void KeyBezV_FindClosest(const V_t* point, const void* k0, const void* k1, float* distance, float* time);
void KeySplV_FindClosest(const V_t* point, const void* k0, const void* k1, float* distance, float* time);
