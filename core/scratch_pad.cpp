// The scratch pad: a 16 KB buffer handed out in 16-byte steps that wrap to its start, for
// temporary storage within one call.
#include "core/heap_internal.h"

SpadHeap* pSpadHeap;

void* Spad_Alloc(u32 size) {
    if (!pSpadHeap) {
        SpadHeap* pad = static_cast<SpadHeap*>(_Mem_Alloc(sizeof(SpadHeap)));
        u8* buffer = static_cast<u8*>(_Mem_AllocAlign(kSpadSize, ALIGN_32));
        if (!pad || !buffer) {
            Mem_Free(pad);
            Mem_Free(buffer);
            return nullptr; // the report is printed
        }
        pad->base = buffer;
        pad->size = kSpadSize;
        pad->cursor = buffer;
        pad->lastSize = 0;
        pSpadHeap = pad;
    }
    size = (size + 15) & ~15u;
    u8* base = pSpadHeap->base;
    if (base + pSpadHeap->size <= pSpadHeap->cursor + size) pSpadHeap->cursor = base;
    u8* p = pSpadHeap->cursor;
    pSpadHeap->cursor = p + size;
    pSpadHeap->lastSize = size;
    return p;
}

void* Spad_Base() { return pSpadHeap ? pSpadHeap->base.get() : nullptr; }
