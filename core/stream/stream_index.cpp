/*
 * Turns stream-file index blocks from big-endian disc order to host order in place and checks them
 * on the way. All three loaders first let HashCompact_Convert turn a hash and its elements, then
 * check the element size and carry on from where the hash ends. They keep no state: the pointers
 * that the two duplicated-data loaders hand out lead into the caller's block and last only as long
 * as it does.
 */
#include "core/stream/stream_index.h"

#include <algorithm>

#include "core/endian.h"
#include "core/hash_compact.h"
#include "core/stream/dupl_data_file.h"
#include "core/var_array.h"
#include "host/os/os.h"

namespace {

constexpr u32 kIndexHeaderSize = 32;
constexpr u32 kVarHeaderWords = 3;
constexpr u32 kIndexWords = 5;
constexpr u32 kItemWords = 3;

} // namespace

bool StreamIndex_Load(u8* block, u32 indexSize, u32 fileLength, const char* name, u32* dataStart) {
    if (indexSize < kIndexHeaderSize + sizeof(HashCompact) || ReadBE32(block + 28) != indexSize ||
        ReadBE32(block + 12) > kVarArrayMaxAlign) {
        OSReport("StreamIndex: \"%s\" has a bad header\n", name);
        return false;
    }
    const u32 align = ReadBE32(block + 12);
    HashCompact* hc = reinterpret_cast<HashCompact*>(block + kIndexHeaderSize);
    if (!HashCompact_Convert(hc, indexSize - kIndexHeaderSize, ByteOrder::Disc, kVarHeaderWords, name))
        return false;
    const u32 n = HashCompact_NumElements(hc);
    // The data section starts at the first multiple of 1 << align at or past the end of the hash:
    // with a 1000-byte hash and align 7, 32 + 1000 = 1032 becomes 1152.
    const u64 start =
        (u64(kIndexHeaderSize) + HashCompact_Sizeof(hc) + (1u << align) - 1) & ~u64((1u << align) - 1);
    bool ok = !(n && hc->elementSize < sizeof(VarHeader)) && start % 16 == 0 && start <= fileLength;
    // Item offsets count from the data section, and the sum is 64-bit because start is. An item of
    // 200 bytes at offset 256 with start 1152 needs 1152 + 256 + 256 = 1664 bytes of file.
    for (u32 i = 0; ok && i < n; ++i) {
        const VarHeader* h = static_cast<const VarHeader*>(HashCompact_Element(hc, i));
        const u32 total = VarHeader_GetTotalSize(h);
        if (h->offset % 16 || VarHeader_GetHeaderSize(h) > total ||
            start + h->offset + StreamRound(total, 128) > fileLength) {
            OSReport("StreamIndex: \"%s\": item %08x lies outside the file\n", name, h->key);
            ok = false;
        }
    }
    if (!ok) {
        OSReport("StreamIndex: \"%s\" has a bad index\n", name);
        HashCompact_Convert(hc, indexSize - kIndexHeaderSize, ByteOrder::Host, kVarHeaderWords, name);
        return false;
    }
    // The header is turned last, so a rejected block still has it in disc order. The first two
    // words stay as read.
    for (u32 w = 2; w < 8; ++w)
        reinterpret_cast<u32*>(block)[w] = ReadBE32(block + 4 * w);
    *dataStart = u32(start);
    return true;
}

bool DuplIndex_Load(void* index, u32 size, const char* name) {
    HashCompact* hc = static_cast<HashCompact*>(index);
    if (size < sizeof(HashCompact) || !HashCompact_Convert(hc, size, ByteOrder::Disc, kIndexWords, name))
        return false;
    const u32 n = HashCompact_NumElements(hc);
    if (n && hc->elementSize < sizeof(strDuplIndexEntry)) {
        OSReport("DuplIndex: \"%s\": index elements of %u bytes\n", name, hc->elementSize);
        return false;
    }
    // The arrays follow the whole hash, wherever its header put the table and the elements (the
    // arrays must not overlap the elements whose counts they follow).
    const u64 hashEnd = std::max(u64(hc->bucketTableOffset) + 4 * u64(hc->bucketCount),
                                 u64(hc->elementsOffset) + u64(n) * hc->elementSize);
    // Each count stands for three arrays of 4-byte words, hence 12 bytes. The sum is checked
    // before any array word is swapped or any pointer set.
    u64 at = hashEnd;
    for (u32 i = 0; i < n; ++i)
        at += u64(static_cast<strDuplIndexEntry*>(HashCompact_Element(hc, i))->Count()) * 12;
    if (at > size) {
        OSReport("DuplIndex: \"%s\": the index arrays run past the index\n", name);
        return false;
    }
    u32* words = reinterpret_cast<u32*>(static_cast<u8*>(index) + hashEnd);
    for (u32 i = 0; i < n; ++i) {
        strDuplIndexEntry* e = static_cast<strDuplIndexEntry*>(HashCompact_Element(hc, i));
        const u32 count = e->Count();
        for (u32 w = 0; w < 3 * count; ++w)
            words[w] = ReadBE32(&words[w]);
        // The arrays lie back to back: with counts 2 and 3, the first entry gets words 0, 2 and 4,
        // and the second starts at word 6.
        e->prevCells = words;
        e->offsets = words + count;
        e->sizes = words + 2 * count;
        words += 3 * count;
    }
    return true;
}

bool DuplBlock_Load(void* block, u32 size, HashCompact** tables, const char* name) {
    u8* at = static_cast<u8*>(block);
    u32 left = size;
    for (u32 t = 0; t < kDuplTables; ++t) {
        HashCompact* hc = reinterpret_cast<HashCompact*>(at);
        if (left < sizeof(HashCompact) || !HashCompact_Convert(hc, left, ByteOrder::Disc, kItemWords, name) ||
            (HashCompact_NumElements(hc) && hc->elementSize < sizeof(strDuplFileDataEntry))) {
            OSReport("DuplBlock: \"%s\": bad transition block\n", name);
            // One bad table voids the whole block, including tables already converted.
            for (u32 k = 0; k < kDuplTables; ++k)
                tables[k] = nullptr;
            return false;
        }
        tables[t] = hc;
        at += HashCompact_Sizeof(hc);
        left -= HashCompact_Sizeof(hc);
    }
    return true;
}
