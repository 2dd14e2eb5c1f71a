// A parameter block with a field of every type, its rows, and a converter, for the component tests.
#pragma once
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/components/component_struct.h"
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/ptr32.h"

namespace test_params {

// kRows reaches these fields by offsetof, so their order is free, but each field must have the
// size its row's type writes: CFT_STRING keeps 31 characters and a terminator in text,
// CFT_TRANSFORM fills seven floats.
struct Params {
    f32 speed;
    u32 word;
    V_t vec;
    char text[32];
    Ptr32<ComponentListHeader> list;
    f32 xform[7];
    f32 box[6];
    Ptr32<u32> multi; // two lists: a float and a key per item
    // Shared by two flag rows with masks 0x1 and 0x4; bits outside the masks are kept.
    u32 flags;
    f32 angle;
    f32 cosv;
    f32 cosHalf;
    f32 rgb[3];
    f32 rgba[4];
    u32 converted;
    Ptr32<ComponentListHeader> list2;
};

// Sets bit (key mod 32) for each key.
inline u32 MaskOfKeys(const ComponentListHeader* list) {
    // Keys 3, 33 and 5 give bits 3, 1 and 5, so 0x2A. The remainder keeps the shift below the
    // width of u32, and keys 32 apart share a bit.
    u32 m = 0;
    for (u32 i = 0; i < list->count; ++i)
        m |= 1u << (list->keys[i] % 32);
    return m;
}

inline u32 K(const char* name) {
    return Cinder::Crc32(name).Value();
}

// Gives the mask MaskOfKeys makes, but from names, for comparing with a converted field.
inline u32 MaskOfKeysOf(std::initializer_list<const char*> names) {
    u32 m = 0;
    for (const char* n : names)
        m |= 1u << (K(n) % 32);
    return m;
}

// After key, type and offset come a flag's mask, the converter of a CFT_CONVERTED row and a
// multilist's item size, here 8 bytes for a float and a key.
inline const ComponentStructDescEntry kRows[] = {
    {K("speed"), CFT_FLOAT, offsetof(Params, speed), 0, nullptr, 0},
    {K("word"), CFT_WORD, offsetof(Params, word), 0, nullptr, 0},
    {K("vec"), CFT_VECTOR, offsetof(Params, vec), 0, nullptr, 0},
    {K("text"), CFT_STRING, offsetof(Params, text), 0, nullptr, 0},
    {K("list"), CFT_LIST, offsetof(Params, list), 0, nullptr, 0},
    {K("xform"), CFT_TRANSFORM, offsetof(Params, xform), 0, nullptr, 0},
    {K("box"), CFT_BOX, offsetof(Params, box), 0, nullptr, 0},
    {K("multi"), CFT_MULTILIST, offsetof(Params, multi), 0, nullptr, 8},
    {K("flaga"), CFT_FLAG, offsetof(Params, flags), 0x1, nullptr, 0},
    {K("flagc"), CFT_FLAG, offsetof(Params, flags), 0x4, nullptr, 0},
    {K("angle"), CFT_ANGLE, offsetof(Params, angle), 0, nullptr, 0},
    {K("cos"), CFT_COS, offsetof(Params, cosv), 0, nullptr, 0},
    {K("coshalf"), CFT_COS_HALF, offsetof(Params, cosHalf), 0, nullptr, 0},
    {K("rgb"), CFT_COLOR3, offsetof(Params, rgb), 0, nullptr, 0},
    {K("rgba"), CFT_COLOR4, offsetof(Params, rgba), 0, nullptr, 0},
    {K("converted"), CFT_CONVERTED, offsetof(Params, converted), 0, MaskOfKeys, 0},
    {K("list2"), CFT_LIST, offsetof(Params, list2), 0, nullptr, 0},
};
inline constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
inline const u32 kType = Cinder::Crc32("testparams");

// A float's bit pattern.
inline u32 Bits(float f) {
    // Copied as bytes because reading a float through a u32 pointer breaks the aliasing rules. 0.5
    // gives 0x3F000000.
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

} // namespace test_params
