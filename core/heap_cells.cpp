// The 8-, 16- and 32-byte cell heaps: cells chained through their first word, serving small
// requests in constant time while no heap is pushed. The free cells are chained per 64 KB granule and
// taken from the lowest granule that has one: after a large structure is freed, one chain in the order
// of the frees would hand out cells scattered over all the chunks, and the next structure would touch
// a page per cell. Only the few cells freed last are taken again before them, newest first: a program
// that frees and allocates in turn gets back the cell it has just touched. A cell heap whose cells run out grows by chunks
// carved from the core1 heap (up to a quarter of it for all three), so that a program holding many
// small blocks keeps the cells' cost instead of falling back to the best-fit search; only then does the
// named heap serve. Chunks are never given back: their cells stay in the chains. The size classes of
// 33 to 128 bytes: heap_slabs.cpp.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/heap_index.h"
#include "core/heap_internal.h"

namespace {

struct CellKind {
    Heap** heap;
    u32 cellSize;
    Align_t code; // the cells' own alignment
    u32 cells;
    const char* name;
    const char* outText;
    const char* outAlignedText;
};

// Where the cells of each kind lie, and the span of all of them, for a quick test of pointers.
struct Range {
    uintptr_t lo, hi;
};
Range sKindRange[3];
Range sAllCells = {UINTPTR_MAX, 0};

// Chunks added later lie on 64 KB granules of the low 4 GB that hold nothing else; the granule
// table names their kind (1 + its index, 0 for none), or a slab of the size-class cells.
constexpr u32 kGranuleShift = kCellGranuleShift;
constexpr Align_t kChunkAlign = kCellGranuleShift;
constexpr u32 kChunkBytes = 256 * 1024;
constexpr u32 kChunkBudget = kCore1HeapSize / 4;
u8 sGranuleKind[size_t(1) << (32 - kGranuleShift)];
u32 sChunkBytes; // taken by all kinds together
// The newest chunk's cells not yet handed out, per kind: cells are carved from it as they are asked
// for, so a new chunk is not written through at once.
Range sFresh[3];

// The free cells of one kind: a chain per granule, and which granules have one (a bit per granule,
// and a bit per 64 granules over those).
constexpr u32 kGranules = u32(1) << (32 - kGranuleShift);
constexpr u32 kGranuleWords = kGranules / 64;
struct FreeChains {
    u32 head[kGranules];
    u64 has[kGranuleWords];
    u64 top[kGranuleWords / 64];
    u32 low; // no granule below it has a free cell
    // The cells freed last, newest on top: taken again first, while they are likely still cached.
    u8* recent[kRecentCells];
    u32 recentCount;
};
FreeChains sChains[3];

const CellKind kKinds[3] = {
    {&Mem_p8ByteHeap, 8, ALIGN_8, k8ByteCells, "8 Byte Heap",
     "AllocateFrom8ByteHeap: Out of 8 byte heap memory.  Alignment = %d\n",
     "AllocateFrom8ByteHeap: Out of 8 byte heap memory for this special case alignment.  Alignment = %d\n"},
    {&Mem_p16ByteHeap, 16, ALIGN_16, k16ByteCells, "16 Byte Heap",
     "AllocateFrom16ByteHeap: Out of 16 byte heap memory.  Alignment = %d\n",
     "AllocateFrom16ByteHeap: Out of 16 byte heap memory for this special case alignment.  Alignment = %d\n"},
    {&Mem_p32ByteHeap, 32, ALIGN_32, k32ByteCells, "32 Byte Heap",
     "AllocateFrom32ByteHeap: Out of 32 byte heap memory.  Alignment = %d\n",
     "AllocateFrom32ByteHeap: Out of 32 byte heap memory for this special case alignment.  Alignment = %d\n"},
};

inline u32 GranuleOf(const void* p) {
    return u32(reinterpret_cast<uintptr_t>(p) >> kGranuleShift);
}

HEAP_UNCHECKED void Push(const CellKind& k, u8* cell) {
    FreeChains& c = sChains[&k - kKinds];
    const u32 g = GranuleOf(cell);
    Word_Store(cell, c.head[g]);
    c.head[g] = Ptr32_Pack(cell);
    c.has[g >> 6] |= u64(1) << (g & 63);
    c.top[g >> 12] |= u64(1) << (g >> 6 & 63);
    if (g < c.low) c.low = g;
}

// The lowest granule from `from` on whose chain holds a cell; kGranules when none does.
u32 NextGranule(const FreeChains& c, u32 from) {
    u32 w = from >> 6;
    if (w >= kGranuleWords) return kGranules;
    if (const u64 bits = c.has[w] & (~u64(0) << (from & 63))) return w << 6 | u32(std::countr_zero(bits));
    for (u32 t = ++w >> 6; t < kGranuleWords / 64; ++t, w = t << 6) {
        if (const u64 words = c.top[t] & (~u64(0) << (w & 63))) {
            w = t << 6 | u32(std::countr_zero(words));
            return w << 6 | u32(std::countr_zero(c.has[w]));
        }
    }
    return kGranules;
}

// The lowest granule that has a free cell; kGranules when none has.
inline u32 LowestGranule(FreeChains& c) {
    if (c.low < kGranules && c.head[c.low]) return c.low;
    return c.low = NextGranule(c, c.low);
}

// Takes the first cell of granule g's chain whose address has none of the mask's bits, linking its
// neighbours; null when the chain has none.
HEAP_UNCHECKED u8* Unchain(FreeChains& c, u32 g, uintptr_t mask) {
    u8* prev = nullptr;
    u8* cell = Ptr32_Unpack<u8>(c.head[g]);
    while (cell && (reinterpret_cast<uintptr_t>(cell) & mask)) {
        prev = cell;
        cell = Ptr32_Unpack<u8>(Word_Load(cell));
    }
    if (!cell) return nullptr;
    const u32 next = Word_Load(cell);
    if (prev) {
        Word_Store(prev, next);
    } else if (!(c.head[g] = next) && !(c.has[g >> 6] &= ~(u64(1) << (g & 63)))) {
        c.top[g >> 12] &= ~(u64(1) << (g >> 6 & 63));
    }
    return cell;
}

// Takes the head of granule g's chain, which holds a cell.
HEAP_UNCHECKED inline u8* Pop(FreeChains& c, u32 g) {
    u8* cell = Ptr32_Unpack<u8>(c.head[g]);
    if (!(c.head[g] = Word_Load(cell)) && !(c.has[g >> 6] &= ~(u64(1) << (g & 63))))
        c.top[g >> 12] &= ~(u64(1) << (g >> 6 & 63));
    return cell;
}

// The cell heap is allocated from the current heap; its base moves to the first cell behind the
// header and its size becomes the cells' total. It has no free list and no index: the cells take the
// place of both.
void InitCells(const CellKind& k) {
    const u32 bytes = kHeapHeaderSize + k.cells * k.cellSize;
    void* mem = Mem_AllocFrom(Mem_pCore1Heap, bytes, ALIGN_32, false);
    if (!mem) OSPanic(__FILE_NAME__, __LINE__, "Memory Init: no memory for the %s", k.name);
    Heap* heap = Heap_NewInPlace(mem, bytes, k.name);
    HeapIndex_Release(heap);
    u8* first = static_cast<u8*>(mem) + kHeapHeaderSize;
    heap->base = first;
    heap->size = k.cells * k.cellSize;
    heap->rover = nullptr;
    *k.heap = heap;
    for (u32 i = k.cells; i-- > 0;)
        Push(k, first + i * k.cellSize);
    Heap_Poison(first, heap->size);
    const Range r = {reinterpret_cast<uintptr_t>(first), reinterpret_cast<uintptr_t>(first) + heap->size};
    sKindRange[&k - kKinds] = r;
    sAllCells = {std::min(sAllCells.lo, r.lo), std::max(sAllCells.hi, r.hi)};
}

void* Account(Heap* heap, const CellKind& k, u8* cell) {
    heap->used += k.cellSize;
    if (heap->used > heap->maxUsed) heap->maxUsed = heap->used;
    return cell;
}

// A cell of the newest chunk with the given alignment mask; the cells skipped to reach it join the
// chain. Null when the chunk has none left.
u8* TakeFresh(const CellKind& k, uintptr_t mask) {
    Range& f = sFresh[&k - kKinds];
    while (f.lo + k.cellSize <= f.hi && (f.lo & mask)) {
        Push(k, reinterpret_cast<u8*>(f.lo));
        f.lo += k.cellSize;
    }
    if (f.lo + k.cellSize > f.hi) return nullptr;
    u8* cell = reinterpret_cast<u8*>(f.lo);
    f.lo += k.cellSize;
    return cell;
}

// Carves a new chunk of cells from the core1 heap; false when the budget or the core1 heap is spent.
bool Grow(const CellKind& k) {
    if (sChunkBytes + kChunkBytes > kChunkBudget) return false;
    void* mem = Heap_TakeHigh(Mem_apPushedHeap[0], kChunkBytes, kChunkAlign);
    if (!mem) return false;
    Cells_MarkGranules(mem, kChunkBytes, u8(&k - kKinds + 1));
    const uintptr_t at = reinterpret_cast<uintptr_t>(mem);
    Heap_Poison(mem, kChunkBytes);
    sChunkBytes += kChunkBytes;
    Heap* heap = *k.heap;
    heap->size += kChunkBytes;
    Range& f = sFresh[&k - kKinds];
    // The rest of the previous chunk stays reachable through the chain.
    for (; f.lo + k.cellSize <= f.hi; f.lo += k.cellSize)
        Push(k, reinterpret_cast<u8*>(f.lo));
    f = {at, at + kChunkBytes};
    return true;
}

u8* TakeNew(const CellKind& k, uintptr_t mask) {
    u8* cell = TakeFresh(k, mask);
    if (!cell && Grow(k)) cell = TakeFresh(k, mask);
    return cell;
}

// Takes the newest of the cells freed last; else the cell from the lowest granule that has one. When
// the code asks for more than the cells' alignment: the newest recent cell with that alignment, else
// the first in the lowest granule that has one. Then the newest chunk's fresh cells, then a new chunk.
// An exhausted heap says so once.
void* TakeCell(const CellKind& k, Align_t code) {
    Heap* heap = *k.heap;
    FreeChains& c = sChains[&k - kKinds];
    u8* cell = nullptr;
    if ((code & 31) > k.code) {
        const uintptr_t mask = Heap_AlignBytes(code) - 1;
        for (u32 i = c.recentCount; i-- > 0;)
            if (!(reinterpret_cast<uintptr_t>(c.recent[i]) & mask)) {
                cell = c.recent[i];
                c.recent[i] = c.recent[--c.recentCount];
                return Account(heap, k, cell);
            }
        for (u32 g = LowestGranule(c); g < kGranules && !cell; g = NextGranule(c, g + 1))
            cell = Unchain(c, g, mask);
        if (!cell && (cell = TakeNew(k, mask))) return Account(heap, k, cell);
        if (!cell) {
            if (!(heap->flags & kHeapReportedAligned)) {
                heap->flags |= kHeapReportedAligned;
                OSReport(k.outAlignedText, int(code));
            }
            return nullptr;
        }
    } else if (c.recentCount) {
        cell = c.recent[--c.recentCount];
    } else if (const u32 g = LowestGranule(c); g < kGranules) {
        cell = Pop(c, g);
    } else if ((cell = TakeNew(k, 0))) {
        return Account(heap, k, cell);
    } else {
        if (!(heap->flags & kHeapReportedEmpty)) {
            heap->flags |= kHeapReportedEmpty;
            OSReport(k.outText, int(code));
        }
        return nullptr;
    }
    return Account(heap, k, cell);
}

void* AllocateCell(const CellKind& k, Align_t code) {
    void* cell = TakeCell(k, code);
    if (cell) Heap_Unpoison(cell, k.cellSize);
    return cell;
}

// What holds p: 1 + the index of its cell kind, kSlabGranule for a size-class cell, 0 when p is no
// cell. The first cells are told by their ranges, the cells added later by their granule.
inline u8 KindAt(const void* p) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (at < sAllCells.lo || at >= sAllCells.hi) return at >> 32 ? 0 : sGranuleKind[at >> kGranuleShift];
    for (u8 i = 0; i < 3; ++i)
        if (at >= sKindRange[i].lo && at < sKindRange[i].hi) return u8(i + 1);
    return 0;
}

} // namespace

void Cells_MarkGranules(const void* at, u32 bytes, u8 kind) {
    const uintptr_t lo = reinterpret_cast<uintptr_t>(at);
    for (uintptr_t g = lo >> kGranuleShift; g < (lo + bytes) >> kGranuleShift; ++g) sGranuleKind[g] = kind;
}

void Init8ByteHeap() { InitCells(kKinds[0]); }
void Init16ByteHeap() { InitCells(kKinds[1]); }
void Init32ByteHeap() { InitCells(kKinds[2]); }
void* AllocateFrom8ByteHeap(Align_t align) { return AllocateCell(kKinds[0], align); }
void* AllocateFrom16ByteHeap(Align_t align) { return AllocateCell(kKinds[1], align); }
void* AllocateFrom32ByteHeap(Align_t align) { return AllocateCell(kKinds[2], align); }

void* Cells_Alloc(u32 size, Align_t code) {
    const CellKind& k = kKinds[size <= 8 ? 0 : size <= 16 ? 1 : 2];
    if (!*k.heap) return nullptr; // not built yet
    void* cell = TakeCell(k, code);
    if (cell) Heap_Unpoison(cell, size);
    return cell;
}

Heap* Cells_Owner(const void* p) {
    const u8 kind = KindAt(p);
    if (kind == kSlabGranule) return SizeCells_Record();
    return kind ? *kKinds[kind - 1].heap : nullptr;
}

bool Cells_Free(void* p) {
    const u8 kind = KindAt(p);
    if (!kind) return false;
    if (kind == kSlabGranule) {
        SizeCells_Free(p);
        return true;
    }
    const CellKind& k = kKinds[kind - 1];
    Heap_Poison(p, k.cellSize);
    FreeChains& c = sChains[kind - 1];
    if (c.recentCount < kRecentCells)
        c.recent[c.recentCount++] = static_cast<u8*>(p);
    else
        Push(k, static_cast<u8*>(p));
    (*k.heap)->used -= k.cellSize;
    return true;
}
