// The vertex heap: a ring of short-lived vertex runs for arrays built on the fly (text strings).
// Runs follow each other through the block and start again at its beginning when the next one does
// not fit; a run stays valid until the ring has wrapped and come back to it.
#pragma once
#include "core/heap.h"
#include "core/math_types.h"
#include "host/os/types.h"

struct TmpHeap {
    u8* base;
    u32 size;
    u8* cursor;
    u8* highWater; // the highest cursor seen at a wrap
    void (*reset)(TmpHeap*, void*);
    u32 zero;
};

extern TmpHeap Elysia_VtxHeap;

void VtxHeap_Init(void* base, unsigned int size);
// Raises the high-water mark to the cursor and moves the cursor back to the base.
void VtxHeap_Core(TmpHeap* heap, void*);
// Nothing: runs are overwritten after the ring wraps, never released.
void VtxHeap_Flush();
// A run of count vertices (rounded up to 4, the padding zeroed) starting on a multiple of
// 2^align bytes. A run larger than the block is refused with a report: *out becomes null.
void VtxHeap_AllocV(int count, Align_t align, V_t** out);
