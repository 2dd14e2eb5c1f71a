/*
 * Checks variable array blocks, changes their byte order in place and looks up their elements. A
 * block is a header, a hash index of VarHeaders and then the aligned element data. CheckHeader
 * bounds the header and index before CheckElements walks the elements, and only then is a VarArray
 * laid over the block. The VarArray holds pointers into the block and copies no data, so the block
 * must outlive it and the element addresses it gives out.
 */
#include "core/var_array.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/os/os.h"

namespace {

constexpr u32 kHdrSize = sizeof(VarArrayHdr);
constexpr u32 kHdrFirstWord = 2; // words 0 (magic) and 1 (not read) keep their bytes
constexpr u32 kHdrWords = 8;
constexpr u32 kVarHeaderWords = 3;

const char* NameOr(const char* name) {
    return name ? name : "(unnamed)";
}

// Lets CheckHeader read a block in either byte order without changing it.
u32 ReadWord(const void* p, ByteOrder order) {
    if (order == ByteOrder::Disc) return ReadBE32(p);
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Address of the data base of a block whose index takes indexSize bytes.
uintptr_t DataBase(const void* block, u64 indexSize, u32 align) {
    // Rounds the end of the index up to a multiple of 1 << align. A block at 0x1000 with a
    // 100-byte index ends its index at 0x1084; with align 4 the data starts at 0x1090.
    uintptr_t a = uintptr_t(1) << align;
    return (reinterpret_cast<uintptr_t>(block) + kHdrSize + indexSize + a - 1) & ~(a - 1);
}

// Half-open byte range, counted from the data base.
struct Range {
    u32 begin, end;
};

// The VarHeaders of a host-order index: every element's data lies inside dataSize bytes, its own
// header inside the element, and no two elements share bytes.
bool CheckElements(const HashCompact* hc, u64 dataSize, const char* name) {
    const u32 count = HashCompact_NumElements(hc);
    Range* ranges = count ? static_cast<Range*>(_Mem_Alloc(count * sizeof(Range))) : nullptr;
    if (count && !ranges) {
        OSReport("VarArray: %s: no memory to check %u elements\n", NameOr(name), count);
        return false;
    }
    bool ok = true;
    u32 used = 0;
    for (u32 i = 0; i < count && ok; ++i) {
        const VarHeader* h = static_cast<const VarHeader*>(HashCompact_Element(hc, i));
        const u32 total = VarHeader_GetTotalSize(h);
        const u32 header = VarHeader_GetHeaderSize(h);
        // The end is computed in 64 bits: offset 0xFFFFFFF0 plus 0x20 bytes would wrap to 0x10 in
        // 32 bits and pass. Empty elements must also lie within the data, but take no part in the
        // overlap test because they hold no bytes.
        if (header > total) {
            OSReport("VarArray: %s: element %u (key %08x) has a %u-byte header in %u bytes\n", NameOr(name),
                     i, h->key, header, total);
            ok = false;
        } else if (u64(h->offset) + total > dataSize) {
            OSReport(
                "VarArray: %s: element %u (key %08x) of %u bytes at %u lies outside the %llu data bytes\n",
                NameOr(name), i, h->key, total, h->offset, static_cast<unsigned long long>(dataSize));
            ok = false;
        } else if (total) {
            ranges[used++] = {h->offset, h->offset + total};
        }
    }
    if (ok && used > 1) {
        // Once sorted by start, comparing neighbours is enough: if two ranges overlap, the first
        // also overlaps the one right after it. Ranges 0-16 and 16-32 merely touch and pass; 0-20
        // and 16-32 fail.
        std::sort(ranges, ranges + used, [](const Range& a, const Range& b) { return a.begin < b.begin; });
        for (u32 i = 1; i < used; ++i) {
            if (ranges[i].begin < ranges[i - 1].end) {
                OSReport("VarArray: %s: elements at %u and %u overlap\n", NameOr(name), ranges[i - 1].begin,
                         ranges[i].begin);
                ok = false;
                break;
            }
        }
    }
    if (ranges) Mem_Free(ranges);
    return ok;
}

// Header and index sizes of a block in the given order; false (reported) when they do not fit.
bool CheckHeader(const void* block, u32 blockSize, ByteOrder order, const char* name, u64* indexSize) {
    const char* base = static_cast<const char*>(block);
    if (!block || reinterpret_cast<uintptr_t>(block) % 4) {
        OSReport("VarArray: %s: block is not 4-byte aligned\n", NameOr(name));
        return false;
    }
    // Comes before the first read from the block, so that the fixed words read below lie inside
    // it.
    if (blockSize < kHdrSize + sizeof(HashCompact)) {
        OSReport("VarArray: %s: %u bytes cannot hold the header and index\n", NameOr(name), blockSize);
        return false;
    }
    const u32 count = ReadWord(base + 8, order);
    const u32 align = ReadWord(base + 12, order);
    // Bounded before it serves as a shift count.
    if (align > kVarArrayMaxAlign) {
        OSReport("VarArray: %s: bad alignment code %u\n", NameOr(name), align);
        return false;
    }
    // The data base is found from the block's address: only a block placed on a multiple of its
    // alignment finds its elements where they were written.
    if (reinterpret_cast<uintptr_t>(block) & ((uintptr_t(1) << align) - 1)) {
        OSReport("VarArray: %s: alignment code %u asks for %u-byte alignment, which the block at %#llx "
                 "does not have\n",
                 NameOr(name), align, 1u << align,
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)));
        return false;
    }
    const char* hc = base + kHdrSize;
    const u32 buckets = ReadWord(hc + 0, order);
    const u32 elements = ReadWord(hc + 4, order);
    const u32 elementSize = ReadWord(hc + 16, order);
    if (elements != count) {
        OSReport("VarArray: %s: header counts %u elements, index %u\n", NameOr(name), count, elements);
        return false;
    }
    // An empty index may carry any element size, as it is multiplied by zero below.
    if (elements && elementSize != sizeof(VarHeader)) {
        OSReport("VarArray: %s: index elements of %u bytes are no VarHeaders\n", NameOr(name), elementSize);
        return false;
    }
    // Summed in 64 bits, since 0x40000000 buckets of 4 bytes would come to 0 in 32. Once the size
    // has passed the test against blockSize it fits a u32, which the callers' casts rely on.
    const u64 size = sizeof(HashCompact) + 4 * u64(buckets) + u64(elements) * elementSize;
    if (kHdrSize + size > blockSize) {
        OSReport("VarArray: %s: index of %llu bytes lies outside the %u-byte block\n", NameOr(name),
                 static_cast<unsigned long long>(size), blockSize);
        return false;
    }
    const uintptr_t data = DataBase(block, size, align);
    // The data base may equal the end of the block, which then holds no element data. Anything
    // beyond would make the subtraction in DataSize wrap.
    if (data > reinterpret_cast<uintptr_t>(base) + blockSize) {
        OSReport("VarArray: %s: data base at %llu lies outside the %u-byte block\n", NameOr(name),
                 static_cast<unsigned long long>(data - reinterpret_cast<uintptr_t>(base)), blockSize);
        return false;
    }
    *indexSize = size;
    return true;
}

// Valid only after CheckHeader has accepted the block.
u64 DataSize(const void* block, u32 blockSize, u64 indexSize, u32 align) {
    return reinterpret_cast<uintptr_t>(block) + blockSize - DataBase(block, indexSize, align);
}

} // namespace

// The low 24 bits are the element's size in bytes, so an element can be at most 0xFFFFFF bytes
// long.
u32 VarHeader_GetTotalSize_Static(u32 sizeWord) {
    return sizeWord & 0x00FFFFFFu;
}

// The top byte counts units of 1 << quantization: with a quantization of 4, size word 0x02000150
// means a 32-byte header in an element of 0x150 bytes.
u32 VarHeader_GetHeaderSize_Static(u32 sizeWord) {
    return (sizeWord >> 24) << VarHeader_GetHeaderQuantization();
}

// Changes the block from the given order to the other one. The sizes are read first, while the
// header is still in the given order, and the header words are swapped last, so a false return
// leaves the header as it was.
bool VarArray_Convert(void* block, u32 blockSize, ByteOrder from, const char* name) {
    u64 indexSize;
    if (!CheckHeader(block, blockSize, from, name, &indexSize)) return false;
    char* base = static_cast<char*>(block);
    HashCompact* hc = reinterpret_cast<HashCompact*>(base + kHdrSize);
    const u32 align = ReadWord(base + 12, from);
    const u64 dataSize = DataSize(block, blockSize, indexSize, align);

    if (from == ByteOrder::Host) {
        // The index can only be checked in host order, so here the checks come before the swap.
        if (!HashCompact_Validate(hc, u32(indexSize), name) || !CheckElements(hc, dataSize, name) ||
            !HashCompact_Convert(hc, u32(indexSize), ByteOrder::Host, kVarHeaderWords, name))
            return false;
        FixBE32Array(base + 4 * kHdrFirstWord, kHdrWords - kHdrFirstWord);
        return true;
    }
    // From disc order the index has to be swapped before its elements can be checked; if they
    // fail, it is swapped back.
    if (!HashCompact_Convert(hc, u32(indexSize), ByteOrder::Disc, kVarHeaderWords, name)) return false;
    if (!CheckElements(hc, dataSize, name)) {
        HashCompact_Convert(hc, u32(indexSize), ByteOrder::Host, kVarHeaderWords, name);
        return false;
    }
    FixBE32Array(base + 4 * kHdrFirstWord, kHdrWords - kHdrFirstWord);
    return true;
}

// Takes a block in host order that has passed the checks, and repeats none of them. The caller
// keeps the block unless ownsBlock is set.
void VarArray_InitChecked(VarArray* va, void* block, int ownsBlock, u32 blockSize) {
    const VarArrayHdr* hdr = static_cast<const VarArrayHdr*>(block);
    HashCompact* hc = reinterpret_cast<HashCompact*>(static_cast<char*>(block) + kHdrSize);
    va->type = hdr->type;
    va->flags = VARARRAY_READONLY | VARARRAY_HASHED | (ownsBlock ? VARARRAY_OWNSBLOCK : 0);
    va->count = hdr->count;
    va->sizeWord = hdr->sizeWord;
    va->align = hdr->align;
    va->index = hc;
    va->data = reinterpret_cast<u8*>(DataBase(block, HashCompact_Sizeof(hc), hdr->align));
    va->block = block;
    va->blockSize = blockSize;
}

// Returns null when memory runs out; the block then still belongs to the caller, even with
// ownsBlock set.
VarArray* VarArray_NewChecked(void* block, int ownsBlock, u32 blockSize) {
    VarArray* va = static_cast<VarArray*>(_Mem_Alloc(sizeof(VarArray)));
    if (va) VarArray_InitChecked(va, block, ownsBlock, blockSize);
    return va;
}

// A disc-order block is converted in place, so after success it must not be opened as disc order
// again. A host-order block gets the same checks without a swap. On null the caller still owns the
// block.
VarArray* VarArray_NewROM(void* block, int ownsBlock, u32 blockSize, const char* name, ByteOrder order) {
    if (order == ByteOrder::Disc) {
        if (!VarArray_Convert(block, blockSize, ByteOrder::Disc, name)) return nullptr;
    } else {
        u64 indexSize;
        if (!CheckHeader(block, blockSize, ByteOrder::Host, name, &indexSize)) return nullptr;
        const HashCompact* hc = reinterpret_cast<const HashCompact*>(static_cast<char*>(block) + kHdrSize);
        const u32 align = static_cast<const VarArrayHdr*>(block)->align;
        if (!HashCompact_Validate(hc, u32(indexSize), name) ||
            !CheckElements(hc, DataSize(block, blockSize, indexSize, align), name))
            return nullptr;
    }
    return VarArray_NewChecked(block, ownsBlock, blockSize);
}

// Frees the block only when the array owns it. With the count at zero and no index, later lookups
// find nothing, and a second call has no block left to free.
void VarArray_Flush(VarArray* va) {
    if (!va) return;
    if ((va->flags & VARARRAY_OWNSBLOCK) && va->block) Mem_Free(va->block);
    va->data = nullptr;
    va->block = nullptr;
    va->blockSize = 0;
    va->count = 0;
    va->sizeWord = 0;
    va->index = nullptr;
}

// Only for arrays allocated by VarArray_NewChecked or VarArray_NewROM, because the VarArray itself
// is freed too; one set up in the caller's own storage takes VarArray_Flush.
void VarArray_Delete(VarArray* va) {
    if (!va) return;
    VarArray_Flush(va);
    Mem_Free(va);
}

u32 VarArray_NumElements(const VarArray* va) {
    return va ? va->count : 0;
}

VarHeader* VarArray_Header(const VarArray* va, int i) {
    // Negative indices are refused before the cast, which would turn them into large unsigned
    // values.
    if (!va || !va->index || i < 0 || u32(i) >= va->count) return nullptr;
    return static_cast<VarHeader*>(HashCompact_Element(va->index, u32(i)));
}

namespace {

// The address is that of the element's start, and the size includes the element's own header.
void* DataOf(const VarArray* va, const VarHeader* h, unsigned long* size, unsigned long* headerSize) {
    if (size) *size = VarHeader_GetTotalSize(h);
    if (headerSize) *headerSize = VarHeader_GetHeaderSize(h);
    return va->data + h->offset;
}

} // namespace

// When there is no such element the result is null and the outputs keep their old values.
void* VarArray_Element_Impl(const VarArray* va, int i, unsigned long* key, unsigned long* size,
                            unsigned long* headerSize) {
    const VarHeader* h = VarArray_Header(va, i);
    if (!h) return nullptr;
    if (key) *key = h->key;
    return DataOf(va, h, size, headerSize);
}

void* VarArray_Find_Impl(const VarArray* va, unsigned long key, unsigned long* size,
                         unsigned long* headerSize) {
    // unsigned long may be 64 bits wide: without the range test, key 0x100000005 would be cut to 5
    // and match the wrong element.
    if (!va || !va->index || key > 0xFFFFFFFFul) return nullptr;
    const VarHeader* h = static_cast<const VarHeader*>(HashCompact_Find(va->index, u32(key)));
    return h ? DataOf(va, h, size, headerSize) : nullptr;
}

// Walks the elements in index order, with *index as the cursor between calls. With five elements
// and the key at 1 and 3, a start at 0 leaves it at 2, then 4; the third call returns null and
// leaves it at 5.
void* VarArray_FindNext_Impl(const VarArray* va, int* index, unsigned long key, unsigned long* size,
                             unsigned long* headerSize) {
    const int count = int(VarArray_NumElements(va));
    for (int i = *index < 0 ? 0 : *index; i < count; ++i) {
        const VarHeader* h = VarArray_Header(va, i);
        if (h->key != key) continue;
        *index = i + 1;
        return DataOf(va, h, size, headerSize);
    }
    *index = count;
    return nullptr;
}

int VarArray_FindAll(const VarArray* va, unsigned long key, int max, void** out, unsigned* indices) {
    if (!va || !va->index || key > 0xFFFFFFFFul) return 0;
    const int found = HashCompact_FindAll(va->index, u32(key), max, out, indices);
    // The search has filled out with VarHeader pointers; each is replaced in place by the address
    // of its data.
    for (int i = 0; i < found; ++i)
        out[i] = va->data + static_cast<const VarHeader*>(out[i])->offset;
    return found;
}

// Stops at the first callback that returns 0 and gives back the last result, so an empty array
// also gives 0.
int VarArray_Call(const VarArray* va, VarArrayCallFn fn, void* user) {
    int result = 0;
    const int count = int(VarArray_NumElements(va));
    for (int i = 0; i < count; ++i) {
        const VarHeader* h = VarArray_Header(va, i);
        result = fn(va->data + h->offset, h->key, VarHeader_GetTotalSize(h), user);
        if (!result) break;
    }
    return result;
}

// Reads the field without swapping, so the block must already be in host order.
u32 VarArray_ConvertionID(const void* block) {
    return static_cast<const VarArrayHdr*>(block)->convertionId;
}
