// Engine memory heaps: named heaps with best fit from the high end or lowest fit from the low end,
// merging on free, a push stack of current heaps, the 8/16/32-byte cell heaps and the scratch pad.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

// Allocation code: alignment = 1 << (code & 63); any of the four top bits asks for the low end.
typedef u32 Align_t;
constexpr Align_t ALIGN_8 = 3, ALIGN_16 = 4, ALIGN_32 = 5, ALIGN_64 = 6, ALIGN_128 = 7;
constexpr Align_t ALIGN_LOW_END = 0xF0000000u;

// The host's pointers and runtime records are larger than the console's: every heap size the
// engine names is scaled by this one factor (docs/architecture.md).
constexpr u32 kHostHeapFactor = 4;
constexpr u32 HostHeapSize(u32 consoleBytes) { return consoleBytes * kHostHeapFactor; }

struct HeapBlock; // 8-byte header before every block: {link, size}

struct Heap {
    char name[24];
    Ptr32<void> base;
    u32 size;
    u32 used;
    u32 minFree;
    u32 maxUsed;
    Ptr32<HeapBlock> rover;
    Ptr32<void> freeCells;
    u32 firstBlock[2]; // header of the block that initially spans the whole space
    u32 pad;
};
static_assert(sizeof(Heap) == 64, "the heap header occupies 64 bytes of the heap's memory");

constexpr int kMaxHeaps = 32;
constexpr int kPushStackSize = 20;

extern Heap* gHeaps[kMaxHeaps];
extern int gHeapCount;
extern Heap* Mem_pCore1Heap; // the current heap
extern Heap* Mem_pCore2Heap;
extern Heap* Mem_apPushedHeap[kPushStackSize];
extern int Mem_iPushed;
extern Heap* Mem_p8ByteHeap;
extern Heap* Mem_p16ByteHeap;
extern Heap* Mem_p32ByteHeap;
extern int __TESMAR_InitSetup;

Heap* Heap_NewInPlace(void* mem, u32 size, const char* name);
Heap* Heap_NewInMem1(u32 size, const char* name, Align_t align);
Heap* Heap_NewInMem2(u32 size, const char* name, Align_t align);
void Heap_Delete(Heap* heap);
void* Heap_AllocAlign(Heap* heap, u32 size, Align_t align);
void Heap_Free(void* p);
u32 Heap_Avail(Heap* heap, int mode);
void* Heap_Base(Heap* heap);
u32 GetAlignedValue(u32 v, Align_t align);

void Mem_SetHeap(Heap* heap); // push (non-null) or pop (null)
void* _Mem_Alloc(u32 size);
void* _Mem_AllocAlign(u32 size, Align_t align);
void* _Mem2_Alloc(u32 size);
void* _Mem2_AllocAlign(u32 size, Align_t align);
void Mem_Free(void* p);
void Mem_FreePart(void* block, void* from);

// Builds the heaps if the first allocation has not yet done so.
void Mem_Init();

void Init8ByteHeap();
void Init16ByteHeap();
void Init32ByteHeap();
void* AllocateFrom8ByteHeap(Align_t align);
void* AllocateFrom16ByteHeap(Align_t align);
void* AllocateFrom32ByteHeap(Align_t align);

void* Spad_Alloc(u32 size);
void* Spad_Base();
