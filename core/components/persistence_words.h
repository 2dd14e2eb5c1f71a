// The words of saved component records: big-endian 32-bit, whichever component writes them.
#pragma once
#include "core/endian.h"
#include "host/os/types.h"

inline void* SaveWord(void* cursor, u32 v) {
    WriteBE32(cursor, v);
    return static_cast<u8*>(cursor) + 4;
}
inline void* SaveFloat(void* cursor, float f) {
    WriteBEF32(cursor, f);
    return static_cast<u8*>(cursor) + 4;
}
inline u32 LoadWord(void*& cursor) {
    const u32 v = ReadBE32(cursor);
    cursor = static_cast<u8*>(cursor) + 4;
    return v;
}
