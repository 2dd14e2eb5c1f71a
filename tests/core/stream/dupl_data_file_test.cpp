#include "core/stream/dupl_data_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "tests/core/stream/stream_fixture.h"
#include "tests/support/report_capture.h"

namespace {

class DuplDataFileTest : public StreamMgrTest {
  protected:
    // Transitions from "home" into n0 .. n19, each holding one instance "i<k>".
    void WriteNeighbours(const std::string& name) {
        for (int k = 0; k < 20; ++k) {
            const size_t t = writer.AddTransition(StrKey("n" + std::to_string(k)), StrKey("home"));
            writer.AddItem(t, 1, StrKey("i" + std::to_string(k)), ItemBytes("i" + std::to_string(k), 40 + k));
        }
        const size_t back = writer.AddTransition(StrKey("home"), StrKey("n0"));
        writer.AddItem(back, 0, StrKey("cellrec"), ItemBytes("cellrec", 500), 64);
        writer.SetTrailerWord(0xABCD);
        disc.Write(DuplDataWriter::FileName(name), writer.Build());
        disc.Mount();
    }
    // Pumps the disc and collects until the file reports ready.
    bool Ready(CDuplDataFile& f) {
        return WaitFor([&] {
            streamHost_RunRequestThread();
            streamHost_RunDiscThread();
            Streamer()->ReceiveRequests();
            return f.Update() == 1 && f.NumOutstanding() == 0;
        });
    }
    DuplDataWriter writer;
};

TEST_F(DuplDataFileTest, ReadsTrailerAndIndexThenFollowsTransitions) {
    WriteNeighbours("s");
    CDuplDataFile f("s");
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Update(), 0);
    ASSERT_TRUE(Ready(f));
    EXPECT_EQ(f.State(), CDuplDataFile::STATE_IDLE);
    EXPECT_EQ(f.TrailerWord(), 0xABCDu);
    EXPECT_FALSE(f.IsReady());

    // A transition the file does not hold: no current cell.
    EXPECT_EQ(f.OnCellChange(StrKey("n3"), StrKey("elsewhere")), 0);
    EXPECT_FALSE(f.IsReady());
    EXPECT_EQ(f.OnCellChange(StrKey("unknown"), StrKey("home")), 0);
    EXPECT_EQ(f.OnCellChange(0, StrKey("home")), 0);

    EXPECT_EQ(f.OnCellChange(StrKey("home"), StrKey("n0")), 1);
    EXPECT_EQ(f.State(), CDuplDataFile::STATE_WAITBLOCK);
    EXPECT_EQ(f.Update(), 0);
    ASSERT_TRUE(Ready(f));
    ASSERT_TRUE(f.IsReady());
    EXPECT_EQ(f.CurrentCell(), StrKey("home"));
    u32 position = 0, size = 0, header = 0;
    ASSERT_EQ(f.FindData(0, StrKey("cellrec"), &position, &size, &header), 1);
    EXPECT_EQ(position * 16, writer.ItemOffset(20, 0, 0));
    EXPECT_EQ(size, 512u); // 500 rounded up to 16
    EXPECT_EQ(header, 64u);
    EXPECT_EQ(f.FindData(1, StrKey("cellrec"), &position, &size, nullptr), 0); // other table
    EXPECT_EQ(f.FindData(0, StrKey("i3"), &position, &size, nullptr), 0);
    EXPECT_EQ(f.FindData(6, StrKey("cellrec"), &position, &size, nullptr), 0);
}

TEST_F(DuplDataFileTest, PreloadsAtMostSixteenAndUsesThemOnEntry) {
    WriteNeighbours("s");
    CDuplDataFile f("s");
    ASSERT_TRUE(Ready(f));
    // 20 candidates with a transition from home, and one without.
    std::vector<u32> cells{StrKey("stranger")};
    for (int k = 0; k < 20; ++k)
        cells.push_back(StrKey("n" + std::to_string(k)));
    f.OnPreloadCellHash(StrKey("home"), cells.data(), int(cells.size()));
    ASSERT_EQ(f.NumPreloads(), 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(f.PreloadCell(k), StrKey("n" + std::to_string(k)));
    ASSERT_TRUE(Ready(f));
    EXPECT_TRUE(f.PreloadArrived(5));

    // Entering a preloaded neighbour whose block arrived: current at once, nothing read.
    EXPECT_EQ(f.OnCellChange(StrKey("n5"), StrKey("home")), 0);
    EXPECT_EQ(Streamer()->NumRequests(), 0);
    EXPECT_TRUE(f.IsReady());
    EXPECT_EQ(f.NumPreloads(), 15);
    u32 position, size;
    ASSERT_EQ(f.FindData(1, StrKey("i5"), &position, &size, nullptr), 1);
    EXPECT_EQ(size, 48u); // 45 rounded up to 16

    // Entering one whose preload has not arrived: its read becomes the awaited one.
    f.OnPreloadCellHash(StrKey("home"), cells.data() + 1, 2);
    EXPECT_EQ(f.OnCellChange(StrKey("n1"), StrKey("home")), 1);
    EXPECT_FALSE(f.IsReady());
    ASSERT_TRUE(Ready(f));
    EXPECT_TRUE(f.IsReady());
    EXPECT_EQ(f.FindData(1, StrKey("i1"), &position, &size, nullptr), 1);
}

TEST_F(DuplDataFileTest, BlockOfACellLeftBeforeItArrivedIsNotTaken) {
    WriteNeighbours("s");
    CDuplDataFile f("s");
    ASSERT_TRUE(Ready(f));
    const u32 n2 = StrKey("n2");
    f.OnPreloadCellHash(StrKey("home"), &n2, 1);
    ASSERT_TRUE(Ready(f));
    ASSERT_TRUE(f.PreloadArrived(0));

    // Into home: its block is on its way when the player goes on into the preloaded n2.
    ASSERT_EQ(f.OnCellChange(StrKey("home"), StrKey("n0")), 1);
    EXPECT_EQ(f.OnCellChange(n2, StrKey("home")), 0);
    ASSERT_TRUE(f.IsReady());
    ASSERT_TRUE(Ready(f));

    // home's block, arriving late, does not replace n2's tables.
    EXPECT_EQ(f.CurrentCell(), n2);
    u32 position, size;
    EXPECT_EQ(f.FindData(1, StrKey("i2"), &position, &size, nullptr), 1);
    EXPECT_EQ(f.FindData(0, StrKey("cellrec"), &position, &size, nullptr), 0);
    EXPECT_EQ(f.State(), CDuplDataFile::STATE_IDLE);
}

TEST_F(DuplDataFileTest, NoMoreThan32ReadsAreOutstanding) {
    WriteNeighbours("s");
    CDuplDataFile f("s");
    ASSERT_TRUE(Ready(f));
    std::vector<u32> cells;
    for (int k = 0; k < 20; ++k)
        cells.push_back(StrKey("n" + std::to_string(k)));
    ReportCapture capture;
    // Each call drops the last preloads, whose reads are still on their way.
    for (int i = 0; i < 3; ++i)
        f.OnPreloadCellHash(StrKey("home"), cells.data(), int(cells.size()));
    EXPECT_EQ(f.NumOutstanding(), 32);
    EXPECT_NE(gReports.find("32 reads are outstanding"), std::string::npos);
    EXPECT_EQ(f.OnCellChange(StrKey("home"), StrKey("n0")), 0); // refused too
    ASSERT_TRUE(Ready(f));
    EXPECT_EQ(f.NumOutstanding(), 0);
    f.OnPreloadCellHash(StrKey("home"), cells.data(), int(cells.size()));
    EXPECT_EQ(f.NumPreloads(), 16);
    ASSERT_TRUE(Ready(f));
    EXPECT_TRUE(f.PreloadArrived(15));
}

// A whole file that cannot be opened while every disc file slot is in use is said to be so, not to be
// missing from the disc; once a slot is free it opens.
TEST_F(DuplDataFileTest, AFullSlotTableIsNotAFileMissingFromTheDisc) {
    WriteNeighbours("whole");
    std::vector<CDVDSlot*> slots;
    for (int i = 0; i < kCDVDSlotCount; ++i)
        if (CDVDSlot* s = CDVD_Open(DuplDataWriter::FileName("whole").c_str(), 0)) slots.push_back(s);
    ASSERT_EQ(slots.size(), size_t(kCDVDSlotCount));
    {
        ReportCapture capture;
        CDuplDataFile f("whole");
        EXPECT_FALSE(f.IsOpen());
        EXPECT_NE(gReports.find("\"whole.wii\" cannot be opened: all 20 disc file slots are in use"),
                  std::string::npos)
            << gReports;
        EXPECT_EQ(gReports.find("missing"), std::string::npos) << gReports;
    }
    for (CDVDSlot* s : slots)
        CDVD_Close(s);
    CDuplDataFile f("whole");
    EXPECT_TRUE(f.IsOpen()) << "opened once a slot is free";
    ReportCapture capture;
    CDuplDataFile missing("nowhere");
    EXPECT_NE(gReports.find("\"nowhere.wii\" cannot be opened: it is missing from the disc"), std::string::npos)
        << gReports;
}

TEST_F(DuplDataFileTest, BadFilesAreReported) {
    WriteNeighbours("good");
    const std::vector<u8> good = writer.Build();
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    };
    std::vector<Case> cases;
    std::vector<u8> bigIndex = good;
    bigIndex[good.size() - 16] = 0x40; // index larger than the file
    cases.push_back({"index size", bigIndex});
    std::vector<u8> counts = good;
    counts[writer.IndexOffset() + 32 + 4 * 21 + 7] = 0xFF; // a count past the index
    cases.push_back({"counts", counts});
    cases.push_back({"trailer only", std::vector<u8>(8, 0)});
    // The elements moved (with the header) onto the arrays that follow the hash.
    std::vector<u8> moved = good;
    const u32 at = writer.IndexOffset();
    auto word = [&](u32 o) {
        return u32(moved[at + o]) << 24 | u32(moved[at + o + 1]) << 16 | u32(moved[at + o + 2]) << 8 |
               u32(moved[at + o + 3]);
    };
    const u32 elements = word(12), bytes = word(4) * word(16);
    std::memmove(&moved[at + elements + 16], &moved[at + elements], bytes);
    for (int k = 0; k < 4; ++k)
        moved[at + 12 + k] = u8((elements + 16) >> (24 - 8 * k));
    cases.push_back({"elements on the arrays", moved});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disc.Write("bad_s.wii", c.bytes);
        disc.Mount();
        ReportCapture capture;
        CDuplDataFile f("bad_s");
        ASSERT_TRUE(WaitFor([&] {
            streamHost_RunRequestThread();
            streamHost_RunDiscThread();
            Streamer()->ReceiveRequests();
            return f.Update() == 1;
        }));
        EXPECT_EQ(f.State(), CDuplDataFile::STATE_NOFILE);
        EXPECT_EQ(f.OnCellChange(StrKey("home"), StrKey("n0")), 0);
        EXPECT_NE(gReports.find("bad_s.wii"), std::string::npos) << gReports;
    }

    // A transition block declared larger than the file.
    DuplDataWriter w;
    const size_t t = w.AddTransition(StrKey("c"), StrKey("p"));
    w.AddItem(t, 1, StrKey("x"), ItemBytes("x", 20));
    w.SetDeclaredBlockSize(t, 1 << 20);
    disc.Write("over_s.wii", w.Build());
    disc.Mount();
    ReportCapture capture;
    CDuplDataFile f("over_s");
    ASSERT_TRUE(Ready(f));
    EXPECT_EQ(f.OnCellChange(StrKey("c"), StrKey("p")), 0);
    EXPECT_NE(gReports.find("outside the file"), std::string::npos);
}

} // namespace
