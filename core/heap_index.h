// The free-block index of a heap: finds the blocks that the walks along the free list find, without
// the walks. It changes no choice: best fit, lowest fit and the place of a freed block come out as the
// walks give them, and so does the rover.
//
// It lives in the heap's free space (poisoned in sanitizer builds):
// - A node at the start of each free block's data. Word 0 names the free block before it in the list
//   that has data, around the heap. In blocks of 16 data bytes and more, words 1-2 link the block into
//   the list of its size class. Blocks of 0 data bytes ("empty") have no node.
// - The record HeapIndex, in the data of one large free block behind its node: the class lists' heads,
//   a bit per non-empty class, counts of the 8-byte and the empty blocks, and the highest block with
//   data. Whatever an allocation is about to cover, the record moves out first; when no block can take
//   it the heap drops its index and walks its list again, until a free makes room.
//
// Invariant: every free block of 16 data bytes and more is in the list of its class and every 8-byte
// block is counted by the alignment of its data; every block with data names the one with data before
// it (the highest for the lowest, itself when alone); `highest` is the highest block with data. Walks
// along the list only step over empty blocks.
//
// No search costs much more than the walk it replaces, and most take a few steps:
// - Best fit: for 8-byte requests, a walk from the rover to the first 8-byte block that fits, when the
//   counts say one does; otherwise the first non-empty classes from the request's own (one class per
//   size up to 256 bytes, eight per power of two above), their blocks compared by size and by distance
//   from the rover.
// - A freed block's place: the first free block behind it, found by stepping through the headers of
//   the allocated blocks in between (at most kPlaceSteps of them), names the block before it. Past that
//   many the list is walked from the rover, as without the index.
// - A block's predecessor in the list: the block it names, then over the empty blocks between, if the
//   heap has any.
#pragma once
#include <cstdint>

#include "core/heap_internal.h"

constexpr u32 kIndexNodeBytes = 16; // the node's three words, rounded to keep the record aligned
constexpr u32 kIndexClasses = 223;
constexpr u32 kIndexClassWords = (kIndexClasses + 63) / 64;
constexpr int kPlaceSteps = 64;

struct HeapIndex {
    u32 zero;                        // 0: a stale link to this block never finds a heap's base here
    u32 highest;                     // the highest free block with data, 0 when none
    u32 eights[5];                   // 8-byte blocks whose data is aligned to 8, 16, 32, 64, 128
    u32 empties;                     // empty blocks
    u64 classBits[kIndexClassWords]; // the classes that hold a block
    u32 classHead[kIndexClasses];    // first block of each class list
    u32 pad2;
};

// A free block must have this many data bytes to hold its node and the record.
constexpr u32 kIndexHomeBytes = kIndexNodeBytes + sizeof(HeapIndex);

// Builds the index over the heap's free list; leaves the heap without one when no block can hold the
// record or the heap walks its list by choice (kHeapLinear).
void HeapIndex_Build(Heap* heap);
// Rebuilds the index of a heap that had to drop it, once `b` (a free block) has room to spare.
void HeapIndex_BuildIfRoom(Heap* heap, HeapBlock* b);
// Makes the heap walk its free list from now on (a reference for tests).
void HeapIndex_Disable(Heap* heap);

// Free-list changes, told to the index (each does nothing while the heap has none). A block is added
// once it is linked into the list with its size and removed while still linked; Resize sets the size of
// a linked block.
void HeapIndex_Add(Heap* heap, HeapBlock* b);
void HeapIndex_Remove(Heap* heap, HeapBlock* b);
void HeapIndex_Resize(Heap* heap, HeapBlock* b, u32 size);

// The searches (only with an index). FindHigh: the block best fit takes, null when none fits. FindLow:
// the lowest-addressed block that fits and its predecessor. Prev: a listed block's predecessor. Place: a
// free block from which the walk along the list meets the place of the freed block f soon.
HeapBlock* HeapIndex_FindHigh(Heap* heap, u64 least, uintptr_t align);
HeapBlock* HeapIndex_FindLow(Heap* heap, u64 least, uintptr_t align, HeapBlock** prev);
HeapBlock* HeapIndex_Prev(Heap* heap, HeapBlock* b);
HeapBlock* HeapIndex_Place(Heap* heap, HeapBlock* f);

// True when the record lies in [lo, hi).
bool HeapIndex_Within(const Heap* heap, uintptr_t lo, uintptr_t hi);
// Moves the record into the largest free block, or drops the index when that block is too small.
void HeapIndex_Move(Heap* heap);

// Checks the index against the free list: class lists and bits, counts, links back, `highest` and the
// record's place (for tests and debugging). True for a heap without an index.
bool HeapIndex_IsConsistent(Heap* heap);
