// The descriptor types the ".ddf" fuzz target registers; its seeds are written with the same tables.
#pragma once
#include <cstddef>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"

namespace ddf_fuzz {

// Element of both entries and picked in Record, so a change here alters the stride of both arrays.
struct Entry {
    f32 weight;
    s32 id;
    f32 tint[4];
};

struct Record {
    f32 speed;
    s32 count;
    f32 angle, cone, halfCone;
    f32 pos[3];
    s32 on;
    u32 key;
    char label[12];
    s32 mode, bits, parsed;
    u32 lods[2];
    Entry entries[3];
    s32 entryCount;
    Entry picked[2];
};

// Serves both the enum row and the bits row, each of which passes its length as a literal 3.
inline const char* const kModes[] = {"off", "slow", "fast"};
inline const char* const kSides[] = {"left", "right"};

// Polynomial hash in base 31 over a terminated string. "ab" gives 97 * 31 + 98 = 3105, and empty
// text gives 0. The sum is unsigned so that long text wraps instead of overflowing a signed int.
inline int Parse(const char* text) {
    unsigned n = 0;
    for (; *text; ++text)
        n = n * 31 + unsigned(*text);
    return int(n);
}

// Row order matters: the rows after "entry" and after "side" use offsets within Entry, not Record.
// With a 24-byte Entry and tint at 8, the second entry's tint lies 32 bytes into entries. The two
// groups give weight different defaults, 1 and 2.
inline const DescriptorEntry kRows[] = {
    Desc::Group("settings"),
    Desc::Float(DESC_FLOAT, "speed", offsetof(Record, speed), 1.5f),
    Desc::Int(DESC_INT, "count", offsetof(Record, count), 3),
    Desc::Float(DESC_ANGLE, "angle", offsetof(Record, angle), 0.5f),
    Desc::Float(DESC_COS, "cone", offsetof(Record, cone), 45),
    Desc::Float(DESC_COS_HALF, "halfcone", offsetof(Record, halfCone), 45),
    Desc::Vector("pos", offsetof(Record, pos), 1, 2, 3),
    Desc::Int(DESC_BOOL, "on", offsetof(Record, on), 1),
    Desc::Int(DESC_KEY, "key", offsetof(Record, key), 0),
    Desc::Text("label", offsetof(Record, label), 12),
    Desc::Names(DESC_ENUM, "mode", offsetof(Record, mode), kModes, 3, 0),
    Desc::Names(DESC_BITS, "bits", offsetof(Record, bits), kModes, 3, 0),
    Desc::Parsed("parsed", offsetof(Record, parsed), Parse, 0),
    Desc::LodKeys("lods", offsetof(Record, lods), 2),
    Desc::Array("entry", offsetof(Record, entries), 3, sizeof(Entry), offsetof(Record, entryCount)),
    Desc::Float(DESC_FLOAT, "weight", offsetof(Entry, weight), 1),
    Desc::Int(DESC_INT, "id", offsetof(Entry, id), -1),
    Desc::Color("tint", offsetof(Entry, tint), 0xFF102030),
    Desc::Selected("side", offsetof(Record, picked), sizeof(Entry), "which", kSides, 2),
    Desc::Float(DESC_FLOAT, "weight", offsetof(Entry, weight), 2),
    Desc::Color("tint", offsetof(Entry, tint), 0x80FFFFFF),
};
// Counts every row, including the group, array and selector rows and the ones nested under them,
// so it exceeds the number of Record's fields.
inline constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
inline const u32 kType = Cinder::Crc32("fuzzdesc");

struct Small {
    s32 value;
    u16 half;
    u16 pad;
};
inline const u32 kSmallType = Cinder::Crc32("smalldesc");
// A type with its own byte-order hook and no rows.
inline void SwapSmall(void* p) {
    // Each field is reversed at its own width: 0x11223344 becomes 0x44332211, and 0x1122 becomes
    // 0x2211. Applying it twice restores the bytes; pad is left as it is.
    Small* s = static_cast<Small*>(p);
    s->value = s32(__builtin_bswap32(u32(s->value)));
    s->half = __builtin_bswap16(s->half);
}

// The fuzz target calls this once, straight after DescMgr::Create. Record is described by rows and
// passes no swap hook, while Small passes a hook and no rows, so both ways of describing a type
// are exercised.
inline void Register() {
    DescMgr::RegisterType(int(kType), "fuzzdesc", nullptr, nullptr, sizeof(Record), kRows, kRowCount,
                          nullptr);
    DescMgr::RegisterType(int(kSmallType), "smalldesc", nullptr, nullptr, sizeof(Small), nullptr, 0,
                          SwapSmall);
}

} // namespace ddf_fuzz
