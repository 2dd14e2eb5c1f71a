// The component types and the container factory the archetype fuzz target registers; its seeds are
// written with the same tables.
#pragma once
#include <cstddef>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/ptr32.h"

namespace archetype_fuzz {

// Target layout for kRows, which addresses the fields by offsetof, so reordering is fine but a new
// type or size must match its row. The list and multi pointers can be null, and the fuzz target
// tests both before reading through them.
struct Params {
    f32 speed;
    u32 word;
    f32 vec[3];
    char text[32];
    Ptr32<ComponentListHeader> list;
    f32 xform[7];
    f32 box[6];
    Ptr32<u32> multi;
    u32 flags;
    f32 angle, cosv, cosHalf;
    f32 rgb[3];
    f32 rgba[4];
    u32 converted;
};

// Folds the keys into one word by setting the bit numbered by each key's low five bits. Keys 3 and
// 35 both set bit 3, so together they give 8; an empty list gives 0. The list must not be null.
inline u32 Mask(const ComponentListHeader* list) {
    u32 m = 0;
    for (u32 i = 0; i < list->count; ++i)
        m |= 1u << (list->keys[i] & 31);
    return m;
}

inline constexpr u32 K(const char* n) {
    return Cinder::Crc32(n);
}

// Each row ties a hashed name to a field type and an offset in Params. The flaga and flagb rows
// share one flags word, told apart by the values 1 and 2, while the converted row supplies Mask as
// its function.
inline const ComponentStructDescEntry kRows[] = {
    {K("speed"), CFT_FLOAT, offsetof(Params, speed), 0, nullptr, 0},
    {K("word"), CFT_WORD, offsetof(Params, word), 0, nullptr, 0},
    {K("vec"), CFT_VECTOR, offsetof(Params, vec), 0, nullptr, 0},
    {K("text"), CFT_STRING, offsetof(Params, text), 0, nullptr, 0},
    {K("list"), CFT_LIST, offsetof(Params, list), 0, nullptr, 0},
    {K("xform"), CFT_TRANSFORM, offsetof(Params, xform), 0, nullptr, 0},
    {K("box"), CFT_BOX, offsetof(Params, box), 0, nullptr, 0},
    {K("multi"), CFT_MULTILIST, offsetof(Params, multi), 0, nullptr, 8},
    {K("flaga"), CFT_FLAG, offsetof(Params, flags), 1, nullptr, 0},
    {K("flagb"), CFT_FLAG, offsetof(Params, flags), 2, nullptr, 0},
    {K("angle"), CFT_ANGLE, offsetof(Params, angle), 0, nullptr, 0},
    {K("cos"), CFT_COS, offsetof(Params, cosv), 0, nullptr, 0},
    {K("coshalf"), CFT_COS_HALF, offsetof(Params, cosHalf), 0, nullptr, 0},
    {K("rgb"), CFT_COLOR3, offsetof(Params, rgb), 0, nullptr, 0},
    {K("rgba"), CFT_COLOR4, offsetof(Params, rgba), 0, nullptr, 0},
    {K("converted"), CFT_CONVERTED, offsetof(Params, converted), 0, Mask, 0},
};
inline constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
inline const u32 kType = K("fuzzparams");

// The smallest case: a single word at offset 0, which is why Register passes a size of 4.
inline const ComponentStructDescEntry kSmallRows[] = {{K("value"), CFT_WORD, 0, 0, nullptr, 0}};
inline const u32 kSmallType = K("small");

class Factory : public ComponentContainerFactory {
  public:
    // Returns null for every request, so no container is ever built from an archetype.
    ComponentContainer* Create(const Mtx_t*, Archetype*, RomInstanceStr*, CityGridInstance*, int,
                               ComponentContainer*, int, int, int, unsigned) override {
        return nullptr;
    }
};
inline const u32 kFactory = K("fuzzfactory");

// Runs again for each input, because the fuzz target creates and destroys the archetype manager
// every time. The factory goes in only on the first call, and being static it keeps the address
// handed over valid afterwards.
inline void Register() {
    static Factory factory;
    static bool once = (ComponentContainerMgr::PreRegisterFactory(int(kFactory), &factory), true);
    (void)once;
    ArchetypeMgr::RegisterComponent(int(kType), sizeof(Params), kRows, kRowCount);
    ArchetypeMgr::RegisterComponent(int(kSmallType), 4, kSmallRows, 1);
}

} // namespace archetype_fuzz
