// Heap internals shared by the heap sources: block header access, sanitizer poisoning, the
// block-level allocators and the thread routing of allocations and frees.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/heap.h"
#include "host/os/os.h"

#if ZORIX_ASAN
#include <sanitizer/asan_interface.h>
// Block headers and free space are poisoned; the functions that touch them are not checked.
#define HEAP_UNCHECKED __attribute__((no_sanitize_address))
inline void Heap_Poison(const void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
inline void Heap_Unpoison(const void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
#define HEAP_UNCHECKED
inline void Heap_Poison(const void*, size_t) {}
inline void Heap_Unpoison(const void*, size_t) {}
#endif

// Heap flags.
constexpr u32 kHeapCarved = 1;          // memory is a block of another heap: Heap_Delete gives it back
constexpr u32 kHeapReportedEmpty = 2;   // cell heap: out-of-cells text printed
constexpr u32 kHeapReportedAligned = 4; // cell heap: out-of-aligned-cells text printed
constexpr u32 kHeapLinear = 8;          // keeps no free-block index: every search walks the free list
constexpr u32 kHeapCellRecord = 16;     // the record of the size-class cells: no space of its own

// ---- block headers (also read and written while poisoned) -------------------------------------
HEAP_UNCHECKED inline u32 Block_Size(const HeapBlock* b) { return b->size; }
HEAP_UNCHECKED inline u32 Block_Link(const HeapBlock* b) { return b->link; }
HEAP_UNCHECKED inline void Block_Set(HeapBlock* b, u32 link, u32 size) {
    b->link = link;
    b->size = size;
}
HEAP_UNCHECKED inline void Block_SetLink(HeapBlock* b, u32 link) { b->link = link; }
HEAP_UNCHECKED inline void Block_SetSize(HeapBlock* b, u32 size) { b->size = size; }
inline HeapBlock* Block_Next(const HeapBlock* b) { return Ptr32_Unpack<HeapBlock>(Block_Link(b)); }
inline u8* Block_Data(HeapBlock* b) { return reinterpret_cast<u8*>(b) + kBlockHeaderSize; }
inline HeapBlock* Block_Of(void* data) {
    return reinterpret_cast<HeapBlock*>(static_cast<u8*>(data) - kBlockHeaderSize);
}

// The first word of a free cell (or of a queued block): the next one.
HEAP_UNCHECKED inline u32 Word_Load(const void* p) { return *static_cast<const u32*>(p); }
HEAP_UNCHECKED inline void Word_Store(void* p, u32 v) { *static_cast<u32*>(p) = v; }

inline u32 Heap_AlignBytes(Align_t code) { return 1u << (code & 31); }
inline bool Heap_IsLowEnd(Align_t code) { return code >= 0x10000000u; }

// ---- block level (no cell routing, no thread routing, no reports) -----------------------------
// Writes the header and the one free block; does not enter the heap in gHeaps.
void Heap_Init(Heap* heap, void* mem, u32 size, const char* name);
// Best fit from the high end / lowest fit from the low end; null when no block fits.
void* Heap_TakeHigh(Heap* heap, u32 size, Align_t code);
void* Heap_TakeLow(Heap* heap, u32 size, Align_t code);
// Returns a block to its heap, merging it with free neighbours.
void Heap_GiveBack(Heap* heap, HeapBlock* block);
// Frees an engine block or cell on the main thread.
void Heap_FreeEngine(void* p);

// ---- cells --------------------------------------------------------------------------------------
// Serves a request of at most 32 bytes from the matching cell heap; null when it has no cell.
void* Cells_Alloc(u32 size, Align_t code);
// The cell heap whose cells hold p, or null.
Heap* Cells_Owner(const void* p);
// Takes back p when it is a cell; false when p is no cell.
bool Cells_Free(void* p);

// Memory given to cells is told by its 64 KB granule of the low 4 GB: a table names what each holds.
constexpr u32 kCellGranuleShift = 16;
constexpr u8 kSlabGranule = 4; // 1 to 3: a chunk of the 8-, 16- or 32-byte cells
void Cells_MarkGranules(const void* at, u32 bytes, u8 kind);
// The cells freed last that each cell heap keeps aside to hand out first.
constexpr u32 kRecentCells = 8;

// ---- size-class cells (core/heap_slabs.cpp) -----------------------------------------------------
// Requests of 33 to 128 bytes made to the current heap while nothing is pushed, at most 16-aligned.
constexpr u32 kLargestClassCell = 128;
void SizeCells_Init();          // makes their heap record ("48-128 Byte Heap")
void* SizeCells_Alloc(u32 size); // null: no room for the cells (the best fit serves)
void SizeCells_Free(void* p);    // p lies in a granule marked kSlabGranule
Heap* SizeCells_Record();
// Off: the best fit serves these requests again (the reference of the heap benchmark).
void SizeCells_Use(bool on);

// ---- leak checking (sanitizer builds) ----------------------------------------------------------
// Makes the leak checker, when the program ends, look through the blocks in use in the engine
// heaps and the host heap for C-library blocks that only engine objects point to.
void Heap_SetUpLeakCheck();
// Enters the used parts of a heap (everything but its free blocks) as leak-check roots.
void Heap_AddLeakRoots(Heap* heap);
void HostHeap_AddLeakRoots();

// ---- threads ------------------------------------------------------------------------------------
inline bool Mem_OnMainThread() {
    static thread_local int isMain = -1;
    if (isMain < 0) isMain = OSHost_IsMainThread() ? 1 : 0;
    return isMain == 1;
}

extern std::atomic<uintptr_t> gMemHostLo, gMemHostHi; // the host heap's region, once it exists
inline bool Mem_IsHostPointer(const void* p) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return at >= gMemHostLo.load(std::memory_order_relaxed) &&
           at < gMemHostHi.load(std::memory_order_relaxed);
}
void* HostHeap_Alloc(u32 size, Align_t code);
void HostHeap_Free(void* p);

// Engine blocks freed by other threads wait here for the main thread.
extern std::atomic<bool> gMemFreesQueued;
extern bool gMemOutsideEngine;              // main thread only: allocations go to the C library (mem_outside.h)
extern std::atomic<bool> gMemForeignBlocks; // some were made: frees look at where the block lies
// Whether the block lies in the memory the engine's heaps are carved from (the arenas, from where the
// heaps begin, and the host region); before the heaps are built, the host heap's region alone.
extern uintptr_t gMemArenasLo; // where the first heap begins; 0 until Mem_Init
bool Mem_InArenas(const void* p);
// Whether the block lies in a heap of gHeaps (one made in place over memory of its maker's: a static
// buffer).
bool Mem_InListedHeap(const void* p);
void Mem_QueueFree(void* p);
void Mem_FreeQueued();
inline void Mem_FreeQueuedIfAny() {
    if (gMemFreesQueued.load(std::memory_order_acquire)) Mem_FreeQueued();
}

// Allocation from a named heap through the pre-check and the failure report; core2 selects the
// core2 texts.
void* Mem_AllocFrom(Heap* heap, u32 size, Align_t code, bool core2);
