/*
 * Checks that an index of fixed-size elements, grouped by key modulo the bucket count, can be
 * searched in place once its bytes are in host order. A HashCompactWriter lays the index out in
 * disc order, a Block takes a copy of the bytes, and HashCompact_Convert has to run before any
 * lookup, since lookups compare host-order words. The writer doubles as the reference: its SizeOf
 * and IndexOf give the size and positions that the converted index must agree with. Damaged input
 * has to be refused with a report and without a byte changed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/hash_compact.h"
#include "host/os/os.h"
#include "tools/lib/hash_compact_writer.h"
#include "tests/support/report_capture.h"

namespace {


// A loaded block: exactly as many bytes as were read, so reading past them is caught.
struct Block {
    // A size below bytes.size() cuts the block short. Size 0 still allocates one byte, so there is
    // a valid pointer to pass along with a size of 0.
    explicit Block(const std::vector<uint8_t>& bytes, size_t size)
        : size(u32(size)), data(new uint8_t[size ? size : 1]) {
        std::memcpy(data.get(), bytes.data(), std::min(size, bytes.size()));
    }
    explicit Block(const std::vector<uint8_t>& bytes) : Block(bytes, bytes.size()) {}
    HashCompact* hc() const { return reinterpret_cast<HashCompact*>(data.get()); }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(data.get(), data.get() + size); }
    u32 size;
    std::unique_ptr<uint8_t[]> data;
};

// Elements of 12 bytes: key, a word holding the order of addition, a tag word.
HashCompactWriter SampleWriter(const std::vector<u32>& keys) {
    // 12 bytes are the key plus the two words of the body; a body of another length would not
    // match this element size.
    HashCompactWriter w(12);
    for (size_t i = 0; i < keys.size(); ++i) {
        BeWriter body;
        body.U32(u32(i));
        body.U32(0xC0DE0000u | u32(i));
        w.Add(keys[i], body);
    }
    return w;
}

u32 Word(const void* element, int i) {
    // Copied out rather than read through a cast pointer, so the element's alignment and type do
    // not matter.
    u32 v;
    std::memcpy(&v, static_cast<const char*>(element) + 4 * i, 4);
    return v;
}

} // namespace

TEST(HashCompact, FindsWriterBuiltElementsAfterConversion) {
    constexpr u32 kBuckets = 5;
    // Buckets: 0 {10, 0}, 1 {6, 11, 6}, 2 empty, 3 {3}, 4 {4, 9}; key 6 twice.
    std::vector<u32> keys = {10, 6, 3, 11, 4, 6, 9, 0};
    HashCompactWriter w = SampleWriter(keys);
    Block block(w.Build(kBuckets));
    // Three words per element turns all 12 bytes, so the order and tag words can be compared as
    // plain numbers below.
    ASSERT_TRUE(HashCompact_Convert(block.data.get(), block.size, ByteOrder::Disc, 3, "sample"));
    const HashCompact* hc = block.hc();

    EXPECT_EQ(HashCompact_Size(hc), kBuckets);
    EXPECT_EQ(HashCompact_NumElements(hc), keys.size());
    EXPECT_EQ(HashCompact_Sizeof(hc), w.SizeOf(kBuckets));
    EXPECT_EQ(HashCompact_Sizeof(hc), block.size);
    EXPECT_EQ(HashCompact_Element(hc, u32(keys.size())), nullptr);

    for (size_t i = 0; i < keys.size(); ++i) {
        // Find returns just the first element of a key, so the second 6 (order 5) would fail the
        // order check; both are checked further down.
        if (keys[i] == 6) continue;
        void* e = HashCompact_Find(hc, keys[i]);
        ASSERT_NE(e, nullptr) << keys[i];
        EXPECT_EQ(Word(e, 0), keys[i]);
        EXPECT_EQ(Word(e, 1), i);
        EXPECT_EQ(Word(e, 2), 0xC0DE0000u | i);
        EXPECT_EQ(e, HashCompact_Element(hc, w.IndexOf(i, kBuckets)));
    }
    // 2 falls into the empty bucket; 5 and 0xFFFFFFFF fall into bucket 0, 1 and 16 into bucket 1,
    // where other keys have to be passed over.
    for (u32 missing : {2u, 5u, 1u, 16u, 0xFFFFFFFFu})
        EXPECT_EQ(HashCompact_Find(hc, missing), nullptr) << missing;

    // Key 6: both elements in index order, the first added first.
    EXPECT_EQ(Word(HashCompact_Find(hc, 6), 1), 1u);
    void* out[4];
    u32 indices[4];
    ASSERT_EQ(HashCompact_FindAll(hc, 6, 4, out, indices), 2);
    EXPECT_EQ(Word(out[0], 1), 1u);
    EXPECT_EQ(Word(out[1], 1), 5u);
    EXPECT_EQ(indices[0], w.IndexOf(1, kBuckets));
    EXPECT_EQ(indices[1], w.IndexOf(5, kBuckets));
    EXPECT_EQ(indices[1], indices[0] + 2); // key 11 lies between them
    // The limit caps both what is written and the count returned: two elements match, but 1 comes
    // back. The index array is optional.
    EXPECT_EQ(HashCompact_FindAll(hc, 6, 1, out, nullptr), 1);
    EXPECT_EQ(HashCompact_FindAll(hc, 6, 0, out, nullptr), 0);
    EXPECT_EQ(HashCompact_FindAll(hc, 7, 4, out, indices), 0);
}

TEST(HashCompact, LastBucketStopsAtTheElementCount) {
    constexpr u32 kBuckets = 4;
    HashCompactWriter w = SampleWriter({3, 7, 1});
    BeWriter out;
    // 3 and 7 both leave remainder 3, the last of 4 buckets. The table holds one start per bucket
    // and no closing entry, so this bucket's end has to come from the element count.
    w.Write(out, kBuckets);
    // Data behind the index that looks like one more element of the last bucket.
    out.U32(11);
    out.U32(99);
    out.U32(0);
    Block block(out.Buffer());
    // One word per element is enough here, because the lookups compare only the key.
    ASSERT_TRUE(HashCompact_Convert(block.data.get(), block.size, ByteOrder::Disc, 1, "tail"));
    EXPECT_EQ(HashCompact_Find(block.hc(), 11), nullptr);
    EXPECT_NE(HashCompact_Find(block.hc(), 7), nullptr);
    void* found[4];
    EXPECT_EQ(HashCompact_FindAll(block.hc(), 11, 4, found, nullptr), 0);
    EXPECT_EQ(HashCompact_FindAll(block.hc(), 7, 4, found, nullptr), 1);
}

TEST(HashCompact, EmptyIndexesFindNothing) {
    for (u32 buckets : {0u, 3u}) {
        Block block(HashCompactWriter(12).Build(buckets));
        ASSERT_TRUE(HashCompact_Convert(block.data.get(), block.size, ByteOrder::Disc, 3, "empty"));
        EXPECT_EQ(HashCompact_Find(block.hc(), 0), nullptr);
        // With no elements only the header and the table remain: 32 bytes for 0 buckets, 44 for 3.
        EXPECT_EQ(HashCompact_Sizeof(block.hc()), 32 + 4 * buckets);
    }
    // Elements but no buckets: nothing can be found, nothing is read.
    Block block(SampleWriter({1, 2}).Build(0));
    ASSERT_TRUE(HashCompact_Convert(block.data.get(), block.size, ByteOrder::Disc, 3, "no buckets"));
    EXPECT_EQ(HashCompact_Find(block.hc(), 1), nullptr);
    void* out[2];
    EXPECT_EQ(HashCompact_FindAll(block.hc(), 1, 2, out, nullptr), 0);
}

TEST(HashCompact, ConvertingTwiceRestoresTheBytes) {
    std::vector<uint8_t> disc = SampleWriter({5, 17, 2, 8, 12}).Build(3);
    // 17 was added second, so its order word is 1. With words = 1 only the key is turned, and a
    // little-endian host reads the untouched bytes 00 00 00 01 as 0x01000000.
    for (u32 words : {1u, 2u, 3u}) {
        Block block(disc);
        ASSERT_TRUE(HashCompact_Convert(block.data.get(), block.size, ByteOrder::Disc, words, "twice"));
        EXPECT_NE(block.Bytes(), disc);
        // Only the requested words of each element were turned.
        EXPECT_EQ(Word(HashCompact_Find(block.hc(), 17), 1), words >= 2 ? 1u : 0x01000000u);
        // The byte order argument names the order the block is in now, so Host turns it back to
        // disc order.
        ASSERT_TRUE(HashCompact_Convert(block.data.get(), block.size, ByteOrder::Host, words, "twice"));
        EXPECT_EQ(block.Bytes(), disc);
    }
}

TEST(HashCompact, CorruptIndexesAreRefusedUntouched) {
    std::vector<uint8_t> good = SampleWriter({4, 9, 14, 3, 8}).Build(5); // 32 + 20 + 60 = 112 bytes
    ASSERT_EQ(good.size(), 112u);
    // The patch offsets address the header words: 0 bucket count, 4 element count, 8 table offset,
    // 12 elements offset, 16 element size. The table follows at 32 and the elements at 52. Several
    // values are picked to wrap in 32 bits: 0x15555556 elements of 12 bytes come to 2^32 + 8,
    // which would look like 8 bytes. Elements at 48 end at 108, inside the block, but start before
    // the table ends at 52.
    struct Case {
        const char* what;
        size_t size;    // bytes handed to the check
        size_t patchAt; // word patched (SIZE_MAX: none)
        u32 value;
        u32 wordsPerElement;
        const char* message; // part of the report
    } cases[] = {
        {"shorter than the header", 31, SIZE_MAX, 0, 1, "cannot hold"},
        {"no room for the header at all", 0, SIZE_MAX, 0, 1, "cannot hold"},
        {"elements cut short", 111, SIZE_MAX, 0, 1, "lie outside"},
        {"bucket table cut short", 40, SIZE_MAX, 0, 1, "bucket table"},
        {"bucket count past the end", 112, 0, 0x40000000u, 1, "bucket table"},
        {"bucket count wrapping 32 bits", 112, 0, 0xFFFFFFFFu, 1, "bucket table"},
        {"element count past the end", 112, 4, 6, 1, "lie outside"},
        {"element count wrapping 32 bits", 112, 4, 0x15555556u, 1, "lie outside"},
        {"table offset past the end", 112, 8, 0xFFFFFFF0u, 1, "bucket table"},
        {"table offset inside the header", 112, 8, 16, 1, "bucket table"},
        {"elements offset past the end", 112, 12, 100, 1, "lie outside"},
        {"elements offset misaligned", 112, 12, 54, 1, "lie outside"},
        {"elements over the bucket table", 112, 12, 48, 1, "overlap"},
        {"element size past the end", 112, 16, 0x80000000u, 1, "lie outside"},
        {"element size not whole words", 112, 16, 10, 1, "element size"},
        {"element size zero", 112, 16, 0, 1, "element size"},
        {"elements smaller than the words turned", 112, SIZE_MAX, 0, 4, "element size"},
        {"bucket starts past the element count", 112, 32 + 4 * 4, 6, 1, "bucket 4"},
        {"bucket table descending", 112, 32 + 4 * 2, 3, 1, "bucket 3"},
    };
    // The table starts out as 0, 0, 0, 0, 2, since 3 and 8 are in bucket 3 and 4, 9 and 14 in
    // bucket 4. Setting bucket 2 to 3 therefore makes bucket 3 the first one that descends, and 6
    // in bucket 4 exceeds the 5 elements.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BeWriter patched;
        patched.Bytes(good.data(), good.size());
        if (c.patchAt != SIZE_MAX) patched.Patch32(c.patchAt, c.value);
        Block block(patched.Buffer(), c.size);
        // Kept to show that a refusal comes before any word is turned; a half-converted block
        // could be neither used nor converted again.
        std::vector<uint8_t> before = block.Bytes();
        ReportCapture capture;
        EXPECT_FALSE(HashCompact_Convert(block.data.get(), block.size, ByteOrder::Disc, c.wordsPerElement,
                                         "worlds/city_r"));
        EXPECT_EQ(block.Bytes(), before);
        EXPECT_NE(gReports.find("worlds/city_r"), std::string::npos) << gReports;
        EXPECT_NE(gReports.find(c.message), std::string::npos) << gReports;
    }
}

TEST(HashCompact, ValidateChecksAHostOrderIndex) {
    Block block(SampleWriter({1, 2, 3}).Build(2));
    ASSERT_TRUE(HashCompact_Convert(block.data.get(), block.size, ByteOrder::Disc, 3, "host"));
    EXPECT_TRUE(HashCompact_Validate(block.hc(), block.size, "host"));
    ReportCapture capture;
    // The index fills its block exactly, 32 + 8 + 36 = 76 bytes, so 4 bytes less cut into the last
    // element. A count of 4 would need 88 bytes.
    EXPECT_FALSE(HashCompact_Validate(block.hc(), block.size - 4, "host"));
    block.hc()->elementCount = 4;
    EXPECT_FALSE(HashCompact_Validate(block.hc(), block.size, "host"));
}
