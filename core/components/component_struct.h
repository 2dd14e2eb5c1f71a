// Component parameter blocks: the description rows of a type's block and the chains of tagged
// parameter records (ComponentHeader) that placed instances carry to override a block field by field.
#pragma once
#include "host/os/types.h"

// Field types of ComponentStructDescEntry rows.
enum ComponentFieldType : u32 {
    CFT_FLOAT = 1,      // float
    CFT_WORD = 2,       // integer, boolean, key, texture key or packed colour 0xAABBGGRR
    CFT_VECTOR = 3,     // three floats
    CFT_SPARE = 4,      // 32-bit
    CFT_STRING = 5,     // zero-terminated text in the block
    CFT_LIST = 6,       // address of a ComponentListHeader
    CFT_TRANSFORM = 7,  // position x, y, z, rotation x, y, z, w
    CFT_BOX = 8,        // minimum x, y, z, maximum x, y, z
    CFT_MULTILIST = 9,  // address of a multilist block
    CFT_FLAG = 10,      // the row's mask bits of a word
    CFT_ANGLE = 11,     // radians; degrees in records
    CFT_COS = 12,       // cosine of an angle given in degrees
    CFT_COS_HALF = 13,  // cosine of half an angle given in degrees
    CFT_COLOR3 = 14,    // r, g, b floats from a packed colour
    CFT_COLOR4 = 15,    // r, g, b, a floats from a packed colour
    CFT_CONVERTED = 16, // 32-bit result of the row's converter over a list
};

// Longest text of a string field, terminator included (the XML reader's "string32").
constexpr u32 kComponentStringSize = 32;

struct ComponentListHeader {
    u32 count;
    u32 keys[1]; // count keys
};

typedef u32 (*ComponentListConverter)(const ComponentListHeader* list);

// One field of a parameter block.
struct ComponentStructDescEntry {
    u32 key;                          // Cinder::Crc32 of the field's name
    u32 type;                         // ComponentFieldType
    u32 offset;                       // in the block
    u32 mask;                         // CFT_FLAG: the bits the field sets
    ComponentListConverter converter; // CFT_CONVERTED
    u32 itemSize;                     // CFT_MULTILIST: bytes of one item
};

// One record of a component chain (disc format; after loading, the header and the words of the data
// are in host order).
struct ComponentHeader {
    u32 key;  // kind 0: the component's name key; else the field's name key
    u8 kind;  // 0 opens a component; any other value: a parameter of the component opened last
    u8 flags; // kComponentHeaderLast
    u16 size; // bytes of the record, header included
};
static_assert(sizeof(ComponentHeader) == 8, "a component record header is 8 bytes");

constexpr u8 kComponentHeaderLast = 0x80;

inline const void* ComponentHeader_Data(const ComponentHeader* h) {
    return reinterpret_cast<const char*>(h) + sizeof(ComponentHeader);
}
inline const ComponentHeader* ComponentHeader_Next(const ComponentHeader* h) {
    if (h->flags & kComponentHeaderLast) return nullptr;
    return reinterpret_cast<const ComponentHeader*>(reinterpret_cast<const char*>(h) + h->size);
}

// Bytes a record of the field type needs after its header (lists: their count word; strings: none).
u32 ComponentField_RecordBytes(u32 type);
// Floats the field's value holds, in a record and in the block alike (0: none, or colours, which are
// made from bytes).
u32 ComponentField_Floats(u32 type);
// Bytes the field takes in the block (strings: room for the longest text).
u32 ComponentField_BlockBytes(u32 type);
// Whether every row's field lies inside a block of `size` bytes.
bool ComponentStruct_RowsFit(const ComponentStructDescEntry* rows, int rowCount, int size);

// Applies the parameter records from `first` to the block, up to the next component record or the
// last record. Records whose key matches no row, or that are too short for their field's value, are
// skipped. name, containerName and fromArchetype are carried for reports only.
void Component_InitStruct(void* block, const ComponentHeader* first, unsigned rowCount,
                          const ComponentStructDescEntry* rows, int name, int containerName,
                          int fromArchetype);

// Checks a chain of records in disc order that fills `bytes` bytes and turns it to host order in
// place: each header, each component record's type id, and the words of each parameter record's
// value (the text of string fields stays as it is; field types come from the component types
// registered with the archetype manager). A chain whose records are shorter than a header, run past
// the bytes, or do not end with a last record, is refused with a report naming `what`.
bool ComponentHeader_FixChain(void* chain, u32 bytes, const char* what);

// A number of a parameter block that is not finite is refused: reported as "`type`: `what` of
// `containerName` is not a number; `fallback` is used" and replaced. Returns whether it was finite.
bool CheckFinite(f32* v, float fallback, const char* type, const char* what, int containerName);
