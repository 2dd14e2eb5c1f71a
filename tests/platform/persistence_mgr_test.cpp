// Persistence stores, their images and the save records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/endian.h"
#include "platform/persistence_mgr.h"
#include "tools/lib/save_writer.h"

namespace {

// The sums count a 4-byte entry count, then 8 bytes of id and size ahead of each entry's data. An
// empty store is the count alone, 4 bytes. The array starts as nines so that reading 0 proves the
// save wrote it.
TEST(PersistenceStore, ImageSizesAndLayout) {
    PersistenceMgr store;
    EXPECT_EQ(store.SavegameSizeof(), 4);
    u8 empty[4] = {9, 9, 9, 9};
    store.SavegameSave(empty);
    EXPECT_EQ(ReadBE32(empty), 0u) << "an empty store is the image 00 00 00 00";

    std::memset(store.Save(1, 4), 0x11, 4);
    std::memset(store.Save(2, 1032), 0x22, 1032);
    // 4 + (8 + 4) + (8 + 1032) = 1056.
    EXPECT_EQ(store.SavegameSizeof(), 1056);
    std::vector<u8> image(1056);
    store.SavegameSave(image.data());
    EXPECT_EQ(ReadBE32(image.data()), 2u);
    // whatever the order, the entries are id, size, bytes, big-endian
    const u32 first = ReadBE32(&image[4]);
    EXPECT_EQ(ReadBE32(&image[8]), first == 1 ? 4u : 1032u);
}

TEST(PersistenceStore, SaveTwiceGivesTheSameBlockAndCountsItOnce) {
    PersistenceMgr store;
    void* a = store.Save(7, 16);
    // Asking for fewer bytes than the entry has neither shrinks nor moves it: 8 after 16 returns
    // the same block, and the totals stay at 16.
    EXPECT_EQ(store.Save(7, 8), a);
    EXPECT_EQ(store.mTotal, 16u);
    EXPECT_EQ(store.mLargest, 16u);
}

TEST(PersistenceStore, RoundTripReplacesEveryEntry) {
    PersistenceMgr a, b;
    std::memcpy(a.Save(10, 3), "abc", 3);
    std::memcpy(a.Save(20, 5), "hello", 5);
    std::vector<u8> image(size_t(a.SavegameSizeof()));
    a.SavegameSave(image.data());
    // Put in before the load, so the load has an entry to throw away.
    b.Save(99, 4);
    ASSERT_TRUE(b.SavegameLoad(image.data(), u32(image.size())));
    EXPECT_EQ(b.Load(99), nullptr) << "ids absent from the image are gone";
    unsigned size = 0;
    ASSERT_NE(b.Load(20, &size), nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(b.Load(20), "hello", 5), 0);
    EXPECT_EQ(std::memcmp(b.Load(10), "abc", 3), 0);
    // 3 + 5; the 4 bytes of id 99 no longer count.
    EXPECT_EQ(b.mTotal, 8u);
}

TEST(PersistenceStore, ImagesThatRunPastTheirBytesAreRefusedWhole) {
    const std::vector<u8> good = SaveWriter_Image({{1, {1, 2, 3, 4}}, {2, {5, 6}}});
    struct Case {
        const char* what;
        std::vector<u8> image;
        u32 capacity;
    };
    std::vector<u8> hugeCount = good;
    WriteBE32(hugeCount.data(), 0xFFFFFFFFu);
    std::vector<u8> hugeSize = good;
    // Offset 8 is the first entry's size, after the count and the first id.
    WriteBE32(&hugeSize[8], 0x7FFFFFF0u);
    const Case cases[] = {
        {"a count past the entries", hugeCount, 2048},
        {"a size past the area", hugeSize, 2048},
        {"an area cut inside the second entry", good, u32(good.size() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersistenceMgr store;
        store.Save(55, 4);
        // The area is larger than the 26-byte image. In the cut case all 26 bytes are still in
        // memory and only the capacity, 25, says the last one is out of bounds.
        std::vector<u8> area(2048, 0);
        std::memcpy(area.data(), c.image.data(), c.image.size());
        EXPECT_FALSE(store.SavegameLoad(area.data(), c.capacity));
        // Zero means that neither id 55 from before the load nor the sound first entry of the cut
        // image remains.
        EXPECT_EQ(store.NumRecords(), 0);
    }
}

TEST(PersistenceStore, ARestoredEntrySmallerThanItsUserGrowsKeepingEveryByte) {
    const struct {
        u32 from, to;
    } cases[] = {{2, 64}, {300, 400}, {2000, 2001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // The pattern repeats only after 256 bytes, so a byte lost or shifted in the copy shows
        // up.
        std::vector<u8> old(c.from);
        for (u32 i = 0; i < c.from; ++i)
            old[i] = u8(i * 7 + 1);
        PersistenceMgr store;
        const std::vector<u8> image = SaveWriter_Image({{5, old}});
        ASSERT_TRUE(store.SavegameLoad(image.data(), u32(image.size())));
        u8* block = static_cast<u8*>(store.Save(5, c.to));
        ASSERT_NE(block, nullptr);
        unsigned size = 0;
        store.Load(5, &size);
        EXPECT_EQ(size, c.to) << "the caller may write the whole block";
        EXPECT_EQ(std::vector<u8>(block, block + c.from), old) << "the old bytes are all kept";
        EXPECT_EQ(std::vector<u8>(block + c.from, block + c.to), std::vector<u8>(c.to - c.from, 0));
        // The grown size replaces the old one: 2 -> 64 counts 64, not 66.
        EXPECT_EQ(store.mTotal, c.to);
    }
}

// A new entry is all zeros, whatever its memory held before (a save must not carry the bytes of an
// earlier entry, nor differ between two equal runs).
TEST(PersistenceStore, ANewEntryHoldsZerosWhereItsMemoryHeldAnEarlierOne) {
    PersistenceMgr store;
    for (int round = 0; round < 3; ++round) {
        u8* block = static_cast<u8*>(store.Save(u32(round + 1), 48));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::vector<u8>(block, block + 48), std::vector<u8>(48, 0)) << "round " << round;
        // Dirtied before the flush, so a later round that gets this memory back would see 0xA5
        // unless the store clears it.
        std::memset(block, 0xA5, 48);
        store.Flush();
    }
}

TEST(SaveRecord, ChecksumCoversTheRecordFromByte36) {
    std::vector<u8> rec = SaveWriter_Record(SaveWriter_Image({{1, {7}}}), kGameRecordSize);
    EXPECT_TRUE(SaveRecord_Check(rec.data(), kGameRecordSize));
    // The offsets lie too far apart for the 13-byte image to hold more than one, so the checksum
    // must cover the rest of the record too.
    for (size_t at : {size_t(36), size_t(100), size_t(2100), size_t(2143)}) {
        std::vector<u8> bad = rec;
        bad[at] ^= 1;
        EXPECT_FALSE(SaveRecord_Check(bad.data(), kGameRecordSize)) << "byte " << at;
    }
    // the engine's seal and the toolkit's agree
    std::vector<u8> sealed = rec;
    // With the first 36 bytes wiped, the seal has to rebuild all of them for the whole record to
    // match.
    std::memset(sealed.data(), 0, 36);
    SaveRecord_Seal(sealed.data(), kGameRecordSize);
    EXPECT_EQ(sealed, rec);
}

} // namespace
