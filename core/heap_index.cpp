// The free-block index (see heap_index.h). Blocks are named by the 32-bit address of their header,
// nodes by their number in the heap's pool, 0 being none. The functions that read block headers or the
// node number in a free block work in poisoned free space and are not checked by the sanitizer.
#include "core/heap_index.h"

#include <sys/mman.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace {

struct Node {
    u32 blk;        // the block's header
    u32 size;       // its data bytes (after blk: the two read as a size-tree key)
    u32 prio;       // treap priority
    u32 prev, next; // neighbours in the free list, around the heap
    u32 a[2];       // tree of the blocks of 0 data bytes, by address
    u32 s[2];       // size tree
    u32 lowest;     // size tree: the lowest block of the subtree
    u32 residues;   // size tree: bit (data mod 128) / 8 of every block of the subtree
    u32 pad;
};
static_assert(sizeof(Node) == 48 && offsetof(Node, size) == 4 && std::endian::native == std::endian::little);

// Sizes below 1 KB have a size tree each (a tree of one size is ordered by address); larger sizes share
// one per eighth of a power of two.
constexpr u32 kBinnedBelow = 1024;
constexpr u32 kSizeBins = kBinnedBelow / 8 + (32 - 10) * 8;
constexpr u32 kSizeBinWords = (kSizeBins + 63) / 64;
inline u32 BinOf(u64 size) {
    if (size < kBinnedBelow) return u32(size / 8);
    if (size >> 32) return kSizeBins;                // beyond every block
    const u32 top = 63 - u32(__builtin_clzll(size)); // 10 and more
    return kBinnedBelow / 8 + (top - 10) * 8 + u32((size >> (top - 3)) & 7);
}

} // namespace

constexpr int kLevels = 4;

struct HeapIndex {
    Node* nodes;   // the pool; node 0 is unused
    size_t mapped; // bytes mapped: the pool, then the bitmap
    u32 capacity;  // nodes the pool can hold
    // Bitmap of the free blocks' headers, unit u being the header at origin + 8u: level 0 a bit per unit,
    // each level above a bit per word of the one below.
    u64* bits[kLevels];
    u32 words[kLevels];
    u32 origin;
    u32 top;                  // nodes ever handed out
    u32 spare;                // chain of nodes given back, through `next`
    u32 aRoot;                // address tree of the free blocks of 0 data bytes (they hold no node number)
    u32 sRoot[kSizeBins];     // the size trees
    u64 sBits[kSizeBinWords]; // the trees that hold a node
    u32 count;                // free blocks
    u32 seed;
    u32 hint;                 // the node of the block the last search found
    const Heap* heap; // the heap it serves; null while the entry is unused
};

namespace {

constexpr int kMaxIndexes = 256;
HeapIndex sIndexes[kMaxIndexes]; // program memory: below 4 GB as the heap header's slot needs
std::mutex sIndexLock;           // guards handing out entries (heaps of other threads build theirs)

inline u32 Residue(u32 blk) {
    return 1u << (((blk + kBlockHeaderSize) & 127) >> 3);
}

// The walks' tests for a block of `size` data bytes whose data starts at `data`.
inline bool FitsHigh(uintptr_t data, u64 size, u64 least, uintptr_t align) {
    const uintptr_t end = data + size;
    return size >= least && size >= end - ((end - least) & ~(align - 1));
}
inline bool FitsLow(uintptr_t data, u64 size, u64 least, uintptr_t align) {
    const uintptr_t start = (data + align - 1) & ~(align - 1);
    return size >= start + least - data;
}

// The residues of the blocks of `size` bytes that fit (alignments up to 128 only): with a slack below
// the alignment, a run of slack / 8 + 1 residues modulo the alignment, repeated up to 128.
template <bool High> u32 FittingResidues(u64 size, u64 least, uintptr_t align) {
    if (size < least) return 0;
    const u32 units = u32(align / 8), run = u32((size - least) / 8) + 1;
    if (run >= units) return 0xFFFF;
    // High: the request ends aligned from data = least - size on; low: from data = -slack on.
    const u32 first = (High ? u32((least - size) / 8) : units - run + 1) & (units - 1);
    const u32 ones = (1u << run) - 1;
    u32 mask = ((ones << first) | (ones >> (units - first))) & ((1u << units) - 1);
    for (u32 w = units; w < 16; w *= 2)
        mask |= mask << w;
    return mask;
}

// ---- treaps -------------------------------------------------------------------------------------
struct Trees {
    Node* n;

    // Address tree.
    u32& A(u32 t, int d) { return n[t].a[d]; }
    bool ALess(u32 x, u32 y) const { return n[x].blk < n[y].blk; }

    // Size tree, by size then address: the key, size and block read as one word.
    u64 Key(u32 t) const {
        u64 k;
        std::memcpy(&k, &n[t].blk, sizeof k);
        return k;
    }
    u32& S(u32 t, int d) { return n[t].s[d]; }
    bool SLess(u32 x, u32 y) const { return Key(x) < Key(y); }
    void SPull(u32 t) {
        Node& x = n[t];
        x.lowest = x.blk;
        x.residues = Residue(x.blk);
        for (u32 k : x.s)
            if (k) {
                if (n[k].lowest < x.lowest) x.lowest = n[k].lowest;
                x.residues |= n[k].residues;
            }
    }

    template <bool Size> u32& Kid(u32 t, int d) { return Size ? S(t, d) : A(t, d); }
    template <bool Size> bool Less(u32 x, u32 y) const { return Size ? SLess(x, y) : ALess(x, y); }
    template <bool Size> void Pull(u32 t) {
        if (Size) SPull(t);
    }

    template <bool Size> void Split(u32 t, u32 x, u32& l, u32& r) {
        if (!t) {
            l = r = 0;
        } else if (Less<Size>(t, x)) {
            Split<Size>(Kid<Size>(t, 1), x, Kid<Size>(t, 1), r);
            l = t;
            Pull<Size>(t);
        } else {
            Split<Size>(Kid<Size>(t, 0), x, l, Kid<Size>(t, 0));
            r = t;
            Pull<Size>(t);
        }
    }
    template <bool Size> u32 Merge(u32 l, u32 r) {
        if (!l) return r;
        if (!r) return l;
        if (n[l].prio > n[r].prio) {
            Kid<Size>(l, 1) = Merge<Size>(Kid<Size>(l, 1), r);
            Pull<Size>(l);
            return l;
        }
        Kid<Size>(r, 0) = Merge<Size>(l, Kid<Size>(r, 0));
        Pull<Size>(r);
        return r;
    }
    template <bool Size> u32 Insert(u32 root, u32 x) {
        // Down to x's place; the nodes passed take x into their summaries.
        const u32 prio = n[x].prio, blk = n[x].blk;
        u32* at = &root;
        while (*at && n[*at].prio >= prio) {
            const u32 t = *at;
            if (Size) {
                n[t].residues |= Residue(blk);
                if (blk < n[t].lowest) n[t].lowest = blk;
            }
            at = &Kid<Size>(t, Less<Size>(t, x));
        }
        Split<Size>(*at, x, Kid<Size>(x, 0), Kid<Size>(x, 1));
        Pull<Size>(x);
        *at = x;
        return root;
    }
    template <bool Size> u32 EraseDeep(u32 t, u32 x) {
        if (t == x) return Merge<Size>(Kid<Size>(t, 0), Kid<Size>(t, 1));
        if (!t) return 0;
        u32& kid = Kid<Size>(t, Less<Size>(t, x));
        kid = EraseDeep<Size>(kid, x);
        Pull<Size>(t);
        return t;
    }

    // Down to x, then up the path pulling the summaries until one stays as it was.
    template <bool Size> u32 Erase(u32 root, u32 x) {
        constexpr int kPath = 96;
        u32 path[kPath];
        int depth = 0;
        u32* at = &root;
        while (*at != x) {
            const u32 t = *at;
            if (!t) return root;
            if (depth == kPath) return EraseDeep<Size>(root, x);
            path[depth++] = t;
            at = &Kid<Size>(t, Less<Size>(t, x));
        }
        *at = Merge<Size>(Kid<Size>(x, 0), Kid<Size>(x, 1));
        if (Size)
            while (depth > 0) {
                Node& t = n[path[--depth]];
                const u32 lowest = t.lowest, residues = t.residues;
                SPull(path[depth]);
                if (t.lowest == lowest && t.residues == residues) break;
            }
        return root;
    }

    // Address tree: the node of block blk.
    u32 AFind(u32 t, u32 blk) const {
        while (t && n[t].blk != blk)
            t = n[t].a[n[t].blk < blk];
        return t;
    }

    // Size tree: the first node at or after (size, blk) whose residue is in `mask`.
    bool SAtLeast(u32 t, u64 size, u32 blk) const {
        return size >> 32 ? false : Key(t) >= (size << 32 | blk);
    }
    u32 SFirst(u32 t, u32 mask) const { // the first of the subtree with a residue in mask
        while (t) {
            const u32 l = n[t].s[0];
            if (l && (n[l].residues & mask))
                t = l;
            else if (Residue(n[t].blk) & mask)
                return t;
            else
                t = (n[n[t].s[1]].residues & mask) ? n[t].s[1] : 0;
        }
        return 0;
    }
    u32 SFrom(u32 t, u64 size, u32 blk, u32 mask) const {
        if (!t || !(n[t].residues & mask)) return 0;
        if (!SAtLeast(t, size, blk)) return SFrom(n[t].s[1], size, blk, mask);
        if (u32 l = SFrom(n[t].s[0], size, blk, mask)) return l;
        if (Residue(n[t].blk) & mask) return t;
        return SFirst(n[t].s[1], mask);
    }
    // The lowest block among the nodes of `size` bytes or more.
    u32 SLowestFrom(u32 t, u64 size) const {
        u32 best = 0xFFFFFFFFu;
        while (t) {
            if (n[t].size >= size) {
                if (n[t].blk < best) best = n[t].blk;
                const u32 r = n[t].s[1];
                if (r && n[r].lowest < best) best = n[r].lowest;
                t = n[t].s[0];
            } else {
                t = n[t].s[1];
            }
        }
        return best;
    }
};

constexpr u32 kAll = 0xFFFF;

inline Trees Of(HeapIndex* x) {
    return Trees{x->nodes};
}

HEAP_UNCHECKED u32 NodeOf(HeapIndex* x, const HeapBlock* b) {
    const u32 blk = Ptr32_Pack(b);
    if (x->hint && x->nodes[x->hint].blk == blk) return x->hint;
    if (Block_Size(b) >= 8) {
        const u32 i = Word_Load(reinterpret_cast<const u8*>(b) + kBlockHeaderSize);
        if (i && i < x->top && x->nodes[i].blk == blk) return i;
    }
    const u32 i = Of(x).AFind(x->aRoot, blk);
    if (!i) OSPanic(__FILE_NAME__, __LINE__, "heap index: free block %p has no node", b);
    return i;
}

// A free block's link names the next free block; Heap_Free reads the word where a heap keeps its base
// there to tell a heap from a block: that word is kept 0.
constexpr u32 kBaseWord = offsetof(Heap, base) - kBlockHeaderSize;

HEAP_UNCHECKED void Tag(HeapIndex* x, u32 i) {
    const Node& node = x->nodes[i];
    u8* data = Ptr32_Unpack<u8>(node.blk) + kBlockHeaderSize;
    if (node.size >= 8) Word_Store(data, i);
    if (node.size >= kBaseWord + 4) Word_Store(data + kBaseWord, 0);
}

u32 NewNode(HeapIndex* x) {
    u32 i = x->spare;
    if (i) {
        x->spare = x->nodes[i].next;
    } else {
        if (x->top >= x->capacity)
            OSPanic(__FILE_NAME__, __LINE__, "heap index of %s: more free blocks than the heap can hold",
                    x->heap->name);
        i = x->top++;
    }
    x->seed ^= x->seed << 13;
    x->seed ^= x->seed >> 17;
    x->seed ^= x->seed << 5;
    Node& n = x->nodes[i];
    n = Node{};
    n.prio = x->seed;
    return i;
}

void FreeNode(HeapIndex* x, u32 i) {
    if (x->hint == i) x->hint = 0;
    x->nodes[i].blk = 0;
    x->nodes[i].next = x->spare;
    x->spare = i;
}

// ---- the size trees as one: by size, then address ---------------------------------------------
void SInsert(HeapIndex* x, u32 i) {
    const u32 bin = BinOf(x->nodes[i].size);
    x->sRoot[bin] = Of(x).Insert<true>(x->sRoot[bin], i);
    x->sBits[bin / 64] |= u64(1) << (bin % 64);
}
void SErase(HeapIndex* x, u32 i) {
    const u32 bin = BinOf(x->nodes[i].size);
    x->sRoot[bin] = Of(x).Erase<true>(x->sRoot[bin], i);
    if (!x->sRoot[bin]) x->sBits[bin / 64] &= ~(u64(1) << (bin % 64));
}
// The first tree from `bin` on that holds a node, or -1.
int NextBin(const HeapIndex* x, u32 bin) {
    for (u32 w = bin / 64; w < kSizeBinWords; ++w) {
        const u64 bits = x->sBits[w] & (w == bin / 64 ? ~u64(0) << (bin % 64) : ~u64(0));
        if (bits) return int(w * 64 + u32(__builtin_ctzll(bits)));
    }
    return -1;
}
// The first node of `size` bytes at or after blk whose residue is in mask: its own tree only.
u32 SFromSize(HeapIndex* x, u64 size, u32 blk, u32 mask) {
    const u32 root = x->sRoot[BinOf(size)];
    if (!root || !(x->nodes[root].residues & mask)) return 0;
    const u32 i = Of(x).SFrom(root, size, blk, mask);
    return i && x->nodes[i].size == size ? i : 0;
}
// The smallest size of `least` bytes or more that a free block has, 0 when none.
u64 SizeFrom(HeapIndex* x, u64 least) {
    least = (least + 7) & ~u64(7); // sizes are multiples of 8
    const u32 from = BinOf(least);
    for (int bin = NextBin(x, from); bin >= 0; bin = NextBin(x, u32(bin) + 1)) {
        const u32 root = x->sRoot[bin];
        if (u32(bin) < kBinnedBelow / 8) return x->nodes[root].size; // a tree of one size
        if (const u32 i = Of(x).SFrom(root, u32(bin) == from ? least : 0, 0, kAll)) return x->nodes[i].size;
    }
    return 0;
}
// The lowest block among the nodes of `size` bytes or more, 0xFFFFFFFF when none.
u32 SLowestAll(HeapIndex* x, u64 size) {
    const Node* n = x->nodes;
    u32 best = 0xFFFFFFFFu;
    const u32 from = BinOf(size);
    for (int bin = NextBin(x, from); bin >= 0; bin = NextBin(x, u32(bin) + 1)) {
        const u32 root = x->sRoot[bin];
        const u32 lowest = u32(bin) == from ? Of(x).SLowestFrom(root, size) : n[root].lowest;
        if (lowest < best) best = lowest;
    }
    return best;
}

// ---- the bitmap of headers --------------------------------------------------------------------
inline u32 UnitOf(const HeapIndex* x, u32 blk) {
    return (blk - x->origin) / 8;
}

void BitSet(HeapIndex* x, u32 u) {
    for (int l = 0; l < kLevels; ++l, u /= 64) {
        u64& w = x->bits[l][u / 64];
        const bool was = w != 0;
        w |= u64(1) << (u % 64);
        if (was) return;
    }
}
void BitClear(HeapIndex* x, u32 u) {
    for (int l = 0; l < kLevels; ++l, u /= 64) {
        u64& w = x->bits[l][u / 64];
        w &= ~(u64(1) << (u % 64));
        if (w) return;
    }
}
// The highest unit below u that holds a free block's header, or -1.
int64_t UnitBelow(const HeapIndex* x, u64 u) {
    int l = 0;
    int64_t pos = -1;
    for (; l < kLevels; ++l, u /= 64) {
        const u64 w = u / 64;
        if (w < x->words[l]) {
            const u64 m = x->bits[l][w] & ((u64(1) << (u % 64)) - 1);
            if (m) {
                pos = int64_t(w * 64 + 63 - u64(__builtin_clzll(m)));
                break;
            }
        }
        if (l == kLevels - 1) {
            // The top level's words below w, from the highest down.
            for (u64 j = w < x->words[l] ? w : x->words[l]; j-- > 0;)
                if (const u64 m = x->bits[l][j]) {
                    pos = int64_t(j * 64 + 63 - u64(__builtin_clzll(m)));
                    break;
                }
            if (pos < 0) return -1;
            break;
        }
    }
    for (; l > 0; --l)
        pos = pos * 64 + 63 - int64_t(__builtin_clzll(x->bits[l - 1][pos]));
    return pos;
}

// Enters node i (blk and size set) into both trees.
void Enter(HeapIndex* x, u32 i) {
    Trees t = Of(x);
    if (!x->nodes[i].size) x->aRoot = t.Insert<false>(x->aRoot, i);
    BitSet(x, UnitOf(x, x->nodes[i].blk));
    SInsert(x, i);
    ++x->count;
}

HeapIndex* Claim(const Heap* heap) {
    std::lock_guard<std::mutex> lock(sIndexLock);
    HeapIndex* unused = nullptr;
    for (HeapIndex& x : sIndexes) {
        if (x.heap == heap) return &x; // a heap made again over the same memory
        if (!x.heap && !unused) unused = &x;
    }
    if (unused) unused->heap = heap;
    return unused;
}

void Unmap(HeapIndex* x) {
    if (x->nodes) munmap(x->nodes, x->mapped);
    x->nodes = nullptr;
    x->mapped = 0;
    x->capacity = 0;
}

} // namespace

HEAP_UNCHECKED void HeapIndex_Build(Heap* heap) {
    heap->index = nullptr;
    if (heap->flags & kHeapLinear) return;
    HeapIndex* x = Claim(heap);
    if (!x) return; // walks its list
    // Free blocks are at least 8 bytes apart (an allocated block lies between two), each at least a header.
    const u32 capacity = heap->size / 16 + 2;
    const u32 units = heap->size / 8 + 1;
    u32 words[kLevels];
    size_t bitmapWords = 0;
    for (int l = 0; l < kLevels; ++l) {
        words[l] = ((l ? words[l - 1] : units) + 63) / 64;
        bitmapWords += words[l];
    }
    const size_t poolBytes = (size_t(capacity) * sizeof(Node) + 63) & ~size_t(63);
    const size_t bytes = poolBytes + bitmapWords * 8;
    if (x->mapped < bytes) {
        Unmap(x);
        void* mem =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mem == MAP_FAILED) {
            std::lock_guard<std::mutex> lock(sIndexLock);
            x->heap = nullptr;
            return;
        }
        x->nodes = static_cast<Node*>(mem);
        x->mapped = bytes;
    } else {
        std::memset(reinterpret_cast<u8*>(x->nodes) + poolBytes, 0, bitmapWords * 8);
    }
    x->capacity = capacity;
    u64* at = reinterpret_cast<u64*>(reinterpret_cast<u8*>(x->nodes) + poolBytes);
    for (int l = 0; l < kLevels; ++l) {
        x->bits[l] = at;
        x->words[l] = words[l];
        at += words[l];
    }
    x->origin = Ptr32_Pack(&heap->firstBlock);
    x->top = 1;
    x->spare = x->aRoot = x->count = x->hint = 0;
    std::memset(x->sRoot, 0, sizeof x->sRoot);
    std::memset(x->sBits, 0, sizeof x->sBits);
    x->seed = 0x9E3779B9u ^ Ptr32_Pack(heap);
    heap->index = x;

    HeapBlock* rover = heap->rover;
    if (!rover) return;
    HeapBlock* b = rover;
    u32 first = 0, last = 0;
    do {
        const u32 i = NewNode(x);
        Node& n = x->nodes[i];
        n.blk = Ptr32_Pack(b);
        n.size = Block_Size(b);
        if (last) {
            x->nodes[last].next = i;
            n.prev = last;
        } else {
            first = i;
        }
        last = i;
        Enter(x, i);
        Tag(x, i);
        b = Block_Next(b);
    } while (b != rover);
    x->nodes[first].prev = last;
    x->nodes[last].next = first;
}

void HeapIndex_Release(Heap* heap) {
    HeapIndex* x = heap->index;
    heap->index = nullptr;
    std::lock_guard<std::mutex> lock(sIndexLock);
    for (HeapIndex& e : sIndexes)
        if (&e == x || e.heap == heap) {
            Unmap(&e);
            e.heap = nullptr;
        }
}

void HeapIndex_Disable(Heap* heap) {
    HeapIndex_Release(heap);
    heap->flags |= kHeapLinear;
}

HEAP_UNCHECKED void HeapIndex_Add(Heap* heap, HeapBlock* b) {
    HeapIndex* x = heap->index;
    if (!x) return;
    const u32 i = NewNode(x);
    Node* nodes = x->nodes;
    nodes[i].blk = Ptr32_Pack(b);
    nodes[i].size = Block_Size(b);
    if (x->count == 0) {
        nodes[i].prev = nodes[i].next = i;
    } else {
        const u32 next = NodeOf(x, Block_Next(b));
        const u32 prev = nodes[next].prev;
        nodes[i].prev = prev;
        nodes[i].next = next;
        nodes[prev].next = i;
        nodes[next].prev = i;
    }
    Enter(x, i);
    Tag(x, i);
}

HEAP_UNCHECKED void HeapIndex_Remove(Heap* heap, HeapBlock* b) {
    HeapIndex* x = heap->index;
    if (!x) return;
    const u32 i = NodeOf(x, b);
    Node* nodes = x->nodes;
    const u32 prev = nodes[i].prev, next = nodes[i].next;
    nodes[prev].next = next;
    nodes[next].prev = prev;
    Trees t = Of(x);
    if (!nodes[i].size) x->aRoot = t.Erase<false>(x->aRoot, i);
    BitClear(x, UnitOf(x, nodes[i].blk));
    SErase(x, i);
    --x->count;
    FreeNode(x, i);
}

namespace {
// Whether node i of tree `bin` keeps its place in the order with `size` bytes.
bool StaysInOrder(HeapIndex* x, u32 bin, u32 i, u32 size) {
    const Trees t = Of(x);
    const Node* n = x->nodes;
    u32 pred = 0, succ = 0;
    for (u32 at = x->sRoot[bin]; at != i;) {
        if (!at) return false;
        if (t.SLess(at, i)) {
            pred = at;
            at = n[at].s[1];
        } else {
            succ = at;
            at = n[at].s[0];
        }
    }
    if (u32 l = n[i].s[0]) {
        while (n[l].s[1])
            l = n[l].s[1];
        pred = l;
    }
    if (u32 r = n[i].s[1]) {
        while (n[r].s[0])
            r = n[r].s[0];
        succ = r;
    }
    const u64 key = u64(size) << 32 | n[i].blk;
    return (!pred || t.Key(pred) < key) && (!succ || key < t.Key(succ));
}
} // namespace

HEAP_UNCHECKED void HeapIndex_Resize(Heap* heap, HeapBlock* b, u32 size) {
    HeapIndex* x = heap->index;
    if (!x) {
        Block_SetSize(b, size);
        return;
    }
    const u32 i = NodeOf(x, b);
    const u32 old = x->nodes[i].size;
    const u32 bin = BinOf(old);
    Node& node = x->nodes[i];
    if (old && size && bin == BinOf(size) && x->sRoot[bin] == i && !node.s[0] && !node.s[1]) {
        // Alone in its tree: it stays.
        node.size = size;
        Block_SetSize(b, size);
        return;
    }
    if (old && size && bin == BinOf(size) && StaysInOrder(x, bin, i, size)) {
        // Its neighbours in the tree stay its neighbours: only the key changes (the summaries hang on
        // the address alone).
        node.size = size;
        Block_SetSize(b, size);
        return;
    }
    SErase(x, i);
    if (!old && size) x->aRoot = Of(x).Erase<false>(x->aRoot, i);
    x->nodes[i].size = size;
    Block_SetSize(b, size);
    if (old && !size) x->aRoot = Of(x).Insert<false>(x->aRoot, i);
    SInsert(x, i);
    Tag(x, i);
}

HeapBlock* HeapIndex_FindHigh(Heap* heap, u64 least, uintptr_t align) {
    HeapIndex* x = heap->index;
    if (least > 0xFFFFFFF8u || !x->count) return nullptr;
    const Node* n = x->nodes;
    const u32 after = Ptr32_Pack(heap->rover.get()) + 1; // of equal sizes, the first met after the rover
    // Blocks of `sure` bytes and more fit whatever their address; smaller ones may or may not.
    const u64 sure = least + (align > 8 ? align - 8 : 0);
    u64 size = SizeFrom(x, least);
    u32 j = 0;
    for (; size && size < sure; size = SizeFrom(x, size + 1)) {
        if (align <= 128) {
            const u32 mask = FittingResidues<true>(size, least, align);
            j = SFromSize(x, size, after, mask);
            if (!j) j = SFromSize(x, size, 0, mask);
            if (j) break;
            continue;
        }
        // Visit the blocks of this size from the rover on, around the heap.
        auto fitting = [&](u32 from, u32 below) -> u32 {
            for (u32 k = SFromSize(x, size, from, kAll); k && n[k].blk < below;
                 k = SFromSize(x, size, n[k].blk + 1, kAll))
                if (FitsHigh(n[k].blk + kBlockHeaderSize, size, least, align)) return k;
            return 0;
        };
        j = fitting(after, 0xFFFFFFFFu);
        if (!j) j = fitting(0, after);
        if (j) break;
    }
    if (!size) return nullptr;
    if (!j) {
        // The smallest size that fits anywhere: its first block after the rover, else its lowest.
        j = SFromSize(x, size, after, kAll);
        if (!j) j = SFromSize(x, size, 0, kAll);
    }
    x->hint = j;
    return Ptr32_Unpack<HeapBlock>(n[j].blk);
}

HeapBlock* HeapIndex_FindLow(Heap* heap, u64 least, uintptr_t align) {
    HeapIndex* x = heap->index;
    if (least > 0xFFFFFFF8u || !x->count) return nullptr;
    const Node* n = x->nodes;
    const u64 sure = least + (align > 8 ? align - 8 : 0);
    u32 best = SLowestAll(x, sure);
    for (u64 size = least; size < sure;) {
        size = SizeFrom(x, size);
        if (!size || size >= sure) break;
        u32 i;
        if (align <= 128) {
            i = SFromSize(x, size, 0, FittingResidues<false>(size, least, align));
        } else {
            i = SFromSize(x, size, 0, kAll);
            while (i && !FitsLow(n[i].blk + kBlockHeaderSize, size, least, align))
                i = SFromSize(x, size, n[i].blk + 1, kAll);
        }
        if (i && n[i].blk < best) best = n[i].blk;
        size += 1;
    }
    return best == 0xFFFFFFFFu ? nullptr : Ptr32_Unpack<HeapBlock>(best);
}

HeapBlock* HeapIndex_Prev(Heap* heap, HeapBlock* b) {
    HeapIndex* x = heap->index;
    return Ptr32_Unpack<HeapBlock>(x->nodes[x->nodes[NodeOf(x, b)].prev].blk);
}

HeapBlock* HeapIndex_Place(Heap* heap, HeapBlock* f) {
    HeapIndex* x = heap->index;
    int64_t u = UnitBelow(x, UnitOf(x, Ptr32_Pack(f)));
    if (u < 0) u = UnitBelow(x, u64(x->words[0]) * 64); // below all: after the highest
    return Ptr32_Unpack<HeapBlock>(x->origin + u32(u) * 8);
}

HEAP_UNCHECKED bool HeapIndex_IsConsistent(Heap* heap) {
    HeapIndex* x = heap->index;
    if (!x) return true;
    HeapBlock* rover = heap->rover;
    if (!rover) return x->count == 0;
    const Node* n = x->nodes;
    Trees t = Of(x);
    // The free list, node by node.
    u32 count = 0, empties = 0;
    HeapBlock* b = rover;
    do {
        const u32 blk = Ptr32_Pack(b), unit = UnitOf(x, blk);
        const u32 i = Block_Size(b) ? Word_Load(Block_Data(b)) : t.AFind(x->aRoot, blk);
        if (!i || i >= x->top || n[i].blk != blk || n[i].size != Block_Size(b) ||
            n[n[i].next].blk != Block_Link(b) || n[n[i].next].prev != i ||
            !(x->bits[0][unit / 64] >> (unit % 64) & 1))
            return false;
        empties += !Block_Size(b);
        if (++count > x->count) return false;
        b = Block_Next(b);
    } while (b != rover);
    if (count != x->count) return false;
    // The bitmap: a bit per block, and each level's bits telling the words below that hold one.
    u64 bitsSet = 0;
    for (u32 w = 0; w < x->words[0]; ++w)
        bitsSet += u64(__builtin_popcountll(x->bits[0][w]));
    if (bitsSet != count) return false;
    for (int l = 1; l < kLevels; ++l)
        for (u32 j = 0; j < x->words[l - 1]; ++j)
            if (bool(x->bits[l][j / 64] >> (j % 64) & 1) != (x->bits[l - 1][j] != 0)) return false;
    // Both trees in order, heap-ordered by priority, with their summaries; as many nodes as blocks.
    struct Check {
        Trees& t;
        u32 seen = 0, bin = 0;
        bool ok = true;
        void Walk(u32 i, bool size, u32 lo, u32 hi) {
            if (!i || !ok) return;
            ++seen;
            const Node& node = t.n[i];
            const u32* kid = size ? node.s : node.a;
            for (int d = 0; d < 2; ++d)
                if (kid[d] && (t.n[kid[d]].prio > node.prio ||
                               (size ? t.SLess(kid[d], i) != (d == 0) : t.ALess(kid[d], i) != (d == 0))))
                    ok = false;
            if ((lo && !(size ? t.SLess(lo, i) : t.ALess(lo, i))) ||
                (hi && !(size ? t.SLess(i, hi) : t.ALess(i, hi))))
                ok = false;
            if (!size && node.size) ok = false;
            if (size) {
                if (BinOf(node.size) != bin) ok = false;
                Node copy = node;
                t.SPull(i);
                if (copy.lowest != node.lowest || copy.residues != node.residues) ok = false;
            }
            Walk(kid[0], size, lo, i);
            Walk(kid[1], size, i, hi);
        }
    };
    Check a{t}, s{t};
    a.Walk(x->aRoot, false, 0, 0);
    for (u32 bin = 0; bin < kSizeBins; ++bin) {
        s.bin = bin;
        s.Walk(x->sRoot[bin], true, 0, 0);
        if (bool(x->sRoot[bin]) != bool(x->sBits[bin / 64] >> (bin % 64) & 1)) return false;
    }
    return a.ok && s.ok && a.seen == empties && s.seen == count;
}
