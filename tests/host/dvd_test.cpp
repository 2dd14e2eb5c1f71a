/*
 * Exercises the host's disc drive: laying out a folder as a disc, looking names up, queueing
 * reads, completing, holding and cancelling them. Every test starts from the same three files, and
 * its reads report through callbacks that append to gDone, where order and results are checked. In
 * pump mode queued reads wait for DVDHost_Pump, so the test decides when they are served;
 * otherwise a worker thread serves them and the test has to wait. The drive's settings are global,
 * so they are reset before and after each test.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/dvd/dvd.h"
#include "host/os/os.h"
#include "tests/support/report_capture.h"
#include "tests/support/temp_disc.h"
#include "tests/support/wait.h"

namespace dvd_test {

namespace {
// What the completion callbacks saw, in order.
struct Completion {
    // Tests compare this address to tell requests apart, so a DVDFileInfo must stay where it is
    // while its read is queued.
    DVDFileInfo* info;
    s32 result;
    bool interruptsWereDisabled;
    pthread_t thread;
};
// The worker thread appends to gDone while the test's thread polls its size, so both take this
// lock.
std::mutex gMutex;
std::vector<Completion> gDone;

// OSDisableInterrupts returns the state it found, which is how the level at entry is learnt; it is
// put back at once so the callback leaves it unchanged. A FALSE return means interrupts were
// already off, hence the negation when it is stored.
void Record(s32 result, DVDFileInfo* info) {
    BOOL wasEnabled = OSDisableInterrupts();
    OSRestoreInterrupts(wasEnabled);
    std::lock_guard<std::mutex> lock(gMutex);
    gDone.push_back({info, result, !wasEnabled, pthread_self()});
}

size_t DoneCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gDone.size();
}

class Dvd : public ::testing::Test {
  protected:
    // The reset comes first, because pump mode, a stall or a forced status would otherwise carry
    // over. The files are written before the mount so that the layout includes them.
    void SetUp() override {
        DVDHost_ResetHooks();
        DVDInit();
        gDone.clear();
        // 40000 bytes need two 32 KB units, 70 bytes end in the middle of a longer read, and a
        // single byte still takes a unit of its own.
        a = disc.WritePattern("a.bin", 40000, 1);
        b = disc.WritePattern("B.bin", 70, 2);
        c = disc.WritePattern("dir/c.bin", 1, 3);
        disc.MountAsIs(); // the folder as laid out, without digests
    }
    void TearDown() override { DVDHost_ResetHooks(); }

    // A failed open is recorded as a test failure and gives back a zeroed info. The copy is
    // harmless to callers as no read is queued on it yet.
    DVDFileInfo Open(const char* name) {
        DVDFileInfo info{};
        EXPECT_TRUE(DVDOpen(name, &info)) << name;
        return info;
    }

    TempDisc disc;
    std::vector<u8> a, b, c;
};

// The order ignores case: by plain byte values 'B' would sort before 'a', yet a.bin is entry 0 and
// B.bin entry 1.
TEST_F(Dvd, LaysOutFilesInNameOrderOn32KBoundaries) {
    ASSERT_EQ(DVDHost_GetEntryCount(), 3);
    s32 ea = DVDConvertPathToEntrynum("a.bin");
    s32 eb = DVDConvertPathToEntrynum("b.bin");
    s32 ec = DVDConvertPathToEntrynum("dir/c.bin");
    EXPECT_EQ(ea, 0);
    EXPECT_EQ(eb, 1);
    EXPECT_EQ(ec, 2);
    EXPECT_EQ(DVDHost_GetEntryAddress(ea), 0x8000);
    EXPECT_EQ(DVDHost_GetEntryAddress(eb), 0x8000 + 0x10000); // a.bin spans two 32 KB units
    // B.bin's 70 bytes fill one whole unit, so this file starts 0x8000 after B.bin's 0x18000, at
    // 0x20000.
    EXPECT_EQ(DVDHost_GetEntryAddress(ec), 0x8000 + 0x18000);
    EXPECT_EQ(DVDHost_GetEntryAddress(3), -1);

    DVDFileInfo info{};
    ASSERT_TRUE(DVDFastOpen(eb, &info));
    // startAddr counts 4-byte words: 0x18000 / 4 = 0x6000.
    EXPECT_EQ(info.startAddr, (0x8000u + 0x10000u) / 4);
    EXPECT_EQ(info.length, 70u);
    // Valid entries are 0 to 2; one below and one past the end are both refused.
    EXPECT_FALSE(DVDFastOpen(-1, &info));
    EXPECT_FALSE(DVDFastOpen(3, &info));

    // Laying out the same folder again gives the same addresses.
    disc.MountAsIs();
    EXPECT_EQ(DVDHost_GetEntryAddress(DVDConvertPathToEntrynum("dir/c.bin")), 0x8000 + 0x18000);
}

// Case, backslashes, "." and doubled separators are forgiven. A link counts only if its target
// exists inside the folder, and ".." is refused even where the path would end up inside, as in
// dir/../a.bin.
TEST_F(Dvd, NoNameLeavesTheFolder) {
    std::ofstream(disc.Outside() + "/secret.bin") << "secret";
    disc.Link("in.lnk", disc.Root() + "/a.bin");
    disc.Link("out.lnk", disc.Outside() + "/secret.bin");
    disc.Link("outdir", disc.Outside());
    disc.Link("dangling.lnk", disc.Root() + "/nothing");
    disc.MountAsIs();
    // This names a file that is on the disc, but by its host path, which must not be found.
    const std::string absolute = disc.Root() + "/a.bin";
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"a.bin", true},
        {"A.BIN", true},
        {"b.bin", true}, // stored as B.bin
        {"dir\\c.bin", true},
        {"./dir//c.bin", true},
        {"in.lnk", true},
        {"missing.bin", false},
        {"", false},
        {"..", false},
        {"dir/../a.bin", false},
        {"../secret.bin", false},
        {"/a.bin", false},
        {"\\a.bin", false},
        {absolute.c_str(), false},
        {"host0:a.bin", false},
        {"c:a.bin", false},
        {"C:\\a.bin", false},
        {"out.lnk", false},
        {"outdir/secret.bin", false},
        {"dangling.lnk", false},
        {"dir", false}, // folders are not files
    };
    for (const auto& tc : cases) {
        s32 entry = DVDConvertPathToEntrynum(tc.name);
        EXPECT_EQ(entry != -1, tc.found) << '"' << tc.name << '"';
    }
    EXPECT_EQ(DVDConvertPathToEntrynum(nullptr), -1);
}

// A failed mount does not keep the previous disc: a.bin, mounted by SetUp, is gone afterwards.
TEST_F(Dvd, MissingFolderGivesAnEmptyDisc) {
    EXPECT_FALSE(DVDHost_SetRoot((disc.Root() + "/nothing").c_str()));
    EXPECT_EQ(DVDHost_GetEntryCount(), 0);
    EXPECT_EQ(DVDConvertPathToEntrynum("a.bin"), -1);
}

// Reading 64 bytes at offset 32 of a 70-byte file gives 38 file bytes and 26 zeros, and the result
// is still the 64 asked for.
TEST_F(Dvd, ReadsFileBytesAndZerosBeyondTheEnd) {
    DVDHost_SetPumpMode(true);
    DVDFileInfo info = Open("b.bin");
    alignas(32) u8 buf[64];
    // The filler is not zero, so zeros found past the file's end must have been written by the
    // read.
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 64, 32, Record, 2));
    EXPECT_EQ(DVDGetCommandBlockStatus(&info.cb), DVD_STATE_WAITING);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_BUSY);
    EXPECT_EQ(DoneCount(), 0u);
    EXPECT_EQ(DVDHost_Pump(), 1);
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].result, 64);
    EXPECT_TRUE(gDone[0].interruptsWereDisabled);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(buf[i], 32 + i < 70 ? b[32 + i] : 0) << i;
    EXPECT_EQ(DVDGetCommandBlockStatus(&info.cb), DVD_STATE_END);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
}

// A lower number is more urgent. Priorities 3, 0, 2, 0 are served as f[1], f[3], f[2], f[0]; the
// two zeros keep the order they were queued in.
TEST_F(Dvd, ServesMostUrgentFirstThenInOrder) {
    DVDHost_SetPumpMode(true);
    DVDFileInfo f[4] = {Open("a.bin"), Open("a.bin"), Open("b.bin"), Open("dir/c.bin")};
    alignas(32) u8 buf[4][32];
    const s32 prio[4] = {3, 0, 2, 0};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(DVDReadAsyncPrio(&f[i], buf[i], 32, 0, Record, prio[i]));
    EXPECT_EQ(DVDHost_Pump(), 4);
    ASSERT_EQ(gDone.size(), 4u);
    EXPECT_EQ(gDone[0].info, &f[1]);
    EXPECT_EQ(gDone[1].info, &f[3]);
    EXPECT_EQ(gDone[2].info, &f[2]);
    EXPECT_EQ(gDone[3].info, &f[0]);
    EXPECT_EQ(buf[3][0], c[0]);
}

TEST_F(Dvd, RefusesBadRequests) {
    DVDHost_SetPumpMode(true);
    DVDFileInfo info = Open("a.bin");
    alignas(32) u8 buf[64];
    EXPECT_FALSE(DVDReadAsyncPrio(&info, buf, -32, 0, Record, 2));
    EXPECT_FALSE(DVDReadAsyncPrio(&info, buf, 32, -4, Record, 2));
    // Priorities 0 to 3 are used in these tests; 4 is refused.
    EXPECT_FALSE(DVDReadAsyncPrio(&info, buf, 32, 0, Record, 4));
    EXPECT_FALSE(DVDReadAsyncPrio(&info, nullptr, 32, 0, Record, 2));
    EXPECT_FALSE(DVDReadAsyncPrio(nullptr, buf, 32, 0, Record, 2));
    ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 32, 0, Record, 2));
    EXPECT_FALSE(DVDReadAsyncPrio(&info, buf + 32, 32, 0, Record, 2)); // its block is busy
    // One completion shows that none of the refused requests was left in the queue.
    EXPECT_EQ(DVDHost_Pump(), 1);
}

// Pump mode stays off here, so the callback has to come from a thread other than the test's, still
// with interrupts disabled.
TEST_F(Dvd, WorkerCompletesReadsAtInterruptLevel) {
    DVDFileInfo info = Open("a.bin");
    std::vector<u8> buf(40000 + 32);
    ASSERT_TRUE(DVDReadAsyncPrio(&info, buf.data(), 40000 + 32, 0, Record, 2));
    ASSERT_TRUE(WaitFor([] { return DoneCount() == 1; }));
    EXPECT_EQ(gDone[0].result, 40032);
    EXPECT_TRUE(gDone[0].interruptsWereDisabled);
    EXPECT_FALSE(pthread_equal(gDone[0].thread, pthread_self()));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), buf.begin()));
}

// Under a forced error status a read is accepted but not served, so the pump returns 0. Forcing
// DVD_STATE_END lifts the hold: the status turns to busy for the waiting read, then to end once it
// is served.
TEST_F(Dvd, ForcedErrorStatusHoldsReadsUntilIdle) {
    DVDHost_SetPumpMode(true);
    DVDFileInfo info = Open("b.bin");
    alignas(32) u8 buf[32];
    for (s32 status : {DVD_STATE_NO_DISK, DVD_STATE_WRONG_DISK, DVD_STATE_RETRY, DVD_STATE_FATAL_ERROR}) {
        DVDHost_ForceDriveStatus(status);
        EXPECT_EQ(DVDGetDriveStatus(), status);
        ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 32, 0, Record, 2));
        EXPECT_EQ(DVDHost_Pump(), 0);
        DVDHost_ForceDriveStatus(DVD_STATE_END);
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_BUSY);
        EXPECT_EQ(DVDHost_Pump(), 1);
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    }
    ASSERT_EQ(gDone.size(), 4u);
    for (const Completion& d : gDone)
        EXPECT_EQ(d.result, 32);
    // Busy may be forced without holding reads.
    DVDHost_ForceDriveStatus(DVD_STATE_BUSY);
    ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 32, 0, Record, 2));
    EXPECT_EQ(DVDHost_Pump(), 1);
}

// A failed attempt calls no callback and keeps the request queued; the caller sees only
// DVD_STATE_RETRY until a later attempt succeeds.
TEST_F(Dvd, FailingReadsAreRetriedNotFailed) {
    DVDHost_SetPumpMode(true);
    DVDFileInfo info = Open("b.bin");
    alignas(32) u8 buf[32] = {};
    DVDHost_FailReads(true);
    ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 32, 0, Record, 2));
    EXPECT_EQ(DVDHost_Pump(), 0);
    EXPECT_EQ(DVDHost_Pump(), 0);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_RETRY);
    EXPECT_EQ(DoneCount(), 0u);
    DVDHost_FailReads(false);
    EXPECT_EQ(DVDHost_Pump(), 1);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].result, 32);
    EXPECT_EQ(buf[31], b[31]);
}

// A host error that retrying cannot cure: the drive reports the disc unreadable and the error once,
// holds the read, and reads it once the user has mended the folder.
TEST_F(Dvd, AFileTheHostCannotReadHoldsTheDriveWithOneReport) {
    namespace fs = std::filesystem;
    const std::string path = disc.Root() + "/a.bin";
    const struct {
        const char* what;
        // The errno whose strerror text the report must contain.
        int error;
        std::function<void()> spoil;
    } cases[] = {
        {"taken away", ENOENT, [&] { fs::remove(path); }},
        {"a folder in its place", EISDIR,
         [&] {
             fs::remove(path);
             fs::create_directory(path);
         }},
        {"no read permission", EACCES, [&] { chmod(path.c_str(), 0); }},
    };
    DVDHost_SetPumpMode(true);
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        gDone.clear();
        // Opened before the file is spoilt, so the error meets the read and not the open.
        DVDFileInfo info = Open("a.bin");
        tc.spoil();
        if (tc.error == EACCES && access(path.c_str(), R_OK) == 0) {
            chmod(path.c_str(), 0644); // the superuser reads it anyway
            continue;
        }
        alignas(32) u8 buf[32] = {};
        ReportCapture capture;
        ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 32, 0, Record, 2));
        // Five failed attempts must still give a single report.
        for (int attempt = 0; attempt < 5; ++attempt)
            EXPECT_EQ(DVDHost_Pump(), 0);
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_RETRY);
        EXPECT_EQ(CountIn(gReports, "DVD: cannot read"), 1u) << gReports;
        EXPECT_NE(gReports.find(path), std::string::npos) << gReports;
        EXPECT_NE(gReports.find(std::strerror(tc.error)), std::string::npos) << gReports;

        // Mended: the held read goes through, and that is said once.
        std::error_code ec;
        // remove_all also takes away the folder of the second case and accepts a path already
        // gone; writing the file anew drops the mode 0 of the third.
        fs::remove_all(path, ec);
        disc.Write("a.bin", a);
        // The request queued before the mending completes; it is not issued again.
        EXPECT_EQ(DVDHost_Pump(), 1);
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
        EXPECT_EQ(CountIn(gReports, "can be read again"), 1u) << gReports;
        ASSERT_EQ(gDone.size(), 1u);
        EXPECT_EQ(gDone[0].result, 32);
        EXPECT_EQ(0, std::memcmp(buf, a.data(), 32));
    }
}

// A callback that queues a read of its own, as a loader reading a file's header and then its body.
DVDFileInfo* gChained;
alignas(32) u8 gChainedBuf[32];
// Recording comes first, so the parent stands before its chained read in gDone. The pointer is
// cleared before the new read is queued, and that read completes through plain Record, so the
// chain ends after one link.
void RecordAndChain(s32 result, DVDFileInfo* info) {
    Record(result, info);
    if (gChained) DVDReadAsyncPrio(std::exchange(gChained, nullptr), gChainedBuf, 32, 0, Record, 2);
}

// A frame that waits for its reads: however slow the drive, every request queued before the wait, and
// one that a callback queues meanwhile, has ended with its callback returned. A drive that holds its
// reads (stalled) does not hold the wait.
TEST_F(Dvd, WaitForReadsEndsOnceEveryReadAndTheReadsItsCallbacksQueueAreDone) {
    DVDHost_SetReadDelay(30);
    DVDFileInfo first = Open("a.bin"), second = Open("b.bin"), third = Open("dir/c.bin");
    alignas(32) u8 buf[2][32];
    // Set before the first read is queued, since the worker may run the callback at any time after
    // that.
    gChained = &third;
    ASSERT_TRUE(DVDReadAsyncPrio(&first, buf[0], 32, 0, RecordAndChain, 2));
    ASSERT_TRUE(DVDReadAsyncPrio(&second, buf[1], 32, 0, Record, 3));
    EXPECT_TRUE(DVDHost_WaitForReads());
    ASSERT_EQ(DoneCount(), 3u);
    EXPECT_EQ(gDone[0].info, &first);
    EXPECT_EQ(gDone[1].info, &third); // priority 2 before 3
    EXPECT_EQ(gDone[2].info, &second);
    for (const Completion& c : gDone)
        EXPECT_EQ(c.result, 32);
    // dir/c.bin is one byte long, so only that byte is compared.
    EXPECT_EQ(0, std::memcmp(gChainedBuf, c.data(), 1));
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);

    DVDHost_StallReads(true);
    ASSERT_TRUE(DVDReadAsyncPrio(&first, buf[0], 32, 0, Record, 2));
    // With the drive stalled the wait returns although the read is still pending: the count stays
    // at 3 until the stall is lifted and the wait repeated.
    EXPECT_TRUE(DVDHost_WaitForReads());
    EXPECT_EQ(DoneCount(), 3u);
    DVDHost_StallReads(false);
    EXPECT_TRUE(DVDHost_WaitForReads());
    EXPECT_EQ(DoneCount(), 4u);
}

// Closing a file cancels its request whether it is still queued or already taken by the worker. In
// both cases the callback has run with DVD_RESULT_CANCELED by the time DVDClose returns, so the
// counts are checked without waiting.
TEST_F(Dvd, CloseCancelsQueuedAndStalledRequests) {
    DVDHost_StallReads(true);
    DVDFileInfo first = Open("a.bin");
    DVDFileInfo second = Open("b.bin");
    alignas(32) u8 buf[2][32];
    ASSERT_TRUE(DVDReadAsyncPrio(&first, buf[0], 32, 0, Record, 2));
    ASSERT_TRUE(DVDReadAsyncPrio(&second, buf[1], 32, 0, Record, 2));
    // The worker takes the first and holds it; the second waits in the queue.
    ASSERT_TRUE(WaitFor([&] { return DVDGetCommandBlockStatus(&first.cb) == DVD_STATE_BUSY; }));
    EXPECT_EQ(DVDGetCommandBlockStatus(&second.cb), DVD_STATE_WAITING);

    EXPECT_TRUE(DVDClose(&second));
    ASSERT_EQ(DoneCount(), 1u);
    EXPECT_EQ(gDone[0].info, &second);
    EXPECT_EQ(gDone[0].result, DVD_RESULT_CANCELED);
    EXPECT_TRUE(gDone[0].interruptsWereDisabled);

    EXPECT_TRUE(DVDClose(&first)); // returns once the callback has run
    ASSERT_EQ(DoneCount(), 2u);
    EXPECT_EQ(gDone[1].info, &first);
    EXPECT_EQ(gDone[1].result, DVD_RESULT_CANCELED);
    EXPECT_EQ(DVDGetCommandBlockStatus(&first.cb), DVD_STATE_CANCELED);

    // The drive goes on with later requests once released.
    DVDHost_StallReads(false);
    DVDFileInfo again = Open("b.bin");
    ASSERT_TRUE(DVDReadAsyncPrio(&again, buf[0], 32, 0, Record, 2));
    ASSERT_TRUE(WaitFor([] { return DoneCount() == 3; }));
    EXPECT_EQ(gDone[2].result, 32);
    EXPECT_TRUE(DVDClose(&again)); // nothing in flight
}
} // namespace

} // namespace dvd_test
