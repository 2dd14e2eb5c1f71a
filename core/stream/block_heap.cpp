/*
 * Keeps one heap in static state for all streamed data; until Create succeeds, Alloc returns null
 * and Contains is false.
 */
#include "core/stream/block_heap.h"

#include "core/heap.h"
#include "host/os/os.h"

u32 BlockHeap::mvMemorySize = 0;
Heap* BlockHeap::mpHeap = nullptr;

bool BlockHeap::Create(u32 kilobytes) {
    if (mpHeap) return true;
    // Stored before the allocation so the report can give the scaled size; a failure sets it back
    // to zero.
    mvMemorySize = HostHeapSize(kilobytes * 1024);
    mpHeap = Heap_NewInMem2(mvMemorySize, "BlockHeap Heap", ALIGN_128);
    if (!mpHeap) {
        OSReport("BlockHeap: %u bytes cannot be had\n", mvMemorySize);
        mvMemorySize = 0;
        return false;
    }
    return true;
}

void BlockHeap::Destroy() {
    Heap_Delete(mpHeap);
    mpHeap = nullptr;
    mvMemorySize = 0;
}

void* BlockHeap::Alloc(u32 size) {
    if (!mpHeap) return nullptr;
    return Heap_AllocAlign(mpHeap, size, ALIGN_128);
}

void BlockHeap::Free(void* data) {
    if (data) Heap_Free(data);
}

bool BlockHeap::Contains(const void* data) {
    if (!mpHeap || !data) return false;
    const u8* base = reinterpret_cast<const u8*>(mpHeap);
    const u8* p = static_cast<const u8*>(data);
    // The range starts at the Heap object itself and leaves out the first byte past the end.
    return p >= base && p < base + mpHeap->size;
}
