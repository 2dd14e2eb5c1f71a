/*
 * Exercises the table of disc file slots: an open takes the first free slot, a close frees it, and
 * a full table is told apart from a missing file. The fixture's Open and Close track the slots
 * still held, so TearDown can release them even after a failed ASSERT, and the open count must be
 * zero at both ends of a test.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/files/cdvd.h"
#include "tests/core/files/files_fixture.h"

namespace {
class Cdvd : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        CDVD_Create(1, 0);
        CDVD_Create(1, 0); // runs once
        ASSERT_EQ(CDVD_OpenCount(), 0);
    }
    void TearDown() override {
        // Calls CDVD_Close directly, because the fixture's Close would erase from the set during
        // this loop and invalidate its iterator.
        for (CDVDSlot* s : open)
            CDVD_Close(s);
        EXPECT_EQ(CDVD_OpenCount(), 0);
        FilesTest::TearDown();
    }
    CDVDSlot* Open(const char* name) {
        CDVDSlot* s = CDVD_Open(name, 0);
        if (s) open.insert(s);
        return s;
    }
    void Close(CDVDSlot* s) {
        CDVD_Close(s);
        open.erase(s);
    }
    std::set<CDVDSlot*> open;
};

TEST_F(Cdvd, OpensIntoSlotsAndReportsLengthAndProgress) {
    CDVDSlot* s = Open("Data\\Odd.bin");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CDVD_OpenCount(), 1);
    EXPECT_EQ(s->state, CDVD_OPEN);
    EXPECT_EQ(CDVD_Length(s), 33u);
    EXPECT_EQ(CDVD_Pos(s), 0u);
    EXPECT_FALSE(CDVD_isDone(s));
    ASSERT_NE(CDVD_GetFileP(s), nullptr);
    EXPECT_EQ(Files()->Length(CDVD_GetFileP(s)), 33u);
    s->state = CDVD_LOADING; // as the loader moves it on
    // The test plays the loader by setting the fields itself: the position follows the arrived
    // bytes, from 0 to 33.
    s->arrived = 33;
    s->state = CDVD_DONE;
    EXPECT_TRUE(CDVD_isDone(s));
    EXPECT_EQ(CDVD_Pos(s), 33u);
    Close(s);
    EXPECT_EQ(CDVD_OpenCount(), 0);
    EXPECT_EQ(s->state, CDVD_FREE);
    EXPECT_EQ(s->file, nullptr);
    CDVD_Close(s); // closing a free slot changes nothing
    CDVD_Close(nullptr);
    EXPECT_EQ(CDVD_OpenCount(), 0);
}

TEST_F(Cdvd, MissingFileLeavesTheSlotFree) {
    CDVDSlot* first = Open("data/big.bin");
    EXPECT_EQ(Open("data/missing.bin"), nullptr);
    EXPECT_EQ(CDVD_OpenCount(), 1);
    CDVDSlot* next = Open("empty.bin");
    ASSERT_NE(next, nullptr);
    // Had the failed open kept its slot, this one would be first + 2.
    EXPECT_EQ(next, first + 1); // the slot the failed open tried
}

TEST_F(Cdvd, TwentySlotsAndNoMore) {
    CDVDSlot* slots[kCDVDSlotCount];
    for (auto& s : slots) {
        s = Open("data/big.bin");
        ASSERT_NE(s, nullptr);
    }
    // The set drops duplicates, so its size also proves that the slots are all different.
    EXPECT_EQ(open.size(), static_cast<size_t>(kCDVDSlotCount));
    EXPECT_EQ(CDVD_OpenCount(), kCDVDSlotCount);
    EXPECT_EQ(Open("data/big.bin"), nullptr);
    EXPECT_EQ(CDVD_OpenCount(), kCDVDSlotCount);
    // a full table is told apart from a missing file: the file is on the disc
    CDVDOpenFailure why = CDVD_OPEN_MISSING;
    EXPECT_EQ(CDVD_Open("data/big.bin", 0, &why), nullptr);
    EXPECT_EQ(why, CDVD_OPEN_TABLE_FULL);
    Close(slots[7]);
    // Preset to the opposite reason, so the check passes only if the call writes the right one.
    why = CDVD_OPEN_TABLE_FULL;
    EXPECT_EQ(CDVD_Open("data/missing.bin", 0, &why), nullptr);
    EXPECT_EQ(why, CDVD_OPEN_MISSING);
    EXPECT_EQ(Open("data/odd.bin"), slots[7]); // the first free slot again
}
} // namespace
