// Engine memory heaps: named heaps with best fit from the high end or lowest fit from the low end,
// merging on free, a push stack of current heaps, the 8/16/32-byte cell heaps and the scratch pad.
//
// The heaps take no lock and belong to the main thread. The global operator new serves every other
// thread from a separate locked heap in the host region; frees of engine memory made on other
// threads are queued and done by the main thread at its next allocation or free.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

// Allocation code: alignment = 1 << (code & 31); any of the four top bits asks for the low end.
typedef u32 Align_t;
constexpr Align_t ALIGN_8 = 3, ALIGN_16 = 4, ALIGN_32 = 5, ALIGN_64 = 6, ALIGN_128 = 7;
constexpr Align_t ALIGN_LOW_END = 0xF0000000u;

// The host's pointers and runtime records are larger than the console's: every heap size the
// engine names is scaled by this one factor (docs/architecture.md).
constexpr u32 kHostHeapFactor = 4;
constexpr u32 HostHeapSize(u32 consoleBytes) { return consoleBytes * kHostHeapFactor; }

constexpr u32 kCore1HeapSize = HostHeapSize(0x1080000);
constexpr u32 kCore2HeapSize = HostHeapSize(52428800);
constexpr u32 k8ByteCells = 8000 * kHostHeapFactor;
constexpr u32 k16ByteCells = 12000 * kHostHeapFactor;
constexpr u32 k32ByteCells = 6500 * kHostHeapFactor;

struct HeapIndex; // the free-block index, core/heap_index.h

// 8-byte header right before every block's data. link: for an allocated block its heap, for a
// free block the next free block (the free blocks form a circular list in address order).
struct HeapBlock {
    u32 link;
    u32 size; // data bytes
};

constexpr u32 kHeapHeaderSize = 64;
constexpr u32 kBlockHeaderSize = sizeof(HeapBlock);

struct Heap {
    char name[24];
    Ptr32<void> base;  // the heap's own address (a cell heap: its first cell)
    u32 size;          // total bytes, header included (a cell heap: the cells' total)
    u32 used;          // bytes allocated, block headers included
    u32 minFree;       // lowest free space ever seen
    u32 maxUsed;       // highest used ever seen
    Ptr32<HeapBlock> rover; // where the next search starts; null while no block is free
    Ptr32<HeapIndex> index; // the index of its free blocks (heap_index.h), or null: the list is walked
    u32 flags;            // kHeapCarved, kHeapReported*, kHeapLinear
    HeapBlock firstBlock; // header of the block that initially spans the whole space
};
static_assert(sizeof(Heap) == kHeapHeaderSize, "the heap header occupies 64 bytes of the heap's memory");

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
u32 Heap_Avail(Heap* heap, int mode); // 1 largest free block, 2 smallest, else size - used
u32 Heap_Size(Heap* heap);             // the whole heap, its own records included
void* Heap_Base(Heap* heap);
u32 GetAlignedValue(u32 v, Align_t align);

// "Heap Watermarks:" and one line per heap of gHeaps.
void Heap_ReportWatermarks();
// Walks the free list and checks its order and the heap's byte count (for tests and debugging).
bool Heap_IsConsistent(Heap* heap);

void Mem_SetHeap(Heap* heap); // push (non-null) or pop (null)

// Makes a heap current for the life of the scope (none: the current one stays).
struct HeapScope {
    explicit HeapScope(Heap* heap) : pushed(heap != nullptr) {
        if (pushed) Mem_SetHeap(heap);
    }
    ~HeapScope() {
        if (pushed) Mem_SetHeap(nullptr);
    }
    HeapScope(const HeapScope&) = delete;
    HeapScope& operator=(const HeapScope&) = delete;
    bool pushed;
};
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

// The scratch pad: one 16 KB buffer for temporary use within a call.
constexpr u32 kSpadSize = 16384;
struct SpadHeap {
    Ptr32<u8> base;
    u32 size;
    Ptr32<u8> cursor;
    u32 lastSize;
};
extern SpadHeap* pSpadHeap;

void* Spad_Alloc(u32 size);
void* Spad_Base();
