/*
 * Hands out vertex runs from one block by moving a cursor, and goes back to the base when a run
 * would reach the end. VtxHeap_Init must supply the block first.
 */
#include "render/vtx_heap.h"

#include <cstdint>
#include <cstring>

#include "host/os/os.h"

TmpHeap Elysia_VtxHeap = {};

namespace {
// a must be a power of two: 0x1005 with a = 16 gives 0x1010.
u8* RoundUp(u8* p, uintptr_t a) {
    return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(a - 1));
}
} // namespace

void VtxHeap_Init(void* base, unsigned int size) {
    TmpHeap& h = Elysia_VtxHeap;
    h.base = static_cast<u8*>(base);
    h.size = size;
    h.cursor = h.base;
    h.highWater = h.base;
    h.reset = VtxHeap_Core;
    h.zero = 0;
}

void VtxHeap_Core(TmpHeap* heap, void*) {
    if (heap->cursor > heap->highWater) heap->highWater = heap->cursor;
    heap->cursor = heap->base;
}

void VtxHeap_Flush() {}

void VtxHeap_AllocV(int count, Align_t align, V_t** out) {
    TmpHeap& h = Elysia_VtxHeap;
    *out = nullptr;
    // A count of 5 takes 8 vertices; zero or less takes none.
    const u32 n = count > 0 ? (u32(count) + 3u) & ~3u : 0u;
    const uintptr_t bytes = uintptr_t(n) * sizeof(V_t);
    const uintptr_t a = uintptr_t(1) << (align & 31u);
    u8* const end = h.base + h.size;
    if (!h.base || RoundUp(h.base, a) + bytes > end) {
        OSReport("VtxHeap_AllocV: a run of %d vertices does not fit the vertex heap of %u bytes\n", count,
                 h.size);
        return;
    }
    u8* at = RoundUp(h.cursor, a);
    // A run ending exactly at the block's end also wraps, though one starting at the base may fill
    // it.
    if (at + bytes >= end) {
        if (at > h.highWater) h.highWater = at;
        at = RoundUp(h.base, a);
    }
    h.cursor = at + bytes;
    V_t* run = reinterpret_cast<V_t*>(at);
    if (n > u32(count)) std::memset(run + count, 0, (n - u32(count)) * sizeof(V_t));
    *out = run;
}
