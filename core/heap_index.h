// The free-block index of a heap: finds the blocks that the walks along the free list find, without
// the walks. It changes no choice: best fit, lowest fit and the place of a freed block come out as the
// walks give them, and so does the rover.
//
// Every free block has a node; the nodes live in a pool mapped from the system for the heap alone, so
// the index never allocates from a heap. A node holds the block's address and size, its neighbours in
// the free list (both ways) and its place in a size tree (a treap by size, then address): one tree per
// size below 1 KB, one per eighth of a power of two above, and a bit per tree that holds a block. Each subtree keeps the
// lowest address in it and which data addresses modulo 128 it holds, so that best fit (the first block
// of the smallest fitting size from the rover on) and lowest fit skip the blocks that do not fit.
// A bitmap of the heap's 8-byte units, with three levels of summary above it, marks the free blocks'
// headers: it gives the free block before a freed one.
// A free block of 8 data bytes or more keeps its node's number in its first data word (poisoned free
// space); the blocks of 0 data bytes are in a small tree by address.
//
// Every operation costs O(log n) in the number of free blocks, the bitmap O(1); an aligned request of
// more than 128 bytes visits, besides, the blocks of the few sizes that it may or may not fit.
#pragma once
#include <cstdint>

#include "core/heap_internal.h"

struct HeapIndex; // per heap, in a table of the program's own memory

// Gives the heap an index over its free list; leaves it without one when it walks its list by choice
// (kHeapLinear) or no index can be had.
void HeapIndex_Build(Heap* heap);
// Gives the index of a heap that is deleted back.
void HeapIndex_Release(Heap* heap);
// Makes the heap walk its free list from now on (a reference for tests).
void HeapIndex_Disable(Heap* heap);

// Free-list changes, told to the index (each does nothing while the heap has none). A block is added
// once it is linked into the list with its size and removed while still linked; Resize sets the size of
// a linked block.
void HeapIndex_Add(Heap* heap, HeapBlock* b);
void HeapIndex_Remove(Heap* heap, HeapBlock* b);
void HeapIndex_Resize(Heap* heap, HeapBlock* b, u32 size);

// The searches (only with an index). FindHigh: the block best fit takes, null when none fits. FindLow:
// the lowest-addressed block that fits. Prev: a listed block's predecessor. Place: the free block after
// which a block at f belongs in address order (the highest when f lies below all).
HeapBlock* HeapIndex_FindHigh(Heap* heap, u64 least, uintptr_t align);
HeapBlock* HeapIndex_FindLow(Heap* heap, u64 least, uintptr_t align);
HeapBlock* HeapIndex_Prev(Heap* heap, HeapBlock* b);
HeapBlock* HeapIndex_Place(Heap* heap, HeapBlock* f);

// Checks the index against the free list: one node per block with its size and neighbours, both trees
// in order with their summaries (for tests and debugging). True for a heap without an index.
bool HeapIndex_IsConsistent(Heap* heap);
