// The free-block index (see heap_index.h). Blocks are named by the 32-bit address of their header,
// 0 being none. The functions that touch nodes or the record work in poisoned free space and are not
// checked by the sanitizer.
#include "core/heap_index.h"

#include <cstddef>
#include <cstring>

namespace {

// Node words, from the block's data start.
enum : int { kNext = 0, kPrev = 1, kRoomyBefore = 2 };

static_assert(kIndexRoomyBytes >= 3 * 4, "a roomy block holds the whole node");
static_assert(sizeof(HeapIndex) % 8 == 0, "the record keeps the words behind it aligned");
// A freed block's link names the next free block; Heap_Free reads the word where a heap keeps its base
// there to tell a heap from a block. In the block that holds the record that word is the record's first.
static_assert(kBlockHeaderSize + kIndexRoomyBytes == offsetof(Heap, base) && offsetof(HeapIndex, zero) == 0,
              "the record's zero word lies where a heap's base would");

inline HeapBlock* Blk(u32 b) { return Ptr32_Unpack<HeapBlock>(b); }
inline u32 Raw(const void* b) { return Ptr32_Pack(b); }

HEAP_UNCHECKED inline u32 Word(u32 b, int i) {
    return reinterpret_cast<const u32*>(uintptr_t(b) + kBlockHeaderSize)[i];
}
HEAP_UNCHECKED inline void SetWord(u32 b, int i, u32 v) {
    reinterpret_cast<u32*>(uintptr_t(b) + kBlockHeaderSize)[i] = v;
}
HEAP_UNCHECKED inline u32 SizeOf(u32 b) { return Block_Size(Blk(b)); }
HEAP_UNCHECKED inline u32 LinkOf(u32 b) { return Block_Link(Blk(b)); }

inline bool IsRoomy(u32 size) { return size >= kIndexRoomyBytes; }

// ---- size classes -------------------------------------------------------------------------------
// One class per size up to 256 bytes, then eight per power of two.
inline u32 ClassOf(u32 size) {
    if (size <= 256) return size / 8 - 1;
    const u32 top = 31 - u32(__builtin_clz(size));
    return 32 + (top - 8) * 8 + ((size >> (top - 3)) & 7);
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

// The walk's test: the request's top, rounded down to the alignment, still starts inside the block.
struct Request {
    u64 least;
    uintptr_t align;
};
inline bool Fits(u32 b, u32 size, const Request& r) {
    const uintptr_t end = uintptr_t(b) + kBlockHeaderSize + size;
    return size >= r.least && size >= end - ((end - r.least) & ~(r.align - 1));
}

// ---- roomy links --------------------------------------------------------------------------------
// The first roomy block after b in the list, around the heap; b itself when there is no other.
HEAP_UNCHECKED u32 NextRoomy(u32 b) {
    u32 x = LinkOf(b);
    while (x != b && !IsRoomy(SizeOf(x))) x = LinkOf(x);
    return x;
}

// b, linked into the list, has become roomy.
HEAP_UNCHECKED void RoomyAdd(HeapIndex* index, u32 b) {
    const u32 next = NextRoomy(b);
    if (next == b) {
        SetWord(b, kRoomyBefore, b);
        index->highest = b;
        return;
    }
    SetWord(b, kRoomyBefore, Word(next, kRoomyBefore));
    SetWord(next, kRoomyBefore, b);
    if (b > index->highest) index->highest = b;
}

// b, still linked into the list, stops being roomy.
HEAP_UNCHECKED void RoomyRemove(HeapIndex* index, u32 b) {
    const u32 next = NextRoomy(b);
    if (next == b) {
        index->highest = 0;
        return;
    }
    const u32 before = Word(b, kRoomyBefore);
    SetWord(next, kRoomyBefore, before);
    if (index->highest == b) index->highest = before;
}

HEAP_UNCHECKED void AddBlock(HeapIndex* index, u32 b, u32 size) {
    if (size < 8) return;
    ClassAdd(index, b, size);
    if (IsRoomy(size)) RoomyAdd(index, b);
}

// A free block before the place of b (a block of the heap, free or not) with only small blocks in
// between: the roomy block before the first roomy free block behind b. Allocated blocks name the heap
// in their link; their headers chain them.
HEAP_UNCHECKED HeapBlock* RoomyBefore(Heap* heap, HeapBlock* b) {
    const HeapIndex* index = heap->index;
    const u32 allocated = Raw(heap);
    const uintptr_t end =
        reinterpret_cast<uintptr_t>(Block_Data(&heap->firstBlock)) + ((heap->size - kHeapHeaderSize) & ~7u);
    uintptr_t at = reinterpret_cast<uintptr_t>(Block_Data(b)) + Block_Size(b);
    for (int steps = 0; steps < kPlaceSteps; ++steps) {
        if (at >= end) return index->highest ? Blk(index->highest) : heap->rover.get();
        const HeapBlock* h = reinterpret_cast<const HeapBlock*>(at);
        const u32 size = Block_Size(h);
        if (Block_Link(h) != allocated && IsRoomy(size)) return Blk(Word(u32(at), kRoomyBefore));
        at += kBlockHeaderSize + size;
    }
    return heap->rover; // a long run of blocks: the walk starts where it would without the index
}

// The highest free block: at or above the highest roomy one.
HEAP_UNCHECKED HeapBlock* Highest(Heap* heap) {
    HeapBlock* b = heap->index->highest ? Blk(heap->index->highest) : heap->rover.get();
    while (Block_Next(b) > b) b = Block_Next(b);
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
    HeapIndex* index = reinterpret_cast<HeapIndex*>(Block_Data(home) + kIndexRoomyBytes);
    Clear(index);
    heap->index = index;

    // From the lowest block up: classes, and each roomy block's predecessor among the roomy ones.
    HeapBlock* lowest = Block_Next(Highest(heap));
    u32 first = 0, last = 0;
    b = lowest;
    do {
        const u32 x = Raw(b), size = Block_Size(b);
        if (size >= 8) ClassAdd(index, x, size);
        if (IsRoomy(size)) {
            if (last)
                SetWord(x, kRoomyBefore, last);
            else
                first = x;
            last = x;
        }
        b = Block_Next(b);
    } while (b != lowest);
    SetWord(first, kRoomyBefore, last);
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
    if (HeapIndex* index = heap->index) AddBlock(index, Raw(b), Block_Size(b));
}

HEAP_UNCHECKED void HeapIndex_Remove(Heap* heap, HeapBlock* b) {
    HeapIndex* index = heap->index;
    const u32 size = Block_Size(b);
    if (!index || size < 8) return;
    ClassRemove(index, Raw(b), size);
    if (IsRoomy(size)) RoomyRemove(index, Raw(b));
}

HEAP_UNCHECKED void HeapIndex_Resize(Heap* heap, HeapBlock* b, u32 size) {
    HeapIndex* index = heap->index;
    const u32 old = Block_Size(b);
    const u32 x = Raw(b);
    const bool sameClass = old >= 8 && size >= 8 && ClassOf(old) == ClassOf(size);
    if (index && !sameClass && old >= 8) ClassRemove(index, x, old);
    if (index && IsRoomy(old) && !IsRoomy(size)) RoomyRemove(index, x);
    Block_SetSize(b, size);
    if (!index) return;
    if (!sameClass && size >= 8) ClassAdd(index, x, size);
    if (IsRoomy(size) && !IsRoomy(old)) RoomyAdd(index, x);
}

HEAP_UNCHECKED HeapBlock* HeapIndex_FindHigh(Heap* heap, u64 least, uintptr_t align) {
    const HeapIndex* index = heap->index;
    if (least > 0xFFFFFFF8u) return nullptr;
    const Request r = {least, align};
    const u32 rover = Raw(heap->rover);
    // The first class with a fitting block holds the best: the smallest, of equal sizes the first met
    // after the rover (the nearest above it, else the lowest).
    for (int c = NextClass(index, ClassOf(u32(least))); c >= 0; c = NextClass(index, u32(c) + 1)) {
        u32 best = 0, bestSize = 0, bestDistance = 0;
        for (u32 x = index->classHead[c]; x; x = Word(x, kNext)) {
            const u32 size = SizeOf(x);
            if ((best && size > bestSize) || !Fits(x, size, r)) continue;
            const u32 distance = x - rover - 1;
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
    HeapBlock* p = IsRoomy(Block_Size(b)) ? Blk(Word(Raw(b), kRoomyBefore)) : RoomyBefore(heap, b);
    while (Block_Next(p) != b) p = Block_Next(p);
    return p;
}

HeapBlock* HeapIndex_Place(Heap* heap, HeapBlock* f) { return RoomyBefore(heap, f); }

bool HeapIndex_Within(const Heap* heap, uintptr_t lo, uintptr_t hi) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(heap->index.get());
    return at && at < hi && at + sizeof(HeapIndex) > lo;
}

HEAP_UNCHECKED void HeapIndex_Move(Heap* heap) {
    HeapIndex* index = heap->index;
    int top = -1;
    for (int c = NextClass(index, 0); c >= 0; c = NextClass(index, u32(c) + 1)) top = c;
    u32 largest = 0;
    if (top >= 0)
        for (u32 x = index->classHead[top]; x; x = Word(x, kNext))
            if (!largest || SizeOf(x) > SizeOf(largest)) largest = x;
    if (!largest || SizeOf(largest) < kIndexHomeBytes) {
        heap->index = nullptr;
        return;
    }
    u8* to = Block_Data(Blk(largest)) + kIndexRoomyBytes;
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
            if (Word(x, kPrev) != prev || SizeOf(x) < 8 || ClassOf(SizeOf(x)) != c || ++listed > 0x10000000u)
                return false;
        }
    }
    // From the lowest block up: each listed once in its class, each roomy one naming the one before.
    HeapBlock* lowest = Block_Next(Highest(heap));
    u32 blocks = 0, first = 0, last = 0;
    bool home = false;
    HeapBlock* b = lowest;
    do {
        const u32 x = Raw(b), size = Block_Size(b);
        const uintptr_t data = reinterpret_cast<uintptr_t>(Block_Data(b));
        if (at >= data + kIndexRoomyBytes && at + sizeof(HeapIndex) <= data + size) home = true;
        if (size >= 8) {
            ++blocks;
            u32 y = index->classHead[ClassOf(size)];
            while (y && y != x) y = Word(y, kNext);
            if (!y) return false;
        }
        if (IsRoomy(size)) {
            if (last && Word(x, kRoomyBefore) != last) return false;
            if (!last) first = x;
            last = x;
        }
        b = Block_Next(b);
    } while (b != lowest);
    return home && blocks == listed && first && Word(first, kRoomyBefore) == last && index->highest == last;
}
