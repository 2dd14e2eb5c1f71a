// The engine's heaps and current heap: building them, the push stack, allocation from the current
// heap and from the core2 heap.
#include "core/heap_internal.h"

Heap* gHeaps[kMaxHeaps];
int gHeapCount;
Heap* Mem_pCore1Heap;
Heap* Mem_pCore2Heap;
Heap* Mem_apPushedHeap[kPushStackSize];
int Mem_iPushed;
Heap* Mem_p8ByteHeap;
Heap* Mem_p16ByteHeap;
Heap* Mem_p32ByteHeap;
int __TESMAR_InitSetup;

uintptr_t gMemArenasLo;

bool Mem_InArenas(const void* p) {
    // Before the heaps are built the arenas hold no block of the engine's but the host heap's (another
    // thread may have allocated first): a block a system library made is not taken for one.
    if (!gMemArenasLo) return Mem_IsHostPointer(p);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return at >= gMemArenasLo && at < reinterpret_cast<uintptr_t>(OSHost_HostArenaBase()) + OSHost_HostArenaSize();
}

bool Mem_InListedHeap(const void* p) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    for (int i = 0; i < gHeapCount; ++i) {
        const uintptr_t lo = reinterpret_cast<uintptr_t>(gHeaps[i]);
        if (at >= lo && at < lo + gHeaps[i]->size) return true;
    }
    return false;
}

void Mem_Init() {
    if (__TESMAR_InitSetup) return;
    OSInit();
    gMemArenasLo = reinterpret_cast<uintptr_t>(OSGetMEM1ArenaLo());
    OSHost_Trace("Memory Init: Tesmar Heap Init\n");

    void* mem1 = OSAllocFromMEM1ArenaLo(kCore1HeapSize, 8);
    if (!mem1) OSPanic(__FILE_NAME__, __LINE__, "Memory Init: MEM1 cannot hold the core1 heap");
    Heap* core1 = Heap_NewInPlace(mem1, kCore1HeapSize, "core1 Heap");
    Mem_pCore1Heap = core1;
    Mem_apPushedHeap[0] = core1;
    Mem_iPushed = 0;

    Init8ByteHeap();
    Init16ByteHeap();
    Init32ByteHeap();

    void* mem2 = OSAllocFromMEM2ArenaLo(kCore2HeapSize, 8);
    if (!mem2) OSPanic(__FILE_NAME__, __LINE__, "Memory Init: MEM2 cannot hold the core2 heap");
    Mem_pCore2Heap = Heap_NewInPlace(mem2, kCore2HeapSize, "core2 - Heap");
    SizeCells_Init();
    __TESMAR_InitSetup = 1;
    Heap_SetUpLeakCheck();
}

void Mem_SetHeap(Heap* heap) {
    if (heap) {
        if (Mem_iPushed + 1 >= kPushStackSize)
            OSPanic(__FILE_NAME__, __LINE__,
                    "Mem_SetHeap: cannot push the heap \"%s\": %d heaps are pushed already", heap->name,
                    Mem_iPushed);
        Mem_apPushedHeap[++Mem_iPushed] = heap;
        Mem_pCore1Heap = heap;
    } else if (Mem_iPushed > 0) {
        --Mem_iPushed;
        Mem_pCore1Heap = Mem_apPushedHeap[Mem_iPushed];
    }
}

// The heap is tried only when its unused bytes less twice the alignment and a header exceed the
// request (unsigned, as the heap counts).
void* Mem_AllocFrom(Heap* heap, u32 size, Align_t code, bool core2) {
    const u32 margin = 2 * Heap_AlignBytes(code) + kBlockHeaderSize;
    if (heap->size - heap->used - margin > size) {
        if (void* p = Heap_AllocAlign(heap, size, code)) return p;
    }
    Heap_ReportWatermarks();
    if (core2)
        OSReport("_Mem2_AllocAlign - Error NO MEMORY: Heap %s size=%d, align=%d\n", heap->name, int(size),
                 int(code));
    else
        OSReport("_Mem_AllocAlign - Error NO MEMORY: Heap %s size=%d, align=%d\n", heap->name, int(size),
                 int(code));
    return nullptr;
}

void* _Mem_Alloc(u32 size) { return _Mem_AllocAlign(size, ALIGN_8); }

void* _Mem_AllocAlign(u32 size, Align_t align) {
    if (!__TESMAR_InitSetup) Mem_Init();
    return Mem_AllocFrom(Mem_pCore1Heap, size, align, false);
}

void* _Mem2_Alloc(u32 size) { return _Mem2_AllocAlign(size, ALIGN_8); }

void* _Mem2_AllocAlign(u32 size, Align_t align) {
    if (!__TESMAR_InitSetup) Mem_Init();
    return Mem_AllocFrom(Mem_pCore2Heap, size, align, true);
}
