// Placeholder until the engine heaps land: allocation over the C library.
#include "core/heap.h"

#include <cstdlib>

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

static void* AlignedAlloc(u32 size, Align_t align) {
    size_t a = size_t(1) << (align & 63);
    if (a < 16) a = 16;
    void* p = nullptr;
    if (posix_memalign(&p, a, size ? size : 1) != 0) return nullptr;
    return p;
}
void* Heap_AllocAlign(Heap*, u32 size, Align_t align) { return AlignedAlloc(size, align); }
void Heap_Free(void* p) { std::free(p); }
void Mem_SetHeap(Heap*) {}
void* _Mem_Alloc(u32 size) { return AlignedAlloc(size, 3); }
void* _Mem_AllocAlign(u32 size, Align_t align) { return AlignedAlloc(size, align); }
void* _Mem2_Alloc(u32 size) { return AlignedAlloc(size, 3); }
void* _Mem2_AllocAlign(u32 size, Align_t align) { return AlignedAlloc(size, align); }
void Mem_Free(void* p) { std::free(p); }
u32 GetAlignedValue(u32 v, Align_t align) {
    u32 a = 1u << (align & 31);
    return (v + a - 1) & ~(a - 1);
}
void Mem_Init() {}
void* Spad_Alloc(u32) { return nullptr; }
void* Spad_Base() { return nullptr; }
Heap* Heap_NewInPlace(void* mem, u32, const char*) { return static_cast<Heap*>(mem); }
void Heap_Delete(Heap*) {}
// Gives back the tail of a block: a C library block keeps its size until it is freed.
void Mem_FreePart(void*, void*) {}
