// Checks and loads the indexes the stream files carry, over bytes as they come from the disc:
// the header and hash index of a per-type stream file, the cell index of the duplicated-data file
// and its transition blocks. Each turns the block to host order in place, or reports the fault
// naming the file and returns false.
#pragma once
#include "host/os/types.h"

struct HashCompact;

// v rounded up to a multiple of the power of two `to` (stream files align their parts and reads).
inline u32 StreamRound(u32 v, u32 to) {
    return (v + to - 1) & ~(to - 1);
}

// A stream file's first indexSize bytes (header and index). Every item must lie in a file of
// fileLength bytes with room for its read rounded up to 128. *dataStart: the data section's offset.
bool StreamIndex_Load(u8* block, u32 indexSize, u32 fileLength, const char* name, u32* dataStart);

// The duplicated-data index (size bytes): fills each element's three address words.
bool DuplIndex_Load(void* index, u32 size, const char* name);

// A transition block of size bytes: its six tables, one after another.
bool DuplBlock_Load(void* block, u32 size, HashCompact** tables, const char* name);
