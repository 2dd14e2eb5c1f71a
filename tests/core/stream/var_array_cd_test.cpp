/*
 * Builds stream files in memory, writes them to the test disc and opens them through VarArrayCd to
 * see what its key lookup answers. A file is opened by its bare name, then the disc threads are
 * pumped and Update is called until it reports ready; after that Find turns a key into a position
 * and a read size. The cases run from a sound file, through damaged ones that end in STATE_NOFILE,
 * to one refused because the disc file slots are taken. The disc is mounted after each write and
 * before the file is opened.
 */
#include "core/stream/var_array_cd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/dvd/dvd.h"
#include "host/os/call_log.h"
#include "tests/core/stream/stream_fixture.h"
#include "tests/support/report_capture.h"

namespace {

class VarArrayCdTest : public StreamMgrTest {
  protected:
    // Pumps the disc threads and collects completions, then one Update; returns the updates made
    // until it reported ready.
    int UpdatesUntilReady(VarArrayCd& cd) {
        // The count includes the update that reported ready. The request thread runs on both sides
        // of the disc thread, and ReceiveRequests comes before Update so that it can see what has
        // completed.
        int updates = 0;
        EXPECT_TRUE(WaitFor([&] {
            streamHost_RunRequestThread();
            streamHost_RunDiscThread();
            streamHost_RunRequestThread();
            Streamer()->ReceiveRequests();
            ++updates;
            return cd.Update() == 1;
        }));
        return updates;
    }
    // The lengths of the drive's reads.
    static std::vector<int> Reads() {
        std::vector<int> out;
        for (std::string& s : HostCallLog_Take()) {
            int offset, length, prio;
            if (std::sscanf(s.c_str(), "DVDReadAsyncPrio(%d, %d, %d)", &offset, &length, &prio) == 3)
                out.push_back(length);
        }
        return out;
    }
};

TEST_F(VarArrayCdTest, ReadsHeaderThenIndexAndAnswersPositionsAndRoundedSizes) {
    StreamFileWriter w(STREAM_TYPE_TEXTURE);
    // Items are 16 to 115 bytes long, except item 7 with 200, so the two sizes looked up below
    // round to different multiples of 128.
    for (int i = 0; i < 100; ++i)
        w.Add(StrKey("item" + std::to_string(i)), ItemBytes("item", i == 7 ? 200 : 16 + i));
    // 2832 bytes at four a bucket give 708 buckets, which bring the index to exactly 4096 bytes;
    // the read lengths expected below depend on it.
    w.SetBuckets((4096 - 64 - 1200) / 4);
    w.SetConversionId(0x1234);
    ASSERT_EQ(w.IndexSize(), 4096u);
    disc.Write("idx_t.wii", w.Build());
    disc.Mount();

    HostCallLog_Enable(true);
    // Takes what was logged so far, so that Reads sees the calls made from the opening on.
    HostCallLog_Take();
    VarArrayCd cd("idx_t");
    ASSERT_TRUE(cd.IsOpen());
    EXPECT_STREQ(cd.Name(), "idx_t.wii");
    EXPECT_GE(UpdatesUntilReady(cd), 5);
    EXPECT_EQ(Reads(), (std::vector<int>{32, 4096}));
    HostCallLog_Enable(false);
    EXPECT_EQ(cd.State(), VarArrayCd::STATE_READY);
    EXPECT_EQ(cd.ConvertionId(), 0x1234u);

    // The odd start value of header shows that Find really stores the 0 expected below.
    u32 position = 0, size = 0, header = 99;
    ASSERT_EQ(cd.Find(StrKey("item7"), &position, &size, &header), 1);
    EXPECT_EQ(position, w.ItemPosition(7));
    EXPECT_EQ(size, 256u); // 200 rounded up to 128
    EXPECT_EQ(header, 0u);
    ASSERT_EQ(cd.Find(StrKey("item99"), &position, &size, nullptr), 1);
    // Positions count units of 16 bytes, while ItemOffset is in bytes.
    EXPECT_EQ(position * 16, w.ItemOffset(99));
    EXPECT_EQ(size, 128u);
    EXPECT_EQ(cd.Find(StrKey("missing"), &position, &size, nullptr), 0);
}

TEST_F(VarArrayCdTest, BadFilesAreReportedAndAnswerNothing) {
    StreamFileWriter w(STREAM_TYPE_INSTANCE);
    w.Add(StrKey("a"), ItemBytes("a", 300));
    w.Add(StrKey("b"), ItemBytes("b", 40));
    const std::vector<u8> good = w.Build();
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        const char* report;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than its header", std::vector<u8>(good.begin(), good.begin() + 20), "shorter"});
    std::vector<u8> big = good;
    big[28] = 0x7F; // index size past the file
    cases.push_back({"index size past the file", big, "bad header"});
    std::vector<u8> buckets = good;
    buckets[32 + 4] = 0x7F; // more elements than the index holds
    cases.push_back({"broken hash index", buckets, ""});
    std::vector<u8> cut(good.begin(), good.end() - 130); // the last item's rounded read runs out
    cases.push_back({"truncated data", cut, "outside the file"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disc.Write("bad_r.wii", c.bytes);
        disc.Mount();
        ReportCapture capture;
        {
            VarArrayCd cd("bad_r");
            // Damage may show at the opening or only while the header and index are read, so the
            // pumping is skipped for a file already refused.
            if (cd.IsOpen()) UpdatesUntilReady(cd);
            EXPECT_EQ(cd.State(), VarArrayCd::STATE_NOFILE);
            // A failed file also answers 1, so a caller polling Update does not wait for ever.
            EXPECT_EQ(cd.Update(), 1);
            u32 p, s;
            EXPECT_EQ(cd.Find(StrKey("a"), &p, &s, nullptr), 0);
            // Checked while cd still exists: the slot is given back on failure, not just by the
            // destructor.
            EXPECT_EQ(CDVD_OpenCount(), 0);
        }
        EXPECT_NE(gReports.find(c.report), std::string::npos) << gReports;
        EXPECT_NE(gReports.find("bad_r.wii"), std::string::npos) << gReports;
    }
    // The manager does not register a file that cannot be opened.
    EXPECT_EQ(StreamMgr::AddStreamFile(STREAM_TYPE_INSTANCE, "none_r", 100), 0);
}

// With every disc file slot in use a whole file cannot be opened now: that is said as such, and the
// file is not taken for one missing from the disc (no disc error page).
TEST_F(VarArrayCdTest, AFullSlotTableIsNotAFileMissingFromTheDisc) {
    StreamFileWriter w(STREAM_TYPE_INSTANCE);
    w.Add(StrKey("a"), ItemBytes("a", 300));
    disc.Write("whole_r.wii", w.Build());
    disc.Mount();
    std::vector<CDVDSlot*> slots;
    for (int i = 0; i < kCDVDSlotCount; ++i)
        if (CDVDSlot* s = CDVD_Open("whole_r.wii", 0)) slots.push_back(s);
    ASSERT_EQ(slots.size(), size_t(kCDVDSlotCount));
    {
        ReportCapture capture;
        VarArrayCd cd("whole_r");
        EXPECT_FALSE(cd.IsOpen());
        EXPECT_NE(gReports.find("\"whole_r.wii\" cannot be opened: all 20 disc file slots are in use"),
                  std::string::npos)
            << gReports;
        EXPECT_EQ(gReports.find("missing"), std::string::npos) << gReports;
        EXPECT_EQ(DVDHost_DamagedFile(), "");
    }
    for (CDVDSlot* s : slots)
        CDVD_Close(s);
    // The same name opens now, so the earlier refusal was not remembered against the file.
    VarArrayCd cd("whole_r");
    EXPECT_TRUE(cd.IsOpen()) << "opened once a slot is free";
}

} // namespace
