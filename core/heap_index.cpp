// The free-block index (see heap_index.h). Blocks are named by the 32-bit address of their header,
// 0 being none. The functions that touch nodes or the record work in poisoned free space and are not
// checked by the sanitizer.
#include "core/heap_index.h"

#include <cstddef>
#include <cstring>

namespace {

// Node words, from the block's data start.
enum : int { kBack = 0, kNext = 1, kPrev = 2 };

static_assert(kIndexNodeBytes >= 3 * 4, "a block of 16 data bytes holds the whole node");
static_assert(sizeof(HeapIndex) % 8 == 0, "the record keeps the words behind it aligned");
// A freed block's link names the next free block; Heap_Free reads the word where a heap keeps its base
// there to tell a heap from a block. In the block that holds the record that word is the record's first.
static_assert(kBlockHeaderSize + kIndexNodeBytes == offsetof(Heap, base) && offsetof(HeapIndex, zero) == 0,
              "the record's zero word lies where a heap's base would");

inline HeapBlock* Blk(u32 b) {
    return Ptr32_Unpack<HeapBlock>(b);
}
inline u32 Raw(const void* b) {
    return Ptr32_Pack(b);
}

HEAP_UNCHECKED inline u32 Word(u32 b, int i) {
    return reinterpret_cast<const u32*>(uintptr_t(b) + kBlockHeaderSize)[i];
}
HEAP_UNCHECKED inline void SetWord(u32 b, int i, u32 v) {
    reinterpret_cast<u32*>(uintptr_t(b) + kBlockHeaderSize)[i] = v;
}
HEAP_UNCHECKED inline u32 SizeOf(u32 b) {
    return Block_Size(Blk(b));
}
HEAP_UNCHECKED inline u32 LinkOf(u32 b) {
    return Block_Link(Blk(b));
}

// ---- size classes (blocks of 16 data bytes and more) ---------------------------------------------
// One class per size up to 256 bytes, then eight per power of two.
inline bool IsClassed(u32 size) {
    return size >= 16;
}
inline u32 ClassOf(u32 size) {
    if (size <= 256) return size / 8 - 2;
    const u32 top = 31 - u32(__builtin_clz(size));
    return 31 + (top - 8) * 8 + ((size >> (top - 3)) & 7);
}

HEAP_UNCHECKED void ClassAdd(HeapIndex* index, u32 b, u32 size) {
    const u32 c = ClassOf(size);
    const u32 head = index->classHead[c];
    SetWord(b, kNext, head);
    SetWord(b, kPrev, 0);
    if (head)
        SetWord(head, kPrev, b);
    else
        index->classBits[c / 64] |= u64(1) << (c % 64);
    index->classHead[c] = b;
}

HEAP_UNCHECKED void ClassRemove(HeapIndex* index, u32 b, u32 size) {
    const u32 c = ClassOf(size);
    const u32 next = Word(b, kNext), prev = Word(b, kPrev);
    if (prev) {
        SetWord(prev, kNext, next);
    } else {
        index->classHead[c] = next;
        if (!next) index->classBits[c / 64] &= ~(u64(1) << (c % 64));
    }
    if (next) SetWord(next, kPrev, prev);
}

// The first class from c on that holds a block, or -1.
HEAP_UNCHECKED int NextClass(const HeapIndex* index, u32 c) {
    for (u32 w = c / 64; w < kIndexClassWords; ++w) {
        const u64 bits = index->classBits[w] & (w == c / 64 ? ~u64(0) << (c % 64) : ~u64(0));
        if (bits) return int(w * 64 + u32(__builtin_ctzll(bits)));
    }
    return -1;
}

// ---- 8-byte blocks: counted by the alignment of their data --------------------------------------
inline u32 AlignLevel(uintptr_t align) {
    return align >= 128 ? 4 : u32(__builtin_ctzll(align)) - 3;
}

HEAP_UNCHECKED void CountEight(HeapIndex* index, u32 b, int by) {
    const u32 data = b + kBlockHeaderSize;
    for (u32 level = 0; level < 5 && !(data & ((8u << level) - 1)); ++level)
        index->eights[level] += by;
}

// ---- links back ---------------------------------------------------------------------------------
// The first block with data after b in the list, around the heap; b itself when there is no other.
HEAP_UNCHECKED u32 NextWithData(u32 b) {
    u32 x = LinkOf(b);
    while (x != b && !SizeOf(x))
        x = LinkOf(x);
    return x;
}

// b, linked into the list, has come to hold data.
HEAP_UNCHECKED void BackAdd(HeapIndex* index, u32 b) {
    const u32 next = NextWithData(b);
    if (next == b) {
        SetWord(b, kBack, b);
        index->highest = b;
        return;
    }
    SetWord(b, kBack, Word(next, kBack));
    SetWord(next, kBack, b);
    if (b > index->highest) index->highest = b;
}

// b, still linked into the list, stops holding data.
HEAP_UNCHECKED void BackRemove(HeapIndex* index, u32 b) {
    const u32 next = NextWithData(b);
    if (next == b) {
        index->highest = 0;
        return;
    }
    const u32 back = Word(b, kBack);
    SetWord(next, kBack, back);
    if (index->highest == b) index->highest = back;
}

// Class list or count, by size.
HEAP_UNCHECKED void Enter(HeapIndex* index, u32 b, u32 size) {
    if (IsClassed(size))
        ClassAdd(index, b, size);
    else if (size)
        CountEight(index, b, 1);
    else
        ++index->empties;
}
HEAP_UNCHECKED void Leave(HeapIndex* index, u32 b, u32 size) {
    if (IsClassed(size))
        ClassRemove(index, b, size);
    else if (size)
        CountEight(index, b, -1);
    else
        --index->empties;
}

// The walk's test: the request's top, rounded down to the alignment, still starts inside the block.
struct Request {
    u64 least;
    uintptr_t align;
};
inline bool Fits(u32 b, u32 size, const Request& r) {
    const uintptr_t end = uintptr_t(b) + kBlockHeaderSize + size;
    return size >= r.least && size >= end - ((end - r.least) & ~(r.align - 1));
}

// A free block before the place of b (a block of the heap, free or not) with only empty blocks in
// between. Stepping through the headers behind b (allocated blocks name the heap in their link) finds
// the first free block after b; the first with data from there on names the one before it.
HEAP_UNCHECKED HeapBlock* Before(Heap* heap, HeapBlock* b) {
    const HeapIndex* index = heap->index;
    const u32 allocated = Raw(heap);
    const uintptr_t end =
        reinterpret_cast<uintptr_t>(Block_Data(&heap->firstBlock)) + ((heap->size - kHeapHeaderSize) & ~7u);
    uintptr_t at = reinterpret_cast<uintptr_t>(Block_Data(b)) + Block_Size(b);
    for (int steps = 0; steps < kPlaceSteps; ++steps) {
        if (at >= end) return index->highest ? Blk(index->highest) : heap->rover.get();
        const HeapBlock* h = reinterpret_cast<const HeapBlock*>(at);
        if (Block_Link(h) != allocated) {
            const u32 next = Block_Size(h) ? u32(at) : NextWithData(u32(at));
            return Blk(Word(next, kBack));
        }
        at += kBlockHeaderSize + Block_Size(h);
    }
    return heap->rover; // a long run of allocated blocks: the walk starts where it would without the index
}

// The highest free block: at or above the highest with data.
HEAP_UNCHECKED HeapBlock* Highest(Heap* heap) {
    HeapBlock* b = heap->index->highest ? Blk(heap->index->highest) : heap->rover.get();
    while (Block_Next(b) > b)
        b = Block_Next(b);
    return b;
}

void Clear(HeapIndex* index) {
    Heap_Unpoison(index, sizeof(HeapIndex));
    std::memset(index, 0, sizeof(HeapIndex));
    Heap_Poison(index, sizeof(HeapIndex));
}

} // namespace

HEAP_UNCHECKED void HeapIndex_Build(Heap* heap) {
    heap->index = nullptr;
    HeapBlock* rover = heap->rover;
    if ((heap->flags & kHeapLinear) || !rover) return;
    // The record goes to the largest block.
    HeapBlock* home = nullptr;
    HeapBlock* b = rover;
    do {
        if (Block_Size(b) >= kIndexHomeBytes && (!home || Block_Size(b) > Block_Size(home))) home = b;
        b = Block_Next(b);
    } while (b != rover);
    if (!home) return;
    HeapIndex* index = reinterpret_cast<HeapIndex*>(Block_Data(home) + kIndexNodeBytes);
    Clear(index);
    heap->index = index;

    // From the lowest block up: classes and counts, and each block with data naming the one before.
    HeapBlock* lowest = Block_Next(Highest(heap));
    u32 first = 0, last = 0;
    b = lowest;
    do {
        const u32 x = Raw(b), size = Block_Size(b);
        Enter(index, x, size);
        if (size) {
            if (last)
                SetWord(x, kBack, last);
            else
                first = x;
            last = x;
        }
        b = Block_Next(b);
    } while (b != lowest);
    SetWord(first, kBack, last);
    index->highest = last;
}

void HeapIndex_BuildIfRoom(Heap* heap, HeapBlock* b) {
    // Room to spare, so that a heap near its end does not build again at every free.
    if (!heap->index && !(heap->flags & kHeapLinear) && Block_Size(b) >= 2 * kIndexHomeBytes)
        HeapIndex_Build(heap);
}

void HeapIndex_Disable(Heap* heap) {
    heap->flags |= kHeapLinear;
    heap->index = nullptr;
}

HEAP_UNCHECKED void HeapIndex_Add(Heap* heap, HeapBlock* b) {
    HeapIndex* index = heap->index;
    if (!index) return;
    const u32 size = Block_Size(b);
    Enter(index, Raw(b), size);
    if (size) BackAdd(index, Raw(b));
}

HEAP_UNCHECKED void HeapIndex_Remove(Heap* heap, HeapBlock* b) {
    HeapIndex* index = heap->index;
    if (!index) return;
    const u32 size = Block_Size(b);
    Leave(index, Raw(b), size);
    if (size) BackRemove(index, Raw(b));
}

HEAP_UNCHECKED void HeapIndex_Resize(Heap* heap, HeapBlock* b, u32 size) {
    HeapIndex* index = heap->index;
    const u32 old = Block_Size(b);
    const u32 x = Raw(b);
    // A block that stays in its class keeps its place in the class list.
    const bool stays = IsClassed(old) && IsClassed(size) && ClassOf(old) == ClassOf(size);
    if (index && !stays) Leave(index, x, old);
    if (index && old && !size) BackRemove(index, x);
    Block_SetSize(b, size);
    if (!index) return;
    if (!stays) Enter(index, x, size);
    if (size && !old) BackAdd(index, x);
}

HEAP_UNCHECKED HeapBlock* HeapIndex_FindHigh(Heap* heap, u64 least, uintptr_t align) {
    const HeapIndex* index = heap->index;
    if (least > 0xFFFFFFF8u) return nullptr;
    const Request r = {least, align};
    HeapBlock* rover = heap->rover;
    if (least == 8 && index->eights[AlignLevel(align)]) {
        // An 8-byte block beats every larger one: the first that fits after the rover.
        HeapBlock* b = rover;
        do {
            b = Block_Next(b);
            if (Block_Size(b) == 8 && Fits(Raw(b), 8, r)) return b;
        } while (b != rover);
    }
    // The first class with a fitting block holds the best: the smallest, of equal sizes the first met
    // after the rover (the nearest above it, else the lowest).
    const u32 from = Raw(rover) + 1;
    for (int c = NextClass(index, ClassOf(least < 16 ? 16 : u32(least))); c >= 0;
         c = NextClass(index, u32(c) + 1)) {
        u32 best = 0, bestSize = 0, bestDistance = 0;
        for (u32 x = index->classHead[c]; x; x = Word(x, kNext)) {
            const u32 size = SizeOf(x);
            if ((best && size > bestSize) || !Fits(x, size, r)) continue;
            const u32 distance = x - from;
            if (!best || size < bestSize || distance < bestDistance) {
                best = x;
                bestSize = size;
                bestDistance = distance;
            }
        }
        if (best) return Blk(best);
    }
    return nullptr;
}

HEAP_UNCHECKED HeapBlock* HeapIndex_FindLow(Heap* heap, u64 least, uintptr_t align, HeapBlock** prev) {
    // From the lowest block upwards to the first that fits.
    HeapBlock* high = Highest(heap);
    HeapBlock* before = high;
    HeapBlock* b = Block_Next(high);
    for (;;) {
        const uintptr_t data = reinterpret_cast<uintptr_t>(Block_Data(b));
        const uintptr_t start = (data + align - 1) & ~(align - 1);
        if (Block_Size(b) >= start + least - data) {
            *prev = before;
            return b;
        }
        if (b == high) return nullptr;
        before = b;
        b = Block_Next(b);
    }
}

HEAP_UNCHECKED HeapBlock* HeapIndex_Prev(Heap* heap, HeapBlock* b) {
    HeapBlock* p = Block_Size(b) ? Blk(Word(Raw(b), kBack)) : Before(heap, b);
    if (heap->index->empties) // else the block named is the one before
        while (Block_Next(p) != b)
            p = Block_Next(p);
    return p;
}

HeapBlock* HeapIndex_Place(Heap* heap, HeapBlock* f) {
    return Before(heap, f);
}

bool HeapIndex_Within(const Heap* heap, uintptr_t lo, uintptr_t hi) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(heap->index.get());
    return at && at < hi && at + sizeof(HeapIndex) > lo;
}

HEAP_UNCHECKED void HeapIndex_Move(Heap* heap) {
    HeapIndex* index = heap->index;
    int top = -1;
    for (int c = NextClass(index, 0); c >= 0; c = NextClass(index, u32(c) + 1))
        top = c;
    u32 largest = 0;
    if (top >= 0)
        for (u32 x = index->classHead[top]; x; x = Word(x, kNext))
            if (!largest || SizeOf(x) > SizeOf(largest)) largest = x;
    if (!largest || SizeOf(largest) < kIndexHomeBytes) {
        heap->index = nullptr;
        return;
    }
    u8* to = Block_Data(Blk(largest)) + kIndexNodeBytes;
    Heap_Unpoison(to, sizeof(HeapIndex));
    Heap_Unpoison(index, sizeof(HeapIndex));
    std::memmove(to, index, sizeof(HeapIndex));
    Heap_Poison(index, sizeof(HeapIndex));
    Heap_Poison(to, sizeof(HeapIndex));
    heap->index = reinterpret_cast<HeapIndex*>(to);
}

HEAP_UNCHECKED bool HeapIndex_IsConsistent(Heap* heap) {
    const HeapIndex* index = heap->index;
    if (!index) return true;
    if (!heap->rover) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(index);

    // Class lists: linked both ways, each block in its own class.
    u32 listed = 0;
    for (u32 c = 0; c < kIndexClasses; ++c) {
        const u32 head = index->classHead[c];
        if (bool(head) != bool(index->classBits[c / 64] >> (c % 64) & 1)) return false;
        u32 prev = 0;
        for (u32 x = head; x; prev = x, x = Word(x, kNext)) {
            if (Word(x, kPrev) != prev || !IsClassed(SizeOf(x)) || ClassOf(SizeOf(x)) != c ||
                ++listed > 0x10000000u)
                return false;
        }
    }
    // From the lowest block up: each in its class or counted, each with data naming the one before.
    HeapBlock* lowest = Block_Next(Highest(heap));
    u32 classed = 0, eights[5] = {}, empties = 0, first = 0, last = 0;
    bool home = false;
    HeapBlock* b = lowest;
    do {
        const u32 x = Raw(b), size = Block_Size(b);
        const uintptr_t data = reinterpret_cast<uintptr_t>(Block_Data(b));
        if (at >= data + kIndexNodeBytes && at + sizeof(HeapIndex) <= data + size) home = true;
        empties += !size;
        if (IsClassed(size)) {
            ++classed;
            u32 y = index->classHead[ClassOf(size)];
            while (y && y != x)
                y = Word(y, kNext);
            if (!y) return false;
        } else if (size) {
            for (u32 level = 0; level < 5 && !(data & ((8u << level) - 1)); ++level)
                ++eights[level];
        }
        if (size) {
            if (last && Word(x, kBack) != last) return false;
            if (!last) first = x;
            last = x;
        }
        b = Block_Next(b);
    } while (b != lowest);
    for (u32 level = 0; level < 5; ++level)
        if (eights[level] != index->eights[level]) return false;
    return home && classed == listed && empties == index->empties && first && Word(first, kBack) == last &&
           index->highest == last;
}
