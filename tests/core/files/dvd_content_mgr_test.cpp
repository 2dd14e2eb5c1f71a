/*
 * Runs file reads on one thread while the test thread changes the simulated drive under them, then
 * checks what was read, what was reported and how many reads are still counted as in progress. The
 * fixture opens one file and registers a callback that appends each reported status to a
 * mutex-guarded log. A typical test stalls or fails the drive, starts a read, waits for a status
 * or log entry, restores the drive and joins the thread. Drive hooks and the in-progress counter
 * are global state, so they have to be put back before the next test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/core/files/files_fixture.h"
#include "tests/support/wait.h"

namespace {
// The error callback's calls.
struct ErrorLog {
    std::mutex m;
    std::vector<int> statuses;

    // Returns a copy made under the lock, so a test can compare it while a read on another thread
    // may still append.
    std::vector<int> Get() {
        std::lock_guard<std::mutex> lock(m);
        return statuses;
    }
    size_t Size() { return Get().size(); }
};

void OnError(int status, void* user) {
    auto* log = static_cast<ErrorLog*>(user);
    std::lock_guard<std::mutex> lock(log->m);
    log->statuses.push_back(status);
}

using Statuses = std::vector<int>;

class DiscErrors : public FilesTest {
  protected:
    // The base fixture goes first because Files() is used right after it. If the open fails, the
    // assert skips the test body but TearDown still runs, hence its null check on the file.
    void SetUp() override {
        FilesTest::SetUp();
        file = Files()->OpenFile("data/big.bin", 0);
        ASSERT_NE(file, nullptr);
        Files()->SetErrorCB(OnError, &log);
    }
    void TearDown() override {
        // Hooks are reset before the close, so a stall or forced status left by a test that ended
        // early does not reach the closing calls.
        DVDHost_ResetHooks();
        if (file) Files()->CloseFile(file);
        FilesTest::TearDown();
    }

    bool MainPartHeld() { return DVDGetCommandBlockStatus(&file->info.cb) == DVD_STATE_BUSY; }
    // Lets the reading thread poll the drive a few more times.
    static bool MorePolls() {
        // The count is taken once and captured by value: starting from 12, the wait ends at 17 or
        // more. Those extra polls give a wrongly repeated report time to show up in the log.
        u32 from = DVDHost_StatusQueryCount();
        return WaitFor([from] { return DVDHost_StatusQueryCount() >= from + 5; });
    }

    WiiFile* file = nullptr;
    ErrorLog log;
};

TEST_F(DiscErrors, EachStatusChangeIsReportedOnceAndTheReadCompletes) {
    DVDHost_StallReads(true);
    std::vector<char> buf(100);
    u32 got = 0;
    std::thread reader([&] { got = Files()->Read(file, buf.data(), 100); });
    // The status may change only once the drive holds the request; otherwise the read could meet
    // the error before its request was under way.
    ASSERT_TRUE(WaitFor([&] { return MainPartHeld(); }));

    DVDHost_ForceDriveStatus(DVD_STATE_NO_DISK); // the disc is taken out
    ASSERT_TRUE(WaitFor([&] { return log.Size() == 1; }));
    EXPECT_EQ(ContentMgr::mErrorCode, DVD_STATE_NO_DISK);
    ASSERT_TRUE(MorePolls());
    DVDHost_ForceDriveStatus(DVD_STATE_WRONG_DISK);
    ASSERT_TRUE(WaitFor([&] { return log.Size() == 2; }));
    ASSERT_TRUE(MorePolls());
    EXPECT_EQ(ContentMgr::mErrorCode, DVD_STATE_WRONG_DISK);

    DVDHost_ForceDriveStatus(DVD_STATE_END); // the right disc is back; the drive is busy with the read
    // Reads are still stalled here, so the 0 is reported because the drive has recovered, not
    // because the read has finished.
    ASSERT_TRUE(WaitFor([&] { return log.Size() == 3; }));
    ASSERT_TRUE(MorePolls());
    EXPECT_EQ(ContentMgr::mErrorCode, 0);
    DVDHost_StallReads(false);
    reader.join();

    EXPECT_EQ(log.Get(), (Statuses{DVD_STATE_NO_DISK, DVD_STATE_WRONG_DISK, 0}));
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(file->position, 100u);
    EXPECT_EQ(0, std::memcmp(buf.data(), big.data(), 100));
    EXPECT_EQ(DVDContentMgr::mReadsInProgress, 0);
}

TEST_F(DiscErrors, UnreadableDiscIsRetriedUntilItReads) {
    DVDHost_FailReads(true);
    // 100 is not a multiple of 32, the unit of disc reads (3 * 32 = 96, 4 left over), so this read
    // ends with a tail request.
    std::vector<char> buf(100);
    u32 got = 0;
    std::thread reader([&] { got = Files()->Read(file, buf.data(), 100); });
    ASSERT_TRUE(WaitFor([&] { return log.Size() == 1; }));
    ASSERT_TRUE(MorePolls());
    EXPECT_EQ(ContentMgr::mErrorCode, DVD_STATE_RETRY);
    DVDHost_FailReads(false);
    reader.join();
    // The tail request is always waited for with a poll, which sees the drive well again.
    EXPECT_EQ(log.Get(), (Statuses{DVD_STATE_RETRY, 0}));
    EXPECT_EQ(ContentMgr::mErrorCode, 0);
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(0, std::memcmp(buf.data(), big.data(), 100));
}

TEST_F(DiscErrors, ReturnOnErrorReturnsAndTheRetryPicksUpTheRequest) {
    Files()->SetReturnOnError(1);
    DVDHost_StallReads(true);
    DVDHost_ForceDriveStatus(DVD_STATE_FATAL_ERROR);
    // Logging starts before the first attempt, so the final check covers the requests of all
    // three.
    HostCallLog_Enable(true);
    std::vector<char> buf(64);
    EXPECT_EQ(Files()->Read(file, buf.data(), 64), 0u);
    EXPECT_EQ(file->position, 0u);
    EXPECT_EQ(ContentMgr::mErrorCode, DVD_STATE_FATAL_ERROR);
    EXPECT_EQ(DVDContentMgr::mReadsInProgress, 1); // the request stays in flight
    EXPECT_EQ(Files()->Read(file, buf.data(), 64), 0u);
    // Two attempts failed but there is one entry: the status did not change between them.
    EXPECT_EQ(log.Get(), (Statuses{DVD_STATE_FATAL_ERROR}));

    DVDHost_ForceDriveStatus(DVD_STATE_END);
    u32 got = 0;
    std::thread retry([&] { got = Files()->Read(file, buf.data(), 64); });
    // The drive stays stalled until the 0 is logged, so the recovery is seen while the old request
    // is still pending.
    ASSERT_TRUE(WaitFor([&] { return log.Size() == 2; }));
    DVDHost_StallReads(false);
    retry.join();
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(0, std::memcmp(buf.data(), big.data(), 64));
    EXPECT_EQ(log.Get(), (Statuses{DVD_STATE_FATAL_ERROR, 0}));
    EXPECT_EQ(DVDContentMgr::mReadsInProgress, 0);
    // Every attempt waited for the one request.
    EXPECT_EQ(HostCallLog_Take(), (std::vector<std::string>{"DVDReadAsyncPrio(0, 64, 2)"}));
}

TEST_F(DiscErrors, ALeftoverRequestLandingAsTheRetryStartsIsNotLost) {
    // The first attempt returns on a disc error; its request waits in the drive's queue.
    Files()->SetReturnOnError(1);
    DVDHost_SetPumpMode(true);
    DVDHost_ForceDriveStatus(DVD_STATE_NO_DISK);
    std::vector<char> buf(64);
    ASSERT_EQ(Files()->Read(file, buf.data(), 64), 0u);
    DVDHost_ForceDriveStatus(DVD_STATE_END);

    // The retry: the leftover request completes right as the retry has reset its state.
    ContentHost_SetReadStartHook([](ContentFileInfo*) { DVDHost_Pump(); });
    // Atomic because this thread polls it while the retry runs; got can be plain because it is
    // read only after the join.
    std::atomic<bool> returned{false};
    u32 got = 0;
    std::thread retry([&] {
        got = Files()->Read(file, buf.data(), 64);
        returned = true;
    });
    const bool ended = WaitFor([&] { return returned.load(); }, std::chrono::seconds(3));
    // Return-on-error is still set, so a forced error makes a stuck read give up. The join then
    // ends and the test fails instead of hanging.
    if (!ended) DVDHost_ForceDriveStatus(DVD_STATE_NO_DISK); // a read waiting for nothing returns
    retry.join();
    ContentHost_SetReadStartHook(nullptr);
    EXPECT_TRUE(ended) << "the retry waited for a request that had landed";
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(0, std::memcmp(buf.data(), big.data(), 64));
    EXPECT_EQ(DVDContentMgr::mReadsInProgress, 0);
}

TEST_F(DiscErrors, AnotherFilesLeftoverRequestDoesNotBlockARead) {
    ContentMgr* mgr = ContentMgr::GetInstance();
    ContentFileInfo other{};
    ASSERT_EQ(mgr->OpenFile("data/odd.bin", &other, nullptr), 1);
    DVDHost_StallReads(true);
    DVDHost_ForceDriveStatus(DVD_STATE_NO_DISK);
    // Disc reads need a 32-byte aligned buffer and a length that is a multiple of 32.
    alignas(32) char otherBuf[32];
    EXPECT_EQ(mgr->ReadFile(&other, otherBuf, 32, 0, 1, nullptr, nullptr), 0u); // left in flight
    DVDHost_ForceDriveStatus(DVD_STATE_END);

    std::vector<char> buf(64);
    u32 got = 0;
    std::thread reader([&] { got = Files()->Read(file, buf.data(), 64); });
    // WAITING means the request is queued behind the other file's, so the read has already issued
    // its own request despite the leftover one.
    ASSERT_TRUE(WaitFor([&] { return DVDGetCommandBlockStatus(&file->info.cb) == DVD_STATE_WAITING; }));
    DVDHost_StallReads(false);
    reader.join();
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(0, std::memcmp(buf.data(), big.data(), 64));
    EXPECT_EQ(DVDContentMgr::mReadsInProgress, 0);
    mgr->CloseFile(&other);
}

TEST_F(DiscErrors, ClosingCancelsAReadInFlight) {
    ContentMgr* mgr = ContentMgr::GetInstance();
    ContentFileInfo info{};
    ASSERT_EQ(mgr->OpenFile("data/big.bin", &info, nullptr), 1);
    DVDHost_StallReads(true);
    std::vector<char> buf(100, 'x');
    // Starts at 1 so that the 0 checked below can only have come from the read.
    u32 got = 1;
    std::thread reader([&] { got = mgr->ReadFile(&info, buf.data(), 100, 0, 0, OnError, &log); });
    ASSERT_TRUE(WaitFor([&] { return DVDGetCommandBlockStatus(&info.cb) == DVD_STATE_BUSY; }));
    mgr->CloseFile(&info);
    reader.join();
    EXPECT_EQ(got, 0u); // a cancelled read brought nothing
    EXPECT_EQ(info.readState, CONTENT_READ_CANCELLED);
    EXPECT_EQ(DVDContentMgr::mReadsInProgress, 0);
    DVDHost_StallReads(false);

    // Every later read of it returns 0 without a request.
    HostCallLog_Enable(true);
    EXPECT_EQ(mgr->ReadFile(&info, buf.data(), 100, 0, 0, OnError, &log), 0u);
    EXPECT_TRUE(HostCallLog_Take().empty());
    // The log covers both reads: neither the cancelled one nor the refused one is reported as an
    // error.
    EXPECT_TRUE(log.Get().empty());
}

TEST_F(DiscErrors, StoppedReadsReturnAtOnce) {
    // At -1 a read returns 0 without issuing a request.
    DVDContentMgr::mReadsInProgress = -1;
    HostCallLog_Enable(true);
    std::vector<char> buf(64);
    EXPECT_EQ(Files()->Read(file, buf.data(), 64), 0u);
    EXPECT_TRUE(HostCallLog_Take().empty());
    // The counter is static and would carry over into later tests. The checks above are EXPECTs,
    // which do not leave the function, so this line is reached even when they fail.
    DVDContentMgr::mReadsInProgress = 0;
}

TEST_F(DiscErrors, ReadsFromTwoThreadsTakeTurns) {
    WiiFile* second = Files()->OpenFile("data/odd.bin", 0);
    ASSERT_NE(second, nullptr);
    bool okA = true, okB = true;
    std::thread a([&] {
        std::vector<char> buf(1000);
        for (int i = 0; i < 40; ++i) {
            // Each read moves the position, so every round seeks first. Offsets run from 0 to 39 *
            // 7 = 273, mostly off 32-byte boundaries, and the last read ends at 273 + 333 = 606.
            Files()->Seek(file, static_cast<u32>(i * 7), 0);
            u32 n = Files()->Read(file, buf.data(), 333);
            // Once false, the flag stays false, so one bad round out of 40 is enough to fail. Each
            // thread writes only its own flag, and both are read after the joins.
            okA = okA && n == 333 && !std::memcmp(buf.data(), big.data() + i * 7, 333);
        }
    });
    std::thread b([&] {
        char buf[33];
        for (int i = 0; i < 40; ++i) {
            Files()->Seek(second, 0, 0);
            u32 n = Files()->Read(second, buf, 33);
            okB = okB && n == 33 && !std::memcmp(buf, odd.data(), 33);
        }
    });
    a.join();
    b.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    EXPECT_EQ(DVDContentMgr::mReadsInProgress, 0);
    Files()->CloseFile(second);
}
} // namespace
