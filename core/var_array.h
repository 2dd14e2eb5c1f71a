// Read-only arrays of variable-size elements inside loaded blocks, found by index or by name key
// through the hash index the block carries.
//
// Block layout (big-endian on disc, 32-bit words):
//   0  magic ("vaps" for the outer array of a data set; not checked otherwise)
//   4  not read
//   8  element count
//  12  alignment code of the element data (1 << code bytes)
//  16  size word (kept, not used)
//  20  type (a data set's typed arrays: their slot)
//  24  conversion id
//  28  bytes of the header and the index together (what a stream file's reader loads first)
//  32  HashCompact index of the 12-byte VarHeaders
//  A   element data: 32 + the index's size, rounded up to the alignment
//
// A block is turned to host order once, in place, when its record is made: the header words from 8
// on, the index and the VarHeaders. The magic keeps its bytes. Element payloads are left to the
// readers of their type.
#pragma once
#include "core/endian.h"
#include "core/hash_compact.h"
#include "core/heap.h"
#include "host/os/types.h"

struct VarArrayHdr {
    char magic[4];
    u32 unused;
    u32 count;
    u32 align;
    u32 sizeWord;
    u32 type;
    u32 convertionId;
    u32 headerIndexSize;
};
static_assert(sizeof(VarArrayHdr) == 32, "the array header is 32 bytes");

// An element's entry in the index. Size word: low 24 bits the element's total size in bytes, top
// byte the size of its own header in units of 1 << VarHeader_GetHeaderQuantization() bytes.
struct VarHeader {
    u32 key;
    u32 size;
    u32 offset; // from the data base
};
static_assert(sizeof(VarHeader) == 12, "a VarHeader is 12 bytes");

constexpr u32 VARARRAY_READONLY = 1;  // over loaded data
constexpr u32 VARARRAY_OWNSBLOCK = 2; // deleting the array frees the block
constexpr u32 VARARRAY_HASHED = 4;    // indexed by a HashCompact

// Largest alignment code a block may give its data (4 KB). The data base is found from the block's
// address, so a block must lie on a multiple of its own alignment: one that does not is refused.
constexpr u32 kVarArrayMaxAlign = 12;

struct VarArray {
    u32 type;
    u32 flags;
    u32 count;
    u32 sizeWord;
    Align_t align;
    HashCompact* index;
    u8* data; // the data base
    void* block;
    u32 blockSize; // bytes of the block that were checked
};

u32 VarHeader_GetTotalSize_Static(u32 sizeWord);
u32 VarHeader_GetHeaderSize_Static(u32 sizeWord);
inline u32 VarHeader_GetTotalSize(const VarHeader* h) {
    return VarHeader_GetTotalSize_Static(h->size);
}
inline u32 VarHeader_GetHeaderSize(const VarHeader* h) {
    return VarHeader_GetHeaderSize_Static(h->size);
}
constexpr u32 VarHeader_GetHeaderQuantization() {
    return 5;
}

// Checks a block of blockSize bytes in the given byte order (header, index, every VarHeader's data
// inside the block, no two elements sharing bytes), then turns its header words, index and
// VarHeaders to the other order in place. A bad block is left untouched, reported naming `name`,
// and false returned. Converting twice restores the original bytes.
bool VarArray_Convert(void* block, u32 blockSize, ByteOrder from, const char* name);

// Makes the record (from the current heap) for a loaded block of blockSize bytes, turning a
// disc-order block to host order first (a host-order block is only checked). Flags 1 | 4, plus 2 when
// ownsBlock. Null for a bad block (reported; the block stays the caller's) or when the record cannot be
// allocated.
VarArray* VarArray_NewROM(void* block, int ownsBlock, u32 blockSize, const char* name,
                          ByteOrder order = ByteOrder::Disc);
// The record over a block already checked and in host order: filled in place, or made.
void VarArray_InitChecked(VarArray* va, void* block, int ownsBlock, u32 blockSize);
VarArray* VarArray_NewChecked(void* block, int ownsBlock, u32 blockSize);
// Frees the block when the record owns it, then clears the record.
void VarArray_Flush(VarArray* va);
void VarArray_Delete(VarArray* va);

u32 VarArray_NumElements(const VarArray* va);
// Element i's data, or null for an index out of range; fills each out-value that is not null.
void* VarArray_Element_Impl(const VarArray* va, int i, unsigned long* key, unsigned long* size,
                            unsigned long* headerSize);
// The VarHeader of element i, or null.
VarHeader* VarArray_Header(const VarArray* va, int i);
// The data of an element with the key, or null.
void* VarArray_Find_Impl(const VarArray* va, unsigned long key, unsigned long* size,
                         unsigned long* headerSize);
// The first element at or after *index with the key, scanning in index order; *index becomes its
// index + 1, or the element count when none is found.
void* VarArray_FindNext_Impl(const VarArray* va, int* index, unsigned long key, unsigned long* size,
                             unsigned long* headerSize);
// Up to max elements with the key (index order), their indices when indices is not null.
int VarArray_FindAll(const VarArray* va, unsigned long key, int max, void** out, unsigned* indices);

typedef int (*VarArrayCallFn)(void* data, unsigned long key, unsigned long size, void* user);
// Calls fn for every element in index order, stopping after the first call that returns 0; returns
// the last result (0 when there are no elements).
int VarArray_Call(const VarArray* va, VarArrayCallFn fn, void* user);

// The conversion id of a block in host order.
u32 VarArray_ConvertionID(const void* block);
