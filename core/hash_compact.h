// The read-only hash index laid out inside loaded data: a 32-byte header, a bucket table holding
// each bucket's first element index, then the elements grouped by bucket in bucket order. The
// first 32-bit word of every element is its key; a key's bucket is key modulo the bucket count.
//
// On disc every word is big-endian. HashCompact_Convert turns a block to host order once, in place,
// after checking it against the bytes that hold it; the lookups work on host-order blocks.
#pragma once
#include "core/endian.h"
#include "host/os/types.h"

struct HashCompact {
    u32 bucketCount;
    u32 elementCount;
    u32 bucketTableOffset; // from the start of this header
    u32 elementsOffset;    // from the start of this header
    u32 elementSize;       // bytes per element
    u32 unused[3];
    // the bucket table, then the elements
};
static_assert(sizeof(HashCompact) == 32, "the index header is 32 bytes");

// Checks a block of blockSize bytes that is in the given byte order, then swaps in place its header,
// its bucket table and the first wordsPerElement 32-bit words (at least the key) of every element.
// A block whose counts or offsets do not fit blockSize, whose bucket table is not ascending, or
// whose elements are too small is left untouched: the fault is reported naming `name`, and false
// returned. Converting twice restores the original bytes.
bool HashCompact_Convert(void* block, u32 blockSize, ByteOrder from, u32 wordsPerElement, const char* name);
// The checks of HashCompact_Convert over a host-order block.
bool HashCompact_Validate(const HashCompact* hc, u32 blockSize, const char* name);

u32 HashCompact_Size(const HashCompact* hc);        // bucket count
u32 HashCompact_NumElements(const HashCompact* hc); // element count
// 32 + 4 x bucket count + element count x element size.
u32 HashCompact_Sizeof(const HashCompact* hc);
// Address of element i, or null when i is out of range.
void* HashCompact_Element(const HashCompact* hc, u32 i);
// The first element of the key's bucket whose key matches, or null.
void* HashCompact_Find(const HashCompact* hc, u32 key);
// Up to max matching elements of the key's bucket, in index order, and their indices when indices
// is not null; returns how many were found.
int HashCompact_FindAll(const HashCompact* hc, u32 key, int max, void** out, u32* indices);
// Frees an index that was allocated on its own (never one inside loaded data).
void HashCompact_Delete(HashCompact* hc);
