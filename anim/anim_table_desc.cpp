// The descriptor types of the animation tables: "animtablemgr", "charactercollision", "animtable"
// and "characterblendmask".
#include <cstddef>
#include <cstring>
#include <vector>

#include "anim/anim_descs.h"
#include "anim/anim_table.h"
#include "anim/bone_array.h"
#include "core/crc32.h"
#include "core/endian.h"
#include "core/script/desc_mgr.h"
#include "core/script/xml.h"
#include "host/os/os.h"

namespace {

// The parsing loops act on the set, mask and end ids; an element caught by the "*" entry matches
// none of them and has its contents skipped.
enum : u32 { KW_SET = 1, KW_MASK = 2, KW_END = 3 };
const XMLKeyword aAnimTableKeywords[] = {
    {KW_SET, "set"}, {KW_END, "/animtable"}, {XML_KEYWORD_ANY, "*"}, {XML_KEYWORD_END, nullptr}};
const XMLKeyword aBlendMaskKeywords[] = {
    {KW_MASK, "mask"}, {KW_END, "/characterblendmask"}, {XML_KEYWORD_ANY, "*"}, {XML_KEYWORD_END, nullptr}};

// Empty text becomes 0 without being hashed, which the fix-up reads as "no mask".
u32 Key(const char* text) {
    return text[0] ? Cinder::Crc32(text).Value() : 0;
}

// The comparison is case-sensitive and an unknown name gives 0, the "default" entry of both lists:
// "runfwd" gives 9, "RunFwd" gives 0.
int Find(const char* name, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(name, names[i]) == 0) return i;
    return 0;
}

// The position of a name is its zone number, and the 5 passed with this list below has to follow
// its length.
const char* const aZoneNames[] = {"none", "body", "head", "leg", "arm"};

int ParseBoneType(const char* text) {
    return SkelBone_StringToType(text);
}

// The record is a single 32-bit key at offset 0. AnimTableMgr reads it as a plain u32 to find the
// reference skeleton, so the key has to stay first.
const DescriptorEntry aAnimTableMgrRows[] = {
    Desc::Group("referance"),
    Desc::Int(DESC_KEY, "skeleton", 0, 0),
};

// Offsets after the array entry count from the start of a capsule, not of the whole record. Up to
// 16 capsules fit, and how many there are goes to numCapsules.
const DescriptorEntry aCharacterCollisionRows[] = {
    Desc::Array("capsule", offsetof(CharacterCollisionDesc, capsules), 16, sizeof(CharacterCollisionCapsule),
                offsetof(CharacterCollisionDesc, numCapsules)),
    Desc::Parsed("bone", offsetof(CharacterCollisionCapsule, boneType), ParseBoneType, 0),
    Desc::Names(DESC_ENUM, "zone", offsetof(CharacterCollisionCapsule, zone), aZoneNames, 5, 0),
    Desc::Ranged(Desc::Float(DESC_FLOAT, "length", offsetof(CharacterCollisionCapsule, length), 0), 0, 10,
                 0.02f),
    Desc::Ranged(Desc::Float(DESC_FLOAT, "radius", offsetof(CharacterCollisionCapsule, radius), 0), 0, 10,
                 0.02f),
    Desc::Ranged(Desc::Float(DESC_FLOAT, "offset", offsetof(CharacterCollisionCapsule, offset), 0), 0, 10,
                 0.02f),
};

// The five words from anim on are anim, maskAnim, mask, velocity and blendRate; the bytes on
// either side need no swap. The mask is still a 32-bit name key at this point. All 70 rows are
// swapped, used or not, so the row count plays no part.
void AnimTableDesc_FlipEndian(void* record) {
    auto* d = static_cast<AnimTableDesc*>(record);
    FixBE32(&d->numRows);
    for (AnimTableRow& r : d->rows)
        FixBE32Array(&r.anim, 5);
}

// Swaps the whole arrays whatever the entry count says; the name is bytes and stays as it is.
void CharacterBlendMaskDesc_FlipEndian(void* record) {
    auto* d = static_cast<CharacterBlendMaskDesc*>(record);
    FixBE32(&d->numEntries);
    for (u16& t : d->boneTypes)
        FixBE16(&t);
    FixBE32Array(d->weights, kBlendMaskMaxEntries);
}

} // namespace

// Fills the record from "set" elements and returns the hash of the table's name as its key. Masks
// are stored as name keys, which AnimTableDesc_Fixup later turns into pointers.
int AnimTableDesc_ParseXML(XML* xml, void* record) {
    auto* d = static_cast<AnimTableDesc*>(record);
    *d = AnimTableDesc{};
    char name[XML_VALUE_SIZE];
    XML_Tag1z(xml, "name", name, true);
    const u32 nameKey = Cinder::Crc32(name).Value();
    // No more tags opened than closed means the element has no body, so the table stays empty but
    // still has its key.
    if (xml->opened <= xml->closed) return int(nameKey);
    // These live outside the loop on purpose: a set that omits move or mood inherits it from the
    // set before. After a set for "runfwd" in "afraid", one giving just an animation adds a second
    // choice for move 9 in mood 2.
    int move = 0, mood = 0;
    for (;;) {
        XML_GetRow(xml, aAnimTableKeywords);
        if (xml->atEnd || xml->id == KW_END) break;
        if (xml->id == KW_SET) {
            char text[XML_VALUE_SIZE], anim[XML_VALUE_SIZE], maskAnim[XML_VALUE_SIZE], mask[XML_VALUE_SIZE];
            if (XML_Tag1z(xml, "move", text, true))
                move = Find(text, AnimTable::mazMoves, kAnimTableNumMoves);
            if (XML_Tag1z(xml, "mood", text, true))
                mood = Find(text, AnimTable::mazMoods, kAnimTableNumMoods);
            XML_Tag1z(xml, "anim", anim, true);
            XML_Tag1z(xml, "maskanim", maskAnim, true);
            XML_Tag1z(xml, "mask", mask, true);
            float velocity = 0, blendTime = 0;
            const bool hasVelocity = XML_Tag1f(xml, "velocity", &velocity);
            XML_Tag1f(xml, "blendtime", &blendTime);
            int rekick = 0, aiming = 0;
            XML_Tag1b(xml, "randomrekick", &rekick);
            XML_Tag1b(xml, "maskaiming", &aiming);
            // A set without an animation adds no row, yet its move and mood still carry over to
            // the next. Sets past the 70th row are dropped without a report.
            if (anim[0] && d->numRows < u32(kAnimTableMaxRows)) {
                AnimTableRow& r = d->rows[d->numRows++];
                r.move = u8(move);
                r.mood = u8(mood);
                r.anim = Key(anim);
                r.maskAnim = Key(maskAnim);
                r.mask.setRaw(Key(mask));
                // A missing velocity means 1, while a written 0 stays 0.
                r.velocity = hasVelocity ? velocity : 1.0f;
                // The time is in thirtieths of a second and the rate is per second: a blendtime of
                // 6 gives 5, a full blend in 0.2 s. Zero is kept as rate 0 instead of dividing by
                // it.
                r.blendRate = blendTime != 0.0f ? 30.0f / blendTime : 0.0f;
                r.randomRekick = u8(rekick);
                r.maskAiming = u8(aiming);
            }
        }
        // An element still open here has its contents skipped, so nested tags are not taken for
        // further sets.
        if (xml->opened > xml->closed) XML_SkipSection(xml);
    }
    return int(nameKey);
}

// Replaces the mask keys by record pointers. It has to run before an AnimTable is built from the
// record, since the constructor copies those pointers, and it expects keys, so it must not run
// twice on one record.
void AnimTableDesc_Fixup(void* record) {
    auto* d = static_cast<AnimTableDesc*>(record);
    static const int kMaskType = int(Cinder::Crc32("characterblendmask").Value());
    for (u32 r = 0; r < d->numRows && r < u32(kAnimTableMaxRows); ++r) {
        const u32 key = d->rows[r].mask.raw();
        if (key) d->rows[r].mask = static_cast<CharacterBlendMaskDesc*>(DescMgr::FindID(int(key), kMaskType));
    }
}

namespace {
// Animation tables that stay while a blend mask their rows name goes (it lay in another file) forget
// the mask: their rows play without it.
struct MaskForgetter final : DescMgr::Holder {
    // Clears the masks in the raw records, whereas built AnimTables get copies through KeepMasks.
    // Tables that are themselves going are passed over.
    void DescsGoing() override {
        static const int kType = int(Cinder::Crc32("animtable").Value());
        std::vector<void*> tables(size_t(DescMgr::CountByType(kType)));
        // Shrinks the list to the number of records really found, so the loop meets no unfilled
        // slot.
        tables.resize(size_t(DescMgr::FindAllByType(kType, tables.data(), int(tables.size()))));
        for (void* t : tables) {
            auto* d = static_cast<AnimTableDesc*>(t);
            if (DescMgr::IsGoing(d)) continue;
            for (u32 r = 0; r < d->numRows && r < u32(kAnimTableMaxRows); ++r)
                if (DescMgr::IsGoing(d->rows[r].mask.get())) d->rows[r].mask = nullptr;
        }
    }
} sMaskForgetter;
} // namespace

// Reads pairs of bone and value into two parallel arrays. The stored name is cut at 63 characters,
// but the returned key is hashed from the uncut name, so long names that differ late still get
// different keys.
int CharacterBlendMaskDesc_XML(XML* xml, void* record) {
    auto* d = static_cast<CharacterBlendMaskDesc*>(record);
    std::memset(d, 0, sizeof *d);
    char name[XML_VALUE_SIZE];
    XML_Tag1z(xml, "name", name, true);
    const size_t length = strnlen(name, sizeof d->name - 1); // longer names are cut
    std::memcpy(d->name, name, length);
    d->name[length] = 0;
    const u32 nameKey = Cinder::Crc32(name).Value();
    if (xml->opened <= xml->closed) return int(nameKey);
    for (;;) {
        XML_GetRow(xml, aBlendMaskKeywords);
        if (xml->atEnd || xml->id == KW_END) break;
        if (xml->id == KW_MASK) {
            char bone[XML_VALUE_SIZE];
            float value = 0;
            if (XML_Tag1z(xml, "bone", bone, true) && XML_Tag1f(xml, "value", &value) &&
                d->numEntries < u32(kBlendMaskMaxEntries)) {
                const int type = SkelBone_StringToType(bone);
                // Written as a negated range test so that a value that is not a number is reported
                // too.
                if (type >= 0 && !(value >= 0.0f && value <= 1.0f))
                    OSReport("CharacterBlendMask: \"%s\" gives bone \"%s\" the value %g, outside 0 to 1; "
                             "%g is used\n",
                             d->name, bone, double(value), value > 1.0f ? 1.0 : 0.0);
                if (type >= 0) {
                    d->boneTypes[d->numEntries] = u16(type);
                    // The value is stored as read; AnimTableMgr::GetMask does the limiting, so 1.5
                    // is kept here and acts as 1. The count rises after both arrays are written,
                    // keeping them in step.
                    d->weights[d->numEntries++] = value;
                }
            }
        }
        if (xml->opened > xml->closed) XML_SkipSection(xml);
    }
    return int(nameKey);
}

// The first two types are described by row lists, whose lengths 2 and 6 must match the arrays
// above; the other two bring their own parser and byte-swapper. Just the animation tables need a
// fix-up, because their rows refer to other records.
void AnimTableDesc_Register() {
    DescMgr::RegisterType(int(Cinder::Crc32("animtablemgr").Value()), "animtablemgr", nullptr, nullptr, 4,
                          aAnimTableMgrRows, 2, nullptr);
    DescMgr::RegisterType(int(Cinder::Crc32("charactercollision").Value()), "charactercollision", nullptr,
                          nullptr, int(sizeof(CharacterCollisionDesc)), aCharacterCollisionRows, 6, nullptr);
    DescMgr::RegisterType(int(Cinder::Crc32("animtable").Value()), "animtable", AnimTableDesc_ParseXML,
                          AnimTableDesc_Fixup, int(sizeof(AnimTableDesc)), nullptr, 0,
                          AnimTableDesc_FlipEndian);
    DescMgr::RegisterType(int(Cinder::Crc32("characterblendmask").Value()), "characterblendmask",
                          CharacterBlendMaskDesc_XML, nullptr, int(sizeof(CharacterBlendMaskDesc)), nullptr,
                          0, CharacterBlendMaskDesc_FlipEndian);
}
