// Making and deleting heaps, and what a heap can tell about itself.
#include <cstdint>
#include <cstring>

#include "core/heap_index.h"
#include "core/heap_internal.h"

void Heap_Init(Heap* heap, void* mem, u32 size, const char* name) {
    if (!mem || (reinterpret_cast<uintptr_t>(mem) & 7) || size < kHeapHeaderSize)
        OSPanic(__FILE_NAME__, __LINE__, "Heap_NewInPlace: %u bytes at %p cannot hold the heap \"%s\"", size,
                mem, name ? name : "-unknown-");
    Heap_Unpoison(mem, kHeapHeaderSize);
    std::strncpy(heap->name, name ? name : "-unknown-", sizeof heap->name);
    heap->name[sizeof heap->name - 1] = 0;
    heap->base = mem;
    heap->size = size;
    heap->used = 0;
    heap->minFree = size - kHeapHeaderSize;
    heap->maxUsed = 0;
    heap->flags = 0;
    // One free block spans the space behind the header; its header is the header's last 8 bytes.
    const u32 space = (size - kHeapHeaderSize) & ~7u;
    Block_Set(&heap->firstBlock, Ptr32_Pack(&heap->firstBlock), space);
    heap->rover = &heap->firstBlock;
    Heap_Poison(&heap->firstBlock, kBlockHeaderSize + space);
    HeapIndex_Build(heap);
}

Heap* Heap_NewInPlace(void* mem, u32 size, const char* name) {
    if (gHeapCount >= kMaxHeaps)
        OSPanic(__FILE_NAME__, __LINE__,
                "Heap_NewInPlace: cannot make the heap \"%s\": all %d heaps are in use",
                name ? name : "-unknown-", kMaxHeaps);
    Heap* heap = static_cast<Heap*>(mem);
    Heap_Init(heap, mem, size, name);
    gHeaps[gHeapCount++] = heap;
    return heap;
}

Heap* Heap_NewInMem1(u32 size, const char* name, Align_t align) {
    Mem_Init();
    void* mem = Mem_AllocFrom(Mem_pCore1Heap, size, align, false);
    if (!mem) return nullptr; // the report is printed
    Heap* heap = Heap_NewInPlace(mem, size, name);
    heap->flags |= kHeapCarved;
    return heap;
}

Heap* Heap_NewInMem2(u32 size, const char* name, Align_t align) {
    Mem_Init();
    Mem_SetHeap(Mem_pCore2Heap);
    void* mem = Mem_AllocFrom(Mem_pCore2Heap, size, align, true);
    Mem_SetHeap(nullptr);
    if (!mem) return nullptr; // the report is printed
    Heap* heap = Heap_NewInPlace(mem, size, name);
    heap->flags |= kHeapCarved;
    return heap;
}

// Only a heap made by Heap_NewInMem1/2 owns its memory (kHeapCarved) and gives it back to the heap
// it was carved from. A heap made in place lies in memory its maker keeps (a block it allocated,
// memory lent by another manager, a static buffer): that memory is left to the maker.
void Heap_Delete(Heap* heap) {
    if (!heap) return;
    for (int i = 0; i < gHeapCount; ++i) {
        if (gHeaps[i] == heap) {
            gHeaps[i] = gHeaps[--gHeapCount];
            gHeaps[gHeapCount] = nullptr;
            break;
        }
    }
    HeapIndex_Release(heap);
    if (heap->flags & kHeapCarved)
        Heap_Free(heap);
    else
        Heap_Unpoison(heap, heap->size);
}

u32 Heap_Avail(Heap* heap, int mode) {
    if (mode != 1 && mode != 2) return heap->size - heap->used;
    HeapBlock* rover = heap->rover;
    if (!rover) return 0;
    u32 pick = Block_Size(rover);
    for (HeapBlock* b = Block_Next(rover); b != rover; b = Block_Next(b)) {
        u32 s = Block_Size(b);
        if (mode == 1 ? s > pick : s < pick) pick = s;
    }
    return pick < kBlockHeaderSize ? 0 : pick - kBlockHeaderSize;
}

void* Heap_Base(Heap* heap) { return heap->base; }
u32 Heap_Size(Heap* heap) { return heap->size; }

bool Heap_IsConsistent(Heap* heap) {
    // Every block of the space, headers included: free blocks and heap->used must add up to it.
    const u64 space = ((heap->size - kHeapHeaderSize) & ~7u) + kBlockHeaderSize;
    const uintptr_t lo = reinterpret_cast<uintptr_t>(&heap->firstBlock);
    const uintptr_t hi = reinterpret_cast<uintptr_t>(heap) + heap->size;
    HeapBlock* rover = heap->rover;
    if (!rover) return heap->used == space;
    u64 freeBytes = 0;
    int wraps = 0;
    u64 steps = 0;
    HeapBlock* b = rover;
    do {
        HeapBlock* n = Block_Next(b);
        uintptr_t at = reinterpret_cast<uintptr_t>(b);
        if (at < lo || (at & 7) || at + kBlockHeaderSize + Block_Size(b) > hi || ++steps > space / 8)
            return false;
        if (n <= b) ++wraps;
        else if (reinterpret_cast<u8*>(n) <= Block_Data(b) + Block_Size(b))
            return false; // overlap or unmerged
        freeBytes += Block_Size(b) + kBlockHeaderSize;
        b = n;
    } while (b != rover);
    return wraps == 1 && freeBytes + heap->used == space;
}
