/*
 * Checks that VarArrayWriter and the VarArray loader agree on layout, lookup, ownership and byte
 * order. A typical test builds Sample(), copies its bytes into a Loaded block, opens that in place
 * with VarArray_NewROM and compares the pointers it gets with the writer's ElementOffset and
 * IndexOf. The second argument of NewROM settles who frees the block: with 0 the test keeps it and
 * deletes the array first, with 1 the array takes it over. The callback tests share gCalls and
 * reset it before each run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/heap.h"
#include "core/var_array.h"
#include "host/os/os.h"
#include "tools/lib/var_array_writer.h"
#include "tests/support/report_capture.h"

namespace {


// A block loaded into exactly as many heap bytes as were read, 128-byte aligned.
struct Loaded {
    // The exact size puts the first byte past the data outside the allocation, and a size of 0
    // still asks for 1 byte. In the body, size is the parameter, so a size above bytes.size()
    // copies what exists and leaves the tail unset.
    explicit Loaded(const std::vector<uint8_t>& bytes, size_t size) : size(u32(size)) {
        data = static_cast<u8*>(_Mem_AllocAlign(size ? u32(size) : 1, ALIGN_128));
        std::memcpy(data, bytes.data(), std::min(size, bytes.size()));
    }
    explicit Loaded(const std::vector<uint8_t>& bytes) : Loaded(bytes, bytes.size()) {}
    ~Loaded() { Mem_Free(data); }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(data, data + size); }
    u8* data;
    u32 size;
};

// Bytes depend on tag and position (tag 2 starts 62, 63, 64), so data from the wrong element or
// offset does not compare equal.
std::vector<uint8_t> Payload(uint32_t tag, size_t size) {
    std::vector<uint8_t> p(size);
    for (size_t i = 0; i < size; ++i)
        p[i] = uint8_t(tag * 31 + i);
    return p;
}

// Keys 10, 21, 32, 10, 43 over 4 buckets: 10 twice, and 32 before 21 in index order.
VarArrayWriter Sample(uint32_t align) {
    VarArrayWriter w(9, align);
    const uint32_t keys[] = {10, 21, 32, 10, 43};
    // Sizes run 20, 28, 36, 44, 52. Element 4 alone has a header, and its 52 bytes include those
    // 32.
    for (uint32_t i = 0; i < 5; ++i)
        w.Add(keys[i], Payload(i, 20 + 8 * i), i == 4 ? 32 : 0);
    // Modulo 4 the keys leave 2, 1, 0, 2 and 3. Index order differs from the order of adding, so
    // tests translate with IndexOf().
    w.SetBuckets(4);
    w.SetConversionId(0x12345678);
    return w;
}

} // namespace

TEST(VarHeader, SizeWordHoldsTotalAndHeaderSizes) {
    EXPECT_EQ(VarHeader_GetHeaderQuantization(), 5u);
    // The top byte, 2, counts header units of 1 << 5 = 32 bytes, and the low 24 bits, 0x40, are
    // the total: an element of 64 bytes that is all header.
    EXPECT_EQ(VarHeader_GetTotalSize_Static(0x02000040u), 64u);
    EXPECT_EQ(VarHeader_GetHeaderSize_Static(0x02000040u), 64u);
    EXPECT_EQ(VarHeader_GetTotalSize_Static(0xFFFFFFFFu), 0x00FFFFFFu);
    EXPECT_EQ(VarHeader_GetHeaderSize_Static(0xFF000000u), 255u * 32);
    VarHeader h{7, 0x01000020u, 0};
    EXPECT_EQ(VarHeader_GetTotalSize(&h), 32u);
    EXPECT_EQ(VarHeader_GetHeaderSize(&h), 32u);
}

TEST(VarArrayWriter, LaysOutHeaderIndexAndAlignedData) {
    VarArrayWriter w = Sample(7);
    std::vector<uint8_t> b = w.Build();
    EXPECT_EQ(ReadBE32(&b[8]), 5u);
    EXPECT_EQ(ReadBE32(&b[12]), 7u);
    EXPECT_EQ(ReadBE32(&b[20]), 9u);
    EXPECT_EQ(ReadBE32(&b[24]), 0x12345678u);
    // A 32-byte index header, 4 buckets of 4 bytes and 5 entries of 12 make 108, so data cannot
    // start before offset 140.
    const size_t indexSize = 32 + 4 * 4 + 5 * 12;
    EXPECT_EQ(ReadBE32(&b[28]), 32 + indexSize);
    EXPECT_EQ(w.DataOffset(), 256u); // first 128-byte boundary at or after 32 + 108
    for (size_t n = 0; n < 5; ++n)
        EXPECT_EQ(w.ElementOffset(n) % 128, 0u) << n;
    // Element 4's VarHeader: header size 32 in the top byte, 52 bytes, offset from the data base.
    const size_t vh = 32 + 32 + 16 + 12 * w.IndexOf(4);
    // An entry is three 4-byte words: key, size word, offset.
    EXPECT_EQ(ReadBE32(&b[vh]), 43u);
    EXPECT_EQ(ReadBE32(&b[vh + 4]), 0x01000000u | 52);
    EXPECT_EQ(ReadBE32(&b[vh + 8]), w.ElementOffset(4) - w.DataOffset());
}

TEST(VarArray, FindsElementsByIndexAndKey) {
    VarArrayWriter w = Sample(5);
    Loaded block(w.Build());
    VarArray* va = VarArray_NewROM(block.data, 0, block.size, "sample");
    ASSERT_NE(va, nullptr);
    EXPECT_EQ(va->type, 9u);
    EXPECT_EQ(va->flags, VARARRAY_READONLY | VARARRAY_HASHED);
    EXPECT_EQ(VarArray_NumElements(va), 5u);
    EXPECT_EQ(VarArray_ConvertionID(block.data), 0x12345678u);
    EXPECT_EQ(va->data, block.data + w.DataOffset());

    for (size_t n = 0; n < 5; ++n) {
        unsigned long key = 0, size = 0, header = 0;
        void* e = VarArray_Element_Impl(va, int(w.IndexOf(n)), &key, &size, &header);
        // Fatal on a mismatch, because the memcmp below reads through e.
        ASSERT_EQ(e, block.data + w.ElementOffset(n)) << n;
        EXPECT_EQ(size, 20 + 8 * n);
        EXPECT_EQ(header, n == 4 ? 32u : 0u);
        EXPECT_EQ(std::memcmp(e, Payload(uint32_t(n), size).data(), size), 0);
    }
    // Valid positions are 0 to 4; one past either end gives null, and null output pointers are
    // accepted.
    EXPECT_EQ(VarArray_Element_Impl(va, 5, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(VarArray_Element_Impl(va, -1, nullptr, nullptr, nullptr), nullptr);

    unsigned long size = 0;
    EXPECT_EQ(VarArray_Find_Impl(va, 43, &size, nullptr), block.data + w.ElementOffset(4));
    EXPECT_EQ(size, 52u);
    EXPECT_EQ(VarArray_Find_Impl(va, 10, nullptr, nullptr), block.data + w.ElementOffset(0));
    EXPECT_EQ(VarArray_Find_Impl(va, 11, nullptr, nullptr), nullptr);
    // The low 32 bits of this key are 10, so a lookup that cut it to 32 bits would wrongly find
    // element 0.
    EXPECT_EQ(VarArray_Find_Impl(va, 0x1000000000ul + 10, nullptr, nullptr), nullptr);

    void* out[4];
    unsigned indices[4];
    ASSERT_EQ(VarArray_FindAll(va, 10, 4, out, indices), 2);
    EXPECT_EQ(out[0], block.data + w.ElementOffset(0));
    EXPECT_EQ(out[1], block.data + w.ElementOffset(3));
    EXPECT_EQ(indices[0], w.IndexOf(0));
    EXPECT_EQ(indices[1], w.IndexOf(3));
    // Two elements match but there is room for one: the result counts what was stored, not what
    // exists.
    EXPECT_EQ(VarArray_FindAll(va, 10, 1, out, nullptr), 1);
    VarArray_Delete(va);
}

TEST(VarArray, FindNextVisitsEveryElementOfAKeyOnce) {
    VarArrayWriter w = Sample(3);
    Loaded block(w.Build());
    VarArray* va = VarArray_NewROM(block.data, 0, block.size, "sample");
    ASSERT_NE(va, nullptr);
    // The cursor starts at 0, and a hit leaves it one past the element found. Once the key is
    // exhausted it rests at the element count, 5.
    int index = 0;
    std::vector<void*> seen;
    while (void* e = VarArray_FindNext_Impl(va, &index, 10, nullptr, nullptr)) {
        seen.push_back(e);
        // Ends the test if the cursor stops advancing, which would otherwise loop for ever.
        ASSERT_LE(seen.size(), 2u);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], block.data + w.ElementOffset(0));
    EXPECT_EQ(seen[1], block.data + w.ElementOffset(3));
    EXPECT_EQ(index, 5);
    // The start position is inclusive: a cursor placed right on element 4 still finds it.
    index = int(w.IndexOf(4));
    unsigned long header = 0;
    EXPECT_NE(VarArray_FindNext_Impl(va, &index, 43, nullptr, &header), nullptr);
    EXPECT_EQ(index, int(w.IndexOf(4)) + 1);
    EXPECT_EQ(header, 32u);
    VarArray_Delete(va);
}

namespace {
int gCalls;
// Returns 0, the stop signal, for the key user points at and 7 for other keys. The cast is
// unchecked, so user must point to an unsigned long.
int CountUntil(void* data, unsigned long key, unsigned long, void* user) {
    ++gCalls;
    return key == *static_cast<unsigned long*>(user) ? 0 : 7;
}
} // namespace

TEST(VarArray, CallStopsAfterTheFirstZero) {
    VarArrayWriter w = Sample(2);
    Loaded block(w.Build());
    VarArray* va = VarArray_NewROM(block.data, 0, block.size, "sample");
    ASSERT_NE(va, nullptr);
    unsigned long stopAt = 32;
    gCalls = 0;
    EXPECT_EQ(VarArray_Call(va, CountUntil, &stopAt), 0);
    // Calls run in index order and the stopping element is counted too, hence the + 1.
    EXPECT_EQ(gCalls, int(w.IndexOf(2)) + 1);
    // No element has key 99, so all 5 calls return 7 and the last result is handed back.
    stopAt = 99;
    gCalls = 0;
    EXPECT_EQ(VarArray_Call(va, CountUntil, &stopAt), 7);
    EXPECT_EQ(gCalls, 5);
    VarArray_Delete(va);
}

TEST(VarArray, EmptyArrayFindsAndCallsNothing) {
    Loaded block(VarArrayWriter(3, 5).Build());
    VarArray* va = VarArray_NewROM(block.data, 0, block.size, "empty");
    ASSERT_NE(va, nullptr);
    EXPECT_EQ(VarArray_NumElements(va), 0u);
    EXPECT_EQ(VarArray_Find_Impl(va, 0, nullptr, nullptr), nullptr);
    gCalls = 0;
    unsigned long none = 0;
    EXPECT_EQ(VarArray_Call(va, CountUntil, &none), 0);
    EXPECT_EQ(gCalls, 0);
    int index = 0;
    EXPECT_EQ(VarArray_FindNext_Impl(va, &index, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(index, 0);
    VarArray_Delete(va);
}

TEST(VarArray, DataBaseHonoursEveryAlignmentCode) {
    for (uint32_t align = 0; align <= 7; ++align) {
        SCOPED_TRACE(align);
        VarArrayWriter w = Sample(align);
        Loaded block(w.Build());
        VarArray* va = VarArray_NewROM(block.data, 0, block.size, "aligned");
        ASSERT_NE(va, nullptr);
        const uintptr_t unit = uintptr_t(1) << align;
        // First byte past the header and index. The bounds below make data the first multiple of
        // unit from there on: with a 108-byte index, offset 140 for code 0, 144 for code 4 and 256
        // for code 7. The block's own 128-byte alignment makes offsets and addresses round alike.
        const uintptr_t least = reinterpret_cast<uintptr_t>(block.data) + 32 + HashCompact_Sizeof(va->index);
        const uintptr_t data = reinterpret_cast<uintptr_t>(va->data);
        EXPECT_EQ(data % unit, 0u);
        EXPECT_GE(data, least);
        EXPECT_LT(data, least + unit);
        EXPECT_EQ(VarArray_Find_Impl(va, 43, nullptr, nullptr), block.data + w.ElementOffset(4));
        VarArray_Delete(va);
    }
}

TEST(VarArray, OwnedBlockIsFreedWithTheArray) {
    std::vector<uint8_t> bytes = Sample(5).Build();
    void* block = _Mem_AllocAlign(u32(bytes.size()), ALIGN_32);
    std::memcpy(block, bytes.data(), bytes.size());
    VarArray* va = VarArray_NewROM(block, 1, u32(bytes.size()), "owned");
    ASSERT_NE(va, nullptr);
    EXPECT_EQ(va->flags, VARARRAY_READONLY | VARARRAY_HASHED | VARARRAY_OWNSBLOCK);
    // Flush gives up the block but leaves va usable as an empty array, so the Delete below must
    // not free the block again.
    VarArray_Flush(va);
    EXPECT_EQ(va->block, nullptr);
    EXPECT_EQ(VarArray_NumElements(va), 0u);
    EXPECT_EQ(VarArray_Find_Impl(va, 10, nullptr, nullptr), nullptr);
    VarArray_Delete(va); // the sanitizer preset reports a leak or a double free
}

TEST(VarArray, ConvertingTwiceRestoresTheBytesAndHostBlocksAreOnlyChecked) {
    std::vector<uint8_t> disc = Sample(4).Build();
    Loaded block(disc);
    // The order argument names what the block holds now: Disc turns it into host order here, and
    // Host turns it back below.
    ASSERT_TRUE(VarArray_Convert(block.data, block.size, ByteOrder::Disc, "twice"));
    EXPECT_EQ(std::memcmp(block.data, "\0\0\0\0", 4), 0); // no magic: its bytes are kept
    std::vector<uint8_t> host = block.Bytes();
    VarArray* va = VarArray_NewROM(block.data, 0, block.size, "host", ByteOrder::Host);
    ASSERT_NE(va, nullptr);
    EXPECT_EQ(block.Bytes(), host);
    EXPECT_NE(VarArray_Find_Impl(va, 21, nullptr, nullptr), nullptr);
    // The array points into the block, so it goes before the bytes are swapped under it.
    VarArray_Delete(va);
    ASSERT_TRUE(VarArray_Convert(block.data, block.size, ByteOrder::Host, "twice"));
    EXPECT_EQ(block.Bytes(), disc);
}

TEST(VarArray, RefusedBlocksAreLeftUntouched) {
    VarArrayWriter w = Sample(5);
    std::vector<uint8_t> good = w.Build();
    // Element 2's data runs into element 3's.
    const size_t vh = 32 + 32 + 16 + 12 * w.IndexOf(2);
    BeWriter patched;
    patched.Bytes(good.data(), good.size());
    // Overwrites the size word. Element 2 has 36 bytes, padded to 64 by the 32-byte alignment, so
    // 65 reaches one byte into its neighbour.
    patched.Patch32(vh + 4, 65);
    Loaded block(patched.Buffer());
    ReportCapture capture;
    EXPECT_EQ(VarArray_NewROM(block.data, 0, block.size, "stream/city_m"), nullptr);
    // A refusal must not leave the block partly converted. It also stays with the caller, whose
    // Loaded frees it.
    EXPECT_EQ(block.Bytes(), patched.Buffer());
    EXPECT_NE(gReports.find("stream/city_m"), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("overlap"), std::string::npos) << gReports;
}
