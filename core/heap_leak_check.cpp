// Sanitizer builds: the leak checker does not know the heaps' memory, so C-library blocks held
// only by engine objects would be taken for leaks. When the program ends (before the checker
// runs: it was registered first), the blocks in use in the heaps become its roots. Free blocks
// are left out, so untouched memory is not scanned; a heap carved out of another one is left out
// of its parent's blocks and scanned by its own.
// The checker reads the process's whole memory map once per root region it is given, and a
// program's heaps hold thousands of such ranges at its end (seconds of the checker's time): the
// aligned words it would read in them are copied into one region instead.
#include <sys/mman.h>

#include <cstdlib>

#include "core/heap_internal.h"

#if ZORIX_ASAN
#include <sanitizer/lsan_interface.h>

namespace {

Heap* sInner[kMaxHeaps]; // the heaps other than the cell heaps and the size-class cells' record
int sInnerCount;

// The copy of the roots: reserved for the most the heaps can hold, filled from its start.
constexpr size_t kCopyWords = size_t(1) << 27; // 1 GB
u64* sCopy;
size_t sWords;

// The aligned words of [at, end), as the checker reads a region, but the zeros, which point nowhere.
// Block headers and free space in the range are poisoned: read unchecked.
HEAP_UNCHECKED __attribute__((no_builtin("memcpy"))) void AddRoot(const u8* at, const u8* end) {
    const uintptr_t lo = (reinterpret_cast<uintptr_t>(at) + 7) & ~uintptr_t(7);
    for (uintptr_t p = lo; p + 8 <= reinterpret_cast<uintptr_t>(end); p += 8) {
        const u64 word = *reinterpret_cast<const u64*>(p);
        if (word == 0) continue;
        if (sWords == kCopyWords) {
            OSReport("heap: the leak check's copy of the heaps is full (%zu words)\n", sWords);
            std::abort();
        }
        sCopy[sWords++] = word;
    }
}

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
        if (skip > at) AddRoot(at, skip);
        at = skipEnd;
    }
}

void AddRoots() {
    sInnerCount = 0;
    for (int i = 0; i < gHeapCount; ++i)
        if (!(gHeaps[i]->flags & kHeapCellRecord) && !Cells_Owner(Heap_Base(gHeaps[i])))
            sInner[sInnerCount++] = gHeaps[i];
    // only the pages written are ever backed
    void* copy = mmap(nullptr, kCopyWords * 8, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
    if (copy == MAP_FAILED) {
        OSReport("heap: no address space for the leak check's copy of the heaps\n");
        std::abort();
    }
    sCopy = static_cast<u64*>(copy);
    sWords = 0;
    for (int i = 0; i < sInnerCount; ++i) Heap_AddLeakRoots(sInner[i]);
    HostHeap_AddLeakRoots();
    if (sWords) __lsan_register_root_region(copy, sWords * 8);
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
