/*
 * Answers key lookups straight from an index block inside loaded data, without allocating or
 * building anything. Convert and Validate share one check, which reads the block in either byte
 * order and changes nothing; Convert swaps words only after it passes. A lookup turns the key into
 * a bucket, the bucket into a range of element indices, and scans that range. The lookups test no
 * offsets themselves, so a block must have passed the check and be in host order first. The
 * pointers they return lead into the block and last only as long as it does.
 */
#include "core/hash_compact.h"

#include <cstdint>
#include <cstring>

#include "core/endian.h"
#include "core/heap.h"
#include "host/os/os.h"

namespace {

constexpr u32 kHeaderSize = sizeof(HashCompact);
constexpr u32 kHeaderWords = 5; // the three words after them are not read

u32 ReadWord(const void* p, ByteOrder order) {
    if (order == ByteOrder::Disc) return ReadBE32(p);
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

const char* NameOr(const char* name) {
    return name ? name : "(unnamed)";
}

// The order of the tests matters: the size is tested before the header words are read, and the
// table's extent before its entries are.
bool Check(const void* block, u32 blockSize, ByteOrder order, u32 wordsPerElement, const char* name) {
    const char* base = static_cast<const char*>(block);
    // The lookups read through u32 pointers. With an aligned base, the multiple-of-4 tests on
    // offsets and element size below keep those reads aligned.
    if (reinterpret_cast<uintptr_t>(block) % 4 != 0) {
        OSReport("HashCompact: %s: index is not 4-byte aligned\n", NameOr(name));
        return false;
    }
    if (blockSize < kHeaderSize) {
        OSReport("HashCompact: %s: %u bytes cannot hold the %u-byte header\n", NameOr(name), blockSize,
                 kHeaderSize);
        return false;
    }
    u32 buckets = ReadWord(base + 0, order);
    u32 count = ReadWord(base + 4, order);
    u32 tableOffset = ReadWord(base + 8, order);
    u32 elementsOffset = ReadWord(base + 12, order);
    u32 elementSize = ReadWord(base + 16, order);

    // Summed in 64 bits because 32 could wrap: 0x40000000 buckets of 4 bytes come to 2^32, which
    // would be cut to 0 and seem to fit.
    u64 tableEnd = u64(tableOffset) + 4 * u64(buckets);
    u64 elementsEnd = u64(elementsOffset) + u64(count) * u64(elementSize);
    if (tableOffset % 4 || tableOffset < kHeaderSize || tableEnd > blockSize) {
        OSReport("HashCompact: %s: bucket table (%u buckets at %u) lies outside the %u-byte index\n",
                 NameOr(name), buckets, tableOffset, blockSize);
        return false;
    }
    // An index without elements may carry any element size. Otherwise an element must hold the
    // words to be swapped, or the swap would run into its neighbour.
    if (count && (elementSize % 4 || elementSize < 4 * u64(wordsPerElement))) {
        OSReport("HashCompact: %s: bad element size %u\n", NameOr(name), elementSize);
        return false;
    }
    if (elementsOffset % 4 || elementsOffset < kHeaderSize || elementsEnd > blockSize) {
        OSReport("HashCompact: %s: %u elements of %u bytes at %u lie outside the %u-byte index\n",
                 NameOr(name), count, elementSize, elementsOffset, blockSize);
        return false;
    }
    // Both ranges are half-open, so a table at 32 with 4 buckets may end at 48 where the elements
    // start. Shared words would be swapped twice by Convert.
    if (buckets && count && tableOffset < elementsEnd && elementsOffset < tableEnd) {
        OSReport("HashCompact: %s: bucket table and elements overlap\n", NameOr(name));
        return false;
    }
    u32 previous = 0;
    // Equal starts are allowed and mean an empty bucket; a start equal to the element count is an
    // empty bucket at the end.
    for (u32 b = 0; b < buckets; ++b) {
        u32 first = ReadWord(base + tableOffset + 4 * b, order);
        if (first < previous || first > count) {
            OSReport("HashCompact: %s: bucket %u starts at element %u (previous %u, count %u)\n",
                     NameOr(name), b, first, previous, count);
            return false;
        }
        previous = first;
    }
    return true;
}

const u32* BucketTable(const HashCompact* hc) {
    return reinterpret_cast<const u32*>(reinterpret_cast<const char*>(hc) + hc->bucketTableOffset);
}

const char* Elements(const HashCompact* hc) {
    return reinterpret_cast<const char*>(hc) + hc->elementsOffset;
}

u32 KeyAt(const HashCompact* hc, u32 i) {
    return *reinterpret_cast<const u32*>(Elements(hc) + size_t(i) * hc->elementSize);
}

// The element range [first, end) of the key's bucket.
void BucketRange(const HashCompact* hc, u32 key, u32* first, u32* end) {
    // The caller rules out 0 buckets, which would divide by zero. With 3 buckets, 5 elements and
    // starts 0, 2, 2, key 7 falls in bucket 1, whose range [2, 2) is empty, and key 8 in bucket 2,
    // which runs from 2 to the element count 5.
    u32 b = key % hc->bucketCount;
    const u32* table = BucketTable(hc);
    *first = table[b];
    *end = b + 1 < hc->bucketCount ? table[b + 1] : hc->elementCount;
}

} // namespace

bool HashCompact_Convert(void* block, u32 blockSize, ByteOrder from, u32 wordsPerElement, const char* name) {
    if (wordsPerElement < 1) wordsPerElement = 1;
    if (!Check(block, blockSize, from, wordsPerElement, name)) return false;
    char* base = static_cast<char*>(block);
    // The header in host order, read before or after turning it.
    if (from == ByteOrder::Disc) FixBE32Array(base, kHeaderWords);
    // This has to be a copy: when going from host to disc order, the block's own header is swapped
    // next, while the counts and offsets are still needed below.
    const HashCompact host = *static_cast<const HashCompact*>(block);
    if (from == ByteOrder::Host) FixBE32Array(base, kHeaderWords);
    FixBE32Array(base + host.bucketTableOffset, host.bucketCount);
    char* element = base + host.elementsOffset;
    // Steps by the full element size but swaps only the leading words, so with 12-byte elements
    // and one word, bytes 4 to 11 of each keep their order.
    for (u32 i = 0; i < host.elementCount; ++i, element += host.elementSize)
        FixBE32Array(element, wordsPerElement);
    return true;
}

bool HashCompact_Validate(const HashCompact* hc, u32 blockSize, const char* name) {
    return Check(hc, blockSize, ByteOrder::Host, 1, name);
}

u32 HashCompact_Size(const HashCompact* hc) {
    return hc->bucketCount;
}

u32 HashCompact_NumElements(const HashCompact* hc) {
    return hc->elementCount;
}

// Worked out from the counts alone, so gaps left by the offsets are not included. In a checked
// block the parts lie apart within a 32-bit size, so the sum cannot wrap.
u32 HashCompact_Sizeof(const HashCompact* hc) {
    return kHeaderSize + 4 * hc->bucketCount + hc->elementCount * hc->elementSize;
}

void* HashCompact_Element(const HashCompact* hc, u32 i) {
    if (i >= hc->elementCount) return nullptr;
    return const_cast<char*>(Elements(hc)) + size_t(i) * hc->elementSize;
}

void* HashCompact_Find(const HashCompact* hc, u32 key) {
    if (!hc->bucketCount) return nullptr;
    u32 first, end;
    BucketRange(hc, key, &first, &end);
    for (u32 i = first; i < end; ++i)
        if (KeyAt(hc, i) == key) return const_cast<char*>(Elements(hc)) + size_t(i) * hc->elementSize;
    return nullptr;
}

// A result equal to max may mean that more matches follow. Both arrays need room for max entries.
int HashCompact_FindAll(const HashCompact* hc, u32 key, int max, void** out, u32* indices) {
    if (!hc->bucketCount || max <= 0) return 0;
    u32 first, end;
    BucketRange(hc, key, &first, &end);
    int found = 0;
    for (u32 i = first; i < end && found < max; ++i) {
        if (KeyAt(hc, i) != key) continue;
        out[found] = const_cast<char*>(Elements(hc)) + size_t(i) * hc->elementSize;
        if (indices) indices[found] = i;
        ++found;
    }
    return found;
}

void HashCompact_Delete(HashCompact* hc) {
    if (hc) Mem_Free(hc);
}
