// Sanitizer builds: the leak checker does not know the heaps' memory, so C-library blocks held
// only by engine objects would be taken for leaks. When the program ends (before the checker
// runs: it was registered first), the blocks in use in the heaps become its roots. Free blocks
// are left out, so untouched memory is not scanned; a heap carved out of another one is left out
// of its parent's blocks and scanned by its own.
#include <cstdlib>

#include "core/heap_internal.h"

#if ZORIX_ASAN
#include <sanitizer/lsan_interface.h>

namespace {

Heap* sInner[kMaxHeaps]; // the heaps other than the cell heaps and the size-class cells' record
int sInnerCount;

// [at, end) less the heaps that lie in it.
void AddRange(u8* at, u8* end, const Heap* self) {
    while (at < end) {
        u8* skip = end;
        u8* skipEnd = end;
        for (int i = 0; i < sInnerCount; ++i) {
            u8* h = reinterpret_cast<u8*>(sInner[i]);
            if (sInner[i] != self && h >= at && h < skip) {
                skip = h;
                skipEnd = h + sInner[i]->size;
            }
        }
        if (skip > at) __lsan_register_root_region(at, skip - at);
        at = skipEnd;
    }
}

void AddRoots() {
    sInnerCount = 0;
    for (int i = 0; i < gHeapCount; ++i)
        if (!(gHeaps[i]->flags & kHeapCellRecord) && !Cells_Owner(Heap_Base(gHeaps[i])))
            sInner[sInnerCount++] = gHeaps[i];
    for (int i = 0; i < sInnerCount; ++i) Heap_AddLeakRoots(sInner[i]);
    HostHeap_AddLeakRoots();
}

} // namespace

void Heap_SetUpLeakCheck() { std::atexit(AddRoots); }

void Heap_AddLeakRoots(Heap* heap) {
    u8* at = reinterpret_cast<u8*>(&heap->firstBlock);
    u8* const end = reinterpret_cast<u8*>(heap) + heap->size;
    if (HeapBlock* rover = heap->rover) {
        // From the lowest free block up, the gaps between free blocks are in use.
        HeapBlock* b = rover;
        while (Block_Next(b) > b) b = Block_Next(b);
        HeapBlock* lowest = Block_Next(b);
        b = lowest;
        do {
            AddRange(at, reinterpret_cast<u8*>(b), heap);
            at = Block_Data(b) + Block_Size(b);
            b = Block_Next(b);
        } while (b != lowest);
    }
    AddRange(at, end, heap);
}

#else
void Heap_SetUpLeakCheck() {}
void Heap_AddLeakRoots(Heap*) {}
#endif
