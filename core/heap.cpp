// Allocation and freeing inside one heap: best fit from the high end, lowest fit from the low end,
// merging of free neighbours. The choices are those of walks along the free list; a heap with room for
// it keeps an index of its free blocks (heap_index.h) that finds the same blocks without walking.
//
// Block sizes and headers are kept 8-aligned: a request takes at least 8 bytes rounded up to a
// multiple of 8, and alignments below 8 are raised to 8. A free block is then either used whole or
// leaves room for a header, and every header can be read as two aligned words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/heap_index.h"
#include "core/heap_internal.h"

namespace {

inline u64 BlockBytes(u32 size) { return size <= 8 ? 8 : (u64(size) + 7) & ~u64(7); }
inline uintptr_t AlignFor(Align_t code) {
    uintptr_t a = Heap_AlignBytes(code);
    return a < 8 ? 8 : a;
}

void Account(Heap* heap, u32 recorded) {
    heap->used += recorded + kBlockHeaderSize;
    // At full exhaustion used counts the first block's header, which lies in the heap's header.
    const u32 taken = heap->used + kHeapHeaderSize;
    const u32 freeNow = heap->size > taken ? heap->size - taken : 0;
    if (freeNow < heap->minFree) heap->minFree = freeNow;
    if (heap->used > heap->maxUsed) heap->maxUsed = heap->used;
}

// Best fit by walking: visits every free block once, from the rover's successor to the rover, and
// takes the smallest that can hold the request at its top; of equal sizes the first visited.
HeapBlock* WalkHigh(HeapBlock* rover, u64 least, uintptr_t mask, HeapBlock** bestPrev) {
    HeapBlock* best = nullptr;
    u32 bestSize = 0;
    HeapBlock* prev = rover;
    HeapBlock* b = Block_Next(rover);
    for (;;) {
        u32 bs = Block_Size(b);
        if (bs >= least && (!best || bs < bestSize)) {
            uintptr_t end = reinterpret_cast<uintptr_t>(Block_Data(b)) + bs;
            if (bs >= end - ((end - least) & mask)) {
                best = b;
                *bestPrev = prev;
                bestSize = bs;
                if (bs == least) break; // no smaller block can fit
            }
        }
        if (b == rover) break;
        prev = b;
        b = Block_Next(b);
    }
    return best;
}

// Lowest fit by walking: the lowest-addressed block that can hold the request at its aligned start.
HeapBlock* WalkLow(HeapBlock* rover, u64 least, uintptr_t align, HeapBlock** bestPrev) {
    HeapBlock* best = nullptr;
    HeapBlock* prev = rover;
    HeapBlock* b = Block_Next(rover);
    for (;;) {
        if (!best || b < best) {
            uintptr_t data = reinterpret_cast<uintptr_t>(Block_Data(b));
            uintptr_t start = (data + align - 1) & ~(align - 1);
            if (Block_Size(b) >= start + least - data) {
                best = b;
                *bestPrev = prev;
            }
        }
        if (b == rover) break;
        prev = b;
        b = Block_Next(b);
    }
    return best;
}

} // namespace

// Best fit: the smallest free block that can hold the request at its top; of equal sizes the first met
// from the rover's successor on. The heap's index, when it has one, finds the block the walk finds.
void* Heap_TakeHigh(Heap* heap, u32 size, Align_t code) {
    HeapBlock* rover = heap->rover;
    if (!rover) return nullptr;
    const u64 least = BlockBytes(size);
    const uintptr_t mask = ~(AlignFor(code) - 1);

    HeapBlock* best;
    HeapBlock* bestPrev = nullptr;
    if (heap->index) {
        best = HeapIndex_FindHigh(heap, least, AlignFor(code));
        if (best) bestPrev = HeapIndex_Prev(heap, best);
    } else {
        best = WalkHigh(rover, least, mask, &bestPrev);
    }
    if (!best) return nullptr;

    const u32 bestSize = Block_Size(best);
    const uintptr_t end = reinterpret_cast<uintptr_t>(Block_Data(best)) + bestSize;
    const u32 need = static_cast<u32>(end - ((end - least) & mask));
    HeapBlock* hdr = reinterpret_cast<HeapBlock*>(end - need - kBlockHeaderSize);
    if (bestSize == need) {
        // The whole block: it leaves the list and its header becomes the allocation's.
        HeapIndex_Remove(heap, best);
        if (bestPrev == best) {
            heap->rover = nullptr;
        } else {
            Block_SetLink(bestPrev, Block_Link(best));
            heap->rover = bestPrev;
        }
    } else {
        HeapIndex_Resize(heap, best, bestSize - need - kBlockHeaderSize);
        heap->rover = bestPrev;
    }
    Block_Set(hdr, Ptr32_Pack(heap), need);
    Account(heap, need);
    if (heap->used > heap->size)
        OSReport("Heap out of space!!! Heap %s is over by [%d]\n", heap->name, int(heap->size - heap->used));
    u8* p = Block_Data(hdr);
    Heap_Unpoison(p, size);
    return p;
}

// Takes the lowest-addressed free block that can hold the request at its aligned start.
void* Heap_TakeLow(Heap* heap, u32 size, Align_t code) {
    HeapBlock* rover = heap->rover;
    if (!rover) return nullptr;
    const u64 least = BlockBytes(size);
    const uintptr_t align = AlignFor(code);

    HeapBlock* bestPrev = nullptr;
    HeapBlock* best;
    if (heap->index) {
        best = HeapIndex_FindLow(heap, least, align);
        if (best) bestPrev = HeapIndex_Prev(heap, best);
    } else {
        best = WalkLow(rover, least, align, &bestPrev);
    }
    if (!best) return nullptr;

    const uintptr_t data = reinterpret_cast<uintptr_t>(Block_Data(best));
    const uintptr_t bestStart = (data + align - 1) & ~(align - 1);
    const u32 gap = static_cast<u32>(bestStart - data);
    const u32 behind = Block_Size(best) - gap - static_cast<u32>(least);
    u32 recorded = static_cast<u32>(least);
    HeapBlock* rest = nullptr; // the free block behind the allocation
    if (behind > kBlockHeaderSize)
        rest = reinterpret_cast<HeapBlock*>(bestStart + least);
    else
        recorded += behind;

    if (gap > 0) {
        // The front stays a free block; the rest follows it in the list.
        HeapIndex_Resize(heap, best, gap - kBlockHeaderSize);
        if (rest) {
            Block_Set(rest, Block_Link(best), behind - kBlockHeaderSize);
            Block_SetLink(best, Ptr32_Pack(rest));
            HeapIndex_Add(heap, rest);
        }
    } else if (bestPrev == best) {
        // The only free block: the rest, if any, replaces it.
        HeapIndex_Remove(heap, best);
        if (rest) {
            Block_Set(rest, Ptr32_Pack(rest), behind - kBlockHeaderSize);
            HeapIndex_Add(heap, rest);
        }
        heap->rover = rest;
    } else {
        HeapIndex_Remove(heap, best);
        HeapBlock* after = Block_Next(best);
        if (rest) {
            Block_Set(rest, Ptr32_Pack(after), behind - kBlockHeaderSize);
            after = rest;
        }
        Block_SetLink(bestPrev, Ptr32_Pack(after));
        if (rest) HeapIndex_Add(heap, rest);
        if (heap->rover == best) heap->rover = bestPrev;
    }

    HeapBlock* hdr = reinterpret_cast<HeapBlock*>(bestStart - kBlockHeaderSize);
    Block_Set(hdr, Ptr32_Pack(heap), recorded);
    Account(heap, recorded);
    void* p = reinterpret_cast<void*>(bestStart);
    Heap_Unpoison(p, size);
    return p;
}

// Links the block into the free list after the free block b that precedes it in address order,
// merging it with b and with b's successor where they touch. The walk to b starts at the rover; with
// an index b is known at once.
void Heap_GiveBack(Heap* heap, HeapBlock* f) {
    u32 fsize = Block_Size(f);
    heap->used -= fsize + kBlockHeaderSize;
    Heap_Poison(Block_Data(f), fsize);

    HeapBlock* b = heap->rover;
    if (!b) {
        Block_SetLink(f, Ptr32_Pack(f));
        heap->rover = f;
        HeapIndex_Add(heap, f);
        return;
    }
    if (heap->index) b = HeapIndex_Place(heap, f);
    for (;;) {
        HeapBlock* n = Block_Next(b);
        if (n == f || b == f)
            OSPanic(__FILE_NAME__, __LINE__, "Heap_Free: block %p of heap %s is not allocated (already free)",
                    Block_Data(f), heap->name);
        if (b < n ? (b < f && f < n) : (f > b || f < n)) break;
        b = n;
    }

    HeapBlock* n = Block_Next(b);
    if (Block_Data(f) + fsize == reinterpret_cast<u8*>(n)) {
        u32 merged = fsize + kBlockHeaderSize + Block_Size(n);
        HeapIndex_Remove(heap, n);
        if (n == b) {
            // b is the only free block and lies right behind: f takes it in and stands alone.
            Block_Set(f, Ptr32_Pack(f), merged);
            heap->rover = f;
            HeapIndex_Add(heap, f);
            return;
        }
        Block_Set(f, Block_Link(n), merged);
        fsize = merged;
    } else {
        Block_SetLink(f, Ptr32_Pack(n));
    }
    if (Block_Data(b) + Block_Size(b) == reinterpret_cast<u8*>(f)) {
        Block_SetLink(b, Block_Link(f));
        HeapIndex_Resize(heap, b, Block_Size(b) + kBlockHeaderSize + fsize);
    } else {
        Block_SetLink(b, Ptr32_Pack(f));
        HeapIndex_Add(heap, f);
    }
    heap->rover = b;
}

void* Heap_AllocAlign(Heap* heap, u32 size, Align_t code) {
    Mem_FreeQueuedIfAny();
    if (Mem_iPushed == 0 && size <= kLargestClassCell) {
        if (size <= 32) {
            if (void* p = Cells_Alloc(size, code)) return p;
            // No cell left: the named heap serves the request.
        } else if (heap == Mem_apPushedHeap[0] && code <= ALIGN_16) {
            if (void* p = SizeCells_Alloc(size)) return p;
        }
    }
    const bool low = Heap_IsLowEnd(code);
    if (void* p = low ? Heap_TakeLow(heap, size, code) : Heap_TakeHigh(heap, size, code)) return p;

    Heap_ReportWatermarks();
    if (low)
        OSReport("AllocateFromLowEnd - We do not have a node with enough room to make this allocation "
                 "(size = %d).  We are out of memory!\n",
                 int(size));
    else
        OSReport("Heap_AllocAlign - Error NO MEMORY: Heap %s size=%d, align=%d, avail=%d\n", heap->name,
                 int(size), int(code), int(heap->size - heap->used));
    return nullptr;
}

void Heap_FreeEngine(void* p) {
    if (Cells_Free(p)) return;
    HeapBlock* hdr = Block_Of(p);
    // An allocated block names its heap, whose base is the heap itself; a freed one names a block.
    const u32 link = Block_Link(hdr);
    Heap* heap = Ptr32_Unpack<Heap>(link);
    if (!link || (link & 7) || Word_Load(reinterpret_cast<u8*>(heap) + offsetof(Heap, base)) != link)
        OSPanic(__FILE_NAME__, __LINE__, "Heap_Free: block %p is not allocated", p);
    Heap_GiveBack(heap, hdr);
}

void Heap_Free(void* p) {
    if (gMemForeignBlocks.load(std::memory_order_relaxed) && p && !Mem_InArenas(p) && !Mem_InListedHeap(p)) {
        std::free(p); // made outside the engine's calls (mem_outside.h)
        return;
    }
    if (Mem_IsHostPointer(p)) {
        HostHeap_Free(p);
        return;
    }
    if (!Mem_OnMainThread()) {
        // The engine heaps belong to the main thread: it frees the block at its next call.
        if (p) Mem_QueueFree(p);
        return;
    }
    Mem_FreeQueuedIfAny();
    if (p) Heap_FreeEngine(p);
}

void Mem_Free(void* p) { Heap_Free(p); }

// Gives back the tail of a block from `from` (8-aligned, leaving room for a header) to its end.
void Mem_FreePart(void* block, void* from) {
    Mem_FreeQueuedIfAny();
    HeapBlock* hdr = Block_Of(block);
    u8* at = static_cast<u8*>(from);
    u8* end = static_cast<u8*>(block) + (Cells_Owner(block) ? 0 : Block_Size(hdr));
    if ((reinterpret_cast<uintptr_t>(at) & 7) || at < block || end - at < ptrdiff_t(kBlockHeaderSize)) {
        OSReport("Mem_FreePart: cannot free from %p in the block %p\n", from, block);
        return;
    }
    Heap* heap = Ptr32_Unpack<Heap>(Block_Link(hdr));
    const u32 rest = static_cast<u32>(end - at);
    Block_SetSize(hdr, static_cast<u32>(at - static_cast<u8*>(block)));
    HeapBlock* tail = reinterpret_cast<HeapBlock*>(at);
    Block_Set(tail, Ptr32_Pack(heap), rest - kBlockHeaderSize);
    Heap_Poison(tail, kBlockHeaderSize);
    Heap_GiveBack(heap, tail);
}

u32 GetAlignedValue(u32 v, Align_t code) {
    u32 a = Heap_AlignBytes(code);
    return (v + a - 1) & ~(a - 1);
}
