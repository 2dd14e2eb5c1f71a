// Sanitizer builds: the leak checker does not know the heaps' memory, so C-library blocks held
// only by engine objects would be taken for leaks. When the program ends (before the checker
// runs: it was registered first), the used parts of the arena heaps become its roots. Free
// blocks are left out, so untouched memory is not scanned.
#include <cstdlib>

#include "core/heap_internal.h"

#if ZORIX_ASAN
#include <sanitizer/lsan_interface.h>

namespace {
void AddRoots() {
    Heap_AddLeakRoots(Mem_apPushedHeap[0]); // the cell heaps and carved heaps lie inside
    Heap_AddLeakRoots(Mem_pCore2Heap);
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
            if (reinterpret_cast<u8*>(b) > at) __lsan_register_root_region(at, reinterpret_cast<u8*>(b) - at);
            at = Block_Data(b) + Block_Size(b);
            b = Block_Next(b);
        } while (b != lowest);
    }
    if (end > at) __lsan_register_root_region(at, end - at);
}

#else
void Heap_SetUpLeakCheck() {}
void Heap_AddLeakRoots(Heap*) {}
#endif
