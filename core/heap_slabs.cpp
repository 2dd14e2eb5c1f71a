// Size-class cells of 48 to 128 bytes (in steps of 16) for requests of 33 to 128 bytes made to the
// current heap while nothing is pushed: the objects of the host's wider pointers that no longer fit
// the 32-byte cells. They take and give back cells in constant time, where the best fit costs a search
// that grows with the heap's free blocks.
//
// The cells lie in slabs: blocks of the core1 heap whose data fills one 64 KB granule of the low 4 GB
// (taken at that alignment, 8 bytes short of it, so that the next slab's header ends the granule and
// slabs lie side by side). A slab's own header, at its start, keeps the chain of its free cells, the
// cells never handed out yet and the count of those in use; the slabs of a class that have room form a
// list, the slab of the cell freed last in front. A slab that empties goes back to the core1 heap once
// its class holds another empty slab, so cells never hold memory the program no longer uses for long.
//
// One heap record, "48-128 Byte Heap", carries the statistics of all classes: size is its header and
// the slabs' bytes, used the cells in use.
#include <cstdint>

#include "core/heap_index.h"
#include "core/heap_internal.h"

namespace {

constexpr u32 kGranule = 1u << kCellGranuleShift;
constexpr u32 kSlabBytes = kGranule - kBlockHeaderSize;
constexpr Align_t kSlabAlign = kCellGranuleShift;
constexpr u32 kClassStep = 16;
constexpr u32 kFirstClass = 48;
constexpr int kClasses = int((kLargestClassCell - kFirstClass) / kClassStep + 1);

struct Slab {
    u32 freeCells; // chain through the cells' first word; 0 ends it
    u32 fresh;     // offset of the first cell never handed out
    u32 live;      // cells in use
    u32 cls;
    u32 prev, next; // the class's slabs with room
    u32 pad[2];
};
constexpr u32 kSlabHeader = sizeof(Slab); // a multiple of 16: the cells stay 16-aligned
static_assert(kSlabHeader % 16 == 0);

struct Class {
    u32 cellSize;
    Slab* room;  // first slab with a free cell
    u32 empties; // slabs without a cell in use
};

Heap* sRecord;
bool sOn = true;
Class sClasses[kClasses] = {{48, nullptr, 0}, {64, nullptr, 0},  {80, nullptr, 0},
                            {96, nullptr, 0}, {112, nullptr, 0}, {128, nullptr, 0}};
static_assert(kClasses == 6);

inline Slab* SlabOf(const void* p) {
    return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(kGranule - 1));
}
inline u8* At(Slab* s, u32 offset) { return reinterpret_cast<u8*>(s) + offset; }

HEAP_UNCHECKED bool HasRoom(const Slab* s, u32 cellSize) {
    return s->freeCells || s->fresh + cellSize <= kSlabBytes;
}

HEAP_UNCHECKED void Link(Class& c, Slab* s) {
    s->prev = 0;
    s->next = Ptr32_Pack(c.room);
    if (c.room) c.room->prev = Ptr32_Pack(s);
    c.room = s;
}

HEAP_UNCHECKED void Unlink(Class& c, Slab* s) {
    Slab* prev = Ptr32_Unpack<Slab>(s->prev);
    Slab* next = Ptr32_Unpack<Slab>(s->next);
    if (prev)
        prev->next = s->next;
    else
        c.room = next;
    if (next) next->prev = s->prev;
}

HEAP_UNCHECKED Slab* NewSlab(Class& c) {
    void* mem = Heap_TakeHigh(Mem_apPushedHeap[0], kSlabBytes, kSlabAlign);
    if (!mem) return nullptr;
    Heap_Poison(mem, kSlabBytes);
    Slab* s = static_cast<Slab*>(mem);
    s->freeCells = 0;
    s->fresh = kSlabHeader;
    s->live = 0;
    s->cls = u32(&c - sClasses);
    Link(c, s);
    ++c.empties;
    Cells_MarkGranules(mem, kGranule, kSlabGranule);
    sRecord->size += kSlabBytes;
    return s;
}

// Gives back a slab that has just emptied (not counted among the class's empty slabs).
HEAP_UNCHECKED void DropSlab(Class& c, Slab* s) {
    Unlink(c, s);
    Cells_MarkGranules(s, kGranule, 0);
    sRecord->size -= kSlabBytes;
    HeapBlock* hdr = Block_Of(s);
    Heap_GiveBack(Ptr32_Unpack<Heap>(Block_Link(hdr)), hdr);
}

HEAP_UNCHECKED u8* Take(Class& c) {
    Slab* s = c.room;
    if (!s && !(s = NewSlab(c))) return nullptr;
    u8* cell;
    if (s->freeCells) {
        cell = Ptr32_Unpack<u8>(s->freeCells);
        s->freeCells = Word_Load(cell);
    } else {
        cell = At(s, s->fresh);
        s->fresh += c.cellSize;
    }
    if (s->live++ == 0) --c.empties;
    if (!HasRoom(s, c.cellSize)) Unlink(c, s);
    return cell;
}

HEAP_UNCHECKED void Give(void* p) {
    Slab* s = SlabOf(p);
    Class& c = sClasses[s->cls];
    Heap_Poison(p, c.cellSize);
    const bool wasFull = !HasRoom(s, c.cellSize);
    Word_Store(p, s->freeCells);
    s->freeCells = Ptr32_Pack(p);
    // The slab goes to the front of the list: the next cell taken is the one just freed, likely cached.
    if (wasFull) {
        Link(c, s);
    } else if (c.room != s) {
        Unlink(c, s);
        Link(c, s);
    }
    sRecord->used -= c.cellSize;
    if (--s->live > 0) return;
    if (c.empties > 0)
        DropSlab(c, s); // one empty slab per class is enough
    else
        ++c.empties;
}

} // namespace

void SizeCells_Init() {
    void* mem = Mem_AllocFrom(Mem_pCore1Heap, kHeapHeaderSize, ALIGN_LOW_END | ALIGN_32, false);
    if (!mem) OSPanic(__FILE_NAME__, __LINE__, "Memory Init: no memory for the 48-128 byte cells");
    Heap* heap = Heap_NewInPlace(mem, kHeapHeaderSize, "48-128 Byte Heap");
    HeapIndex_Release(heap);
    heap->rover = nullptr;
    heap->minFree = 0;
    heap->flags |= kHeapCellRecord;
    sRecord = heap;
}

void* SizeCells_Alloc(u32 size) {
    if (!sRecord || !sOn || size <= 32 || size > kLargestClassCell) return nullptr;
    Class& c = sClasses[(size - 33) / kClassStep];
    u8* cell = Take(c);
    if (!cell) return nullptr; // no room for a slab: the best fit tries
    sRecord->used += c.cellSize;
    if (sRecord->used > sRecord->maxUsed) sRecord->maxUsed = sRecord->used;
    Heap_Unpoison(cell, size);
    return cell;
}

void SizeCells_Free(void* p) { Give(p); }

Heap* SizeCells_Record() { return sRecord; }

void SizeCells_Use(bool on) { sOn = on; }
