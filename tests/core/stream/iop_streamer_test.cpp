#include "core/stream/iop_streamer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "core/files/file.h"
#include "core/stream/platform_stream_mgr.h"
#include "tests/core/files/files_fixture.h"
#include "tests/support/wait.h"

namespace {
constexpr u32 kMB = 0x100000;

// A request's destination and whether its callback ran.
struct Target {
    std::vector<u8> bytes;
    int calls = 0;
};
void OnDone(void* user) {
    ++static_cast<Target*>(user)->calls;
}

std::vector<std::string> TakeLog(const char* prefix) {
    std::vector<std::string> out;
    for (std::string& s : HostCallLog_Take())
        if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
}

class StreamTest : public FilesTest {
  protected:
    void SetUp() override { FilesTest::SetUp(); }
    // The disc: "a.bin" (3 MB) lies before "b.bin" (64 KB).
    void Start(bool manual) {
        a = disc.WritePattern("a.bin", 3 * kMB, 3);
        b = disc.WritePattern("b.bin", 64 * 1024, 4);
        disc.Mount();
        if (streamIsCreated()) streamDestroy();
        streamHost_SetManualThreads(manual);
        ASSERT_EQ(streamCreateEx(400, 16, 1, 0), 0);
        streamer = std::make_unique<IopStreamer>();
        fa = Files()->OpenFile("a.bin", 0);
        fb = Files()->OpenFile("b.bin", 0);
        ASSERT_TRUE(fa && fb);
        IopStreamer::bIsForceState = false;
    }
    void TearDown() override {
        DVDHost_ResetHooks();
        streamer.reset();
        streamHost_SetManualThreads(false);
        if (fa) Files()->CloseFile(fa);
        if (fb) Files()->CloseFile(fb);
        FilesTest::TearDown();
    }

    // Queues a read of size bytes at byte offset (a multiple of 16) of the file.
    Target* Add(WiiFile* f, u32 offset, u32 size, int prio, u32 key = 0) {
        targets.push_back(std::make_unique<Target>());
        Target* t = targets.back().get();
        t->bytes.assign(size, 0xEE);
        EXPECT_EQ(streamer->AddRequest(f, key, offset / 16, size, t->bytes.data(), OnDone, t, prio), 1);
        return t;
    }
    // The next hand-out, as (file, byte offset) pairs.
    std::vector<std::pair<WiiFile*, u32>> HandOut() {
        std::vector<_IOPRequestData> out(400);
        int n = IopStreamer::RequestListLoaderCB(out.data(), 400, streamer.get());
        std::vector<std::pair<WiiFile*, u32>> got;
        for (int i = 0; i < n; ++i)
            got.emplace_back(out[i].file, out[i].position * 16);
        return got;
    }
    // One frame of the stream manager, as often as needed.
    bool RunUntil(const std::function<bool()>& done) {
        return WaitFor([&] {
            streamer->ReceiveRequests();
            streamer->SendRequests();
            return done();
        });
    }
    bool Holds(const Target* t, const std::vector<u8>& file, u32 offset) {
        return std::equal(t->bytes.begin(), t->bytes.end(), file.begin() + offset);
    }

    std::vector<u8> a, b;
    WiiFile* fa = nullptr;
    WiiFile* fb = nullptr;
    std::unique_ptr<IopStreamer> streamer;
    std::vector<std::unique_ptr<Target>> targets;
};

using Batch = std::vector<std::pair<WiiFile*, u32>>;

TEST_F(StreamTest, HandOutSortsByPriorityThenDiscPositionAndBatchesOneFileOneSpan) {
    Start(true);
    // Priority 1 first, in ascending position; then the rest by disc position: a.bin lies before
    // b.bin, so b's request ends a's batch even though it is next on the disc.
    Add(fb, 0, 100, 0);
    Add(fa, 0x2000, 64, 0);
    Add(fa, 0x900, 32, 1);
    Add(fa, 0x100, 32, 1);
    Add(fa, 2 * kMB + 0x2000, 16, 0); // 2 MB from the batch's first request
    EXPECT_EQ(HandOut(), (Batch{{fa, 0x100}, {fa, 0x900}}));
    EXPECT_EQ(HandOut(), (Batch{{fa, 0x2000}}));
    EXPECT_EQ(HandOut(), (Batch{{fa, 2 * kMB + 0x2000}}));
    EXPECT_EQ(HandOut(), (Batch{{fb, 0}}));
    EXPECT_EQ(HandOut(), Batch{});
    EXPECT_EQ(streamer->PrioritisedBytes(), 0u);
    EXPECT_EQ(streamer->NumPrioritised(), 2); // until collected
}

TEST_F(StreamTest, HandOutLimits) {
    Start(true);
    // At most 400 per batch.
    for (u32 i = 0; i < 401; ++i)
        Add(fa, i * 16, 16, 0);
    EXPECT_EQ(HandOut().size(), 400u);
    EXPECT_EQ(HandOut(), (Batch{{fa, 400 * 16}}));
    // A request longer than the span is read alone, even with a neighbour inside it.
    Add(fa, 0x10000, kMB + 32, 0);
    Add(fa, 0x10010, 16, 0);
    EXPECT_EQ(HandOut(), (Batch{{fa, 0x10000}}));
    EXPECT_EQ(HandOut(), (Batch{{fa, 0x10010}}));
    // A request ending exactly at the span's end still fits.
    Add(fa, 0, 16, 0);
    Add(fa, kMB - 32, 32, 0);
    EXPECT_EQ(HandOut().size(), 2u);
}

TEST_F(StreamTest, BlockModeHoldsNormalRequestsBack) {
    Start(true);
    streamer->SetBlockMode(1);
    Target* normal = Add(fa, 0x200, 16, 0);
    Target* high = Add(fa, 0x400, 16, 1);
    EXPECT_FALSE(streamer->isIdle(1));
    auto frames = [&](const std::function<bool()>& done) {
        return RunUntil([&] {
            streamHost_RunRequestThread();
            streamHost_RunDiscThread();
            return done();
        });
    };
    ASSERT_TRUE(frames([&] { return high->calls == 1 && streamIsIdle(); }));
    // The prioritised request is read and collected: idle for the cell change, not for the list.
    EXPECT_EQ(normal->calls, 0);
    EXPECT_EQ(streamer->NumRequests(), 1);
    EXPECT_TRUE(streamer->isIdle(1));
    EXPECT_FALSE(streamer->isIdle(0));
    streamer->SetBlockMode(0);
    streamer->SetSorted(0);
    ASSERT_TRUE(frames([&] { return normal->calls == 1; }));
    EXPECT_TRUE(Holds(normal, a, 0x200));
}

TEST_F(StreamTest, ListIsBoundedAndBadRequestsAreRefused) {
    Start(true);
    std::vector<u8> dest(16);
    for (int i = 0; i < IopStreamer::kMaxRequests; ++i)
        ASSERT_EQ(streamer->AddRequest(fa, 0, u32(i), 16, dest.data(), nullptr, nullptr, 0), 1);
    EXPECT_EQ(streamer->FreeRequests(), 0);
    EXPECT_EQ(streamer->AddRequest(fa, 0, 0, 16, dest.data(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(streamer->NumRequests(), IopStreamer::kMaxRequests);
    EXPECT_EQ(streamer->RemoveRequestBySector(0, 5), 1);
    EXPECT_EQ(streamer->AddRequest(fa, 0, 0, 16, dest.data(), nullptr, nullptr, 3), 0);
    EXPECT_EQ(streamer->AddRequest(nullptr, 0, 0, 16, dest.data(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(streamer->AddRequest(fa, 0, kStreamPosHandedOut, 16, dest.data(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(streamer->AddRequest(fa, 0, 0, 16, dest.data(), nullptr, nullptr, 0), 1);
}

TEST_F(StreamTest, RemovedRequestIsNeverReadAndHandedOutOneCannotBeRemoved) {
    Start(true);
    Target* first = Add(fa, 0, 64, 0, 11);
    Target* second = Add(fa, 2 * kMB, 64, 0, 22);
    Target* third = Add(fb, 0x40, 64, 0, 33);
    streamer->SendRequests();
    EXPECT_EQ(streamHost_RunRequestThread(), 2); // both batches: the two of a.bin
    EXPECT_EQ(streamer->RemoveRequestBySector(11, 0), 0);
    EXPECT_EQ(streamer->RemoveRequestBySector(33, 0x40 / 16), 1);
    EXPECT_EQ(streamer->RemoveRequestBySector(33, 0x40 / 16), 0);
    ASSERT_TRUE(RunUntil([&] {
        streamHost_RunDiscThread();
        streamHost_RunRequestThread();
        return streamer->isIdle(0);
    }));
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(third->calls, 0);
    EXPECT_TRUE(Holds(first, a, 0));
    EXPECT_TRUE(Holds(second, a, 2 * kMB));
    EXPECT_EQ(third->bytes, std::vector<u8>(64, 0xEE));
}

// Two clients reading the same item: each takes out only its own request, and only while pending.
TEST_F(StreamTest, RequestOfAClientIsRemovedByItsCompletionAndUser) {
    Start(true);
    Target* held = Add(fb, 0, 64, 0, 7);
    streamer->SendRequests();
    EXPECT_EQ(streamHost_RunRequestThread(), 1); // in the disc thread's hands
    Target* waiting = Add(fb, 0, 64, 0, 7);      // same key and position
    EXPECT_EQ(streamer->RemoveRequestOf(OnDone, held), 0);
    EXPECT_EQ(streamer->RemoveRequestOf(OnDone, waiting), 1);
    EXPECT_EQ(streamer->RemoveRequestOf(OnDone, waiting), 0);
    ASSERT_TRUE(RunUntil([&] {
        streamHost_RunDiscThread();
        streamHost_RunRequestThread();
        return streamer->isIdle(0);
    }));
    EXPECT_EQ(held->calls, 1);
    EXPECT_EQ(waiting->calls, 0);
}

TEST_F(StreamTest, ThreadsReadEveryRequestIntact) {
    Start(false);
    // Many requests across both files, all priorities, odd sizes, overlaps and a request nested in
    // another: each arrives whole, and each callback runs once, on this thread.
    std::vector<std::pair<Target*, std::pair<const std::vector<u8>*, u32>>> all;
    u32 seed = 12345;
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int i = 0; i < 600; ++i) {
        bool inB = i % 5 == 0;
        const std::vector<u8>& file = inB ? b : a;
        u32 size = 1 + rnd() % 5000;
        u32 offset = (rnd() % (u32(file.size()) - size)) & ~15u;
        all.push_back({Add(inB ? fb : fa, offset, size, int(rnd() % 3)), {&file, offset}});
    }
    all.push_back({Add(fa, 0x40000, 0x8000, 0), {&a, 0x40000}});
    all.push_back({Add(fa, 0x40100, 0x100, 0), {&a, 0x40100}});
    ASSERT_TRUE(RunUntil([&] { return streamer->NumRequests() == 0; }));
    for (auto& [t, where] : all) {
        EXPECT_EQ(t->calls, 1);
        EXPECT_TRUE(Holds(t, *where.first, where.second)) << "offset " << where.second;
    }
    EXPECT_TRUE(streamer->isIdle(0));
}

// Lockstep: a frame (as the stream manager's update runs it) ends only once what it handed out has
// been read, however many batches that takes, so the next frame collects all of it; a held drive does
// not hold the frame.
TEST_F(StreamTest, LockstepFrameEndsOnceItsReadsAreDone) {
    Start(false);
    streamSetLockstep(true);
    struct Off {
        ~Off() { streamSetLockstep(false); }
    } off;
    auto frame = [&] {
        streamWaitSettled();
        streamer->ReceiveRequests();
        streamer->SendRequests();
        streamWaitSettled();
    };
    DVDHost_StallReads(true);
    // a batch per megabyte of a.bin and one of b.bin
    std::vector<std::pair<Target*, std::pair<const std::vector<u8>*, u32>>> all;
    for (u32 mb = 0; mb < 3; ++mb)
        for (u32 k = 0; k < 4; ++k) {
            const u32 offset = mb * kMB + k * 0x10000 + 0x40;
            all.push_back({Add(fa, offset, 0x3000 + k, int(k % 2)), {&a, offset}});
        }
    all.push_back({Add(fb, 0x200, 0x900, 0), {&b, 0x200}});
    frame();
    frame();
    for (auto& [t, where] : all)
        EXPECT_EQ(t->calls, 0) << "held by the drive";
    DVDHost_StallReads(false);
    frame(); // the held batch and the rest are read before collecting
    EXPECT_EQ(streamer->NumRequests(), 0);
    for (auto& [t, where] : all) {
        EXPECT_EQ(t->calls, 1) << "offset " << where.second;
        EXPECT_TRUE(Holds(t, *where.first, where.second)) << "offset " << where.second;
    }
    // a request of this frame is read before it ends, and collected by the next
    Target* late = Add(fb, 0x4000, 0x2000, 0);
    frame();
    EXPECT_EQ(late->calls, 0);
    frame();
    EXPECT_EQ(late->calls, 1);
    EXPECT_TRUE(Holds(late, b, 0x4000));
    EXPECT_TRUE(streamer->isIdle(0));
}

TEST_F(StreamTest, UrgentBatchIsServedBeforeTheCopiesOfTheBatchBeingRead) {
    Start(false);
    HostCallLog_Enable(true);
    DVDHost_StallReads(true);
    Target* n1 = Add(fa, 0x1000, 0x800, 0);
    Target* n2 = Add(fa, 0x3000, 0x800, 0);
    streamer->SendRequests();
    // The combined read of the two is held by the drive.
    ASSERT_TRUE(WaitFor([&] { return DVDGetCommandBlockStatus(&fa->info.cb) == DVD_STATE_BUSY; }));
    Target* urgent = Add(fb, 0x100, 0x300, STREAM_PRIO_URGENT);
    EXPECT_TRUE(IopStreamer::bIsForceState);
    streamer->SendRequests(); // the first batch is still out: the urgent request wakes the thread anyway
    EXPECT_FALSE(IopStreamer::bIsForceState);
    // The request thread puts it into the second slot.
    ASSERT_TRUE(WaitFor([&] { return !TakeLog("PlatformStreamMgr_AddBatch(1, 1").empty(); }));
    DVDHost_StallReads(false);
    ASSERT_TRUE(RunUntil([&] { return streamer->NumRequests() == 0; }));
    // The urgent batch in slot 1 finished before the batch of slot 0, read first.
    std::vector<std::string> done = TakeLog("WIIStreamMgr batch done");
    EXPECT_EQ(done,
              (std::vector<std::string>{"WIIStreamMgr batch done(1, 1)", "WIIStreamMgr batch done(0, 2)"}));
    EXPECT_TRUE(Holds(n1, a, 0x1000));
    EXPECT_TRUE(Holds(n2, a, 0x3000));
    EXPECT_TRUE(Holds(urgent, b, 0x100));
    EXPECT_EQ(urgent->calls, 1);
}

TEST_F(StreamTest, NoDiscDuringAStreamedReadIsPublishedAndTheReadRecovers) {
    Start(false);
    DVDHost_StallReads(true);
    Target* t = Add(fa, 0x10, 3000, 0);
    Target* u = Add(fa, 0x2000, 100, 0);
    streamer->SendRequests();
    ASSERT_TRUE(WaitFor([&] { return DVDGetCommandBlockStatus(&fa->info.cb) == DVD_STATE_BUSY; }));
    DVDHost_ForceDriveStatus(DVD_STATE_NO_DISK);
    ASSERT_TRUE(WaitFor([] { return streamIsDVDError() == DVD_STATE_NO_DISK; }));
    DVDHost_StallReads(false); // reads stay held while there is no disc
    DVDHost_ForceDriveStatus(DVD_STATE_END);
    ASSERT_TRUE(RunUntil([&] { return streamer->NumRequests() == 0; }));
    EXPECT_EQ(streamIsDVDError(), 0);
    EXPECT_TRUE(Holds(t, a, 0x10));
    EXPECT_TRUE(Holds(u, a, 0x2000));
    EXPECT_EQ(t->calls + u->calls, 2);
}

// What holds the disc batch thread's read when the request layer is torn down (power-off).
enum class Hold { kStalledDrive, kNoDisc, kUnreadableDisc, kStalledUrgentRead };

std::string HoldName(const ::testing::TestParamInfo<Hold>& info) {
    const char* const names[] = {"StalledDrive", "NoDisc", "UnreadableDisc", "StalledUrgentRead"};
    return names[int(info.param)];
}

class StreamTeardown : public StreamTest, public ::testing::WithParamInterface<Hold> {};

TEST_P(StreamTeardown, EndsTheHeldReadAndLeavesPromptly) {
    Start(false);
    HostCallLog_Enable(true);
    const bool urgent = GetParam() == Hold::kStalledUrgentRead;
    if (urgent)
        DVDHost_SetPumpMode(true); // requests wait in the drive's queue until pumped
    else
        DVDHost_StallReads(true);
    Target* n1 = Add(fa, 0x1000, 0x800, 0);
    Target* n2 = Add(fa, 0x3000, 0x800, 0);
    streamer->SendRequests();
    const s32 held = urgent ? DVD_STATE_WAITING : DVD_STATE_BUSY;
    ASSERT_TRUE(WaitFor([&] { return DVDGetCommandBlockStatus(&fa->info.cb) == held; }));
    std::vector<Target*> all = {n1, n2};
    switch (GetParam()) {
    case Hold::kStalledDrive:
        break;
    case Hold::kNoDisc: // the read returns on the error and is retried every 10 ms
        DVDHost_ForceDriveStatus(DVD_STATE_NO_DISK);
        ASSERT_TRUE(WaitFor([] { return streamIsDVDError() == DVD_STATE_NO_DISK; }));
        DVDHost_StallReads(false);
        break;
    case Hold::kUnreadableDisc:
        DVDHost_FailReads(true);
        DVDHost_StallReads(false);
        ASSERT_TRUE(WaitFor([] { return streamIsDVDError() == DVD_STATE_RETRY; }));
        break;
    case Hold::kStalledUrgentRead: // held while served between the copies of the batch being read
        all.push_back(Add(fb, 0x100, 0x300, STREAM_PRIO_URGENT));
        streamer->SendRequests();
        ASSERT_TRUE(WaitFor([] { return !TakeLog("PlatformStreamMgr_AddBatch(1, 1").empty(); }));
        ASSERT_EQ(DVDHost_Pump(1), 1); // the combined read lands
        ASSERT_TRUE(WaitFor([&] { return DVDGetCommandBlockStatus(&fb->info.cb) == DVD_STATE_WAITING; }));
        break;
    }

    std::atomic<bool> gone{false};
    std::thread teardown([&] {
        streamer.reset(); // the request layer goes with the list
        gone = true;
    });
    const bool prompt = WaitFor([&] { return gone.load(); }, std::chrono::seconds(5));
    DVDHost_ResetHooks(); // lets a teardown that waits for the read finish, so that the test ends
    teardown.join();
    EXPECT_TRUE(prompt) << "the teardown waited for the held read";
    // The held request was cancelled: nothing lands after the teardown, no callback runs.
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    for (Target* t : all) {
        EXPECT_EQ(t->calls, 0);
        EXPECT_EQ(t->bytes, std::vector<u8>(t->bytes.size(), 0xEE));
    }
    EXPECT_EQ(DVDContentMgr::mReadsInProgress, 0);
}

INSTANTIATE_TEST_SUITE_P(Holds, StreamTeardown,
                         ::testing::Values(Hold::kStalledDrive, Hold::kNoDisc, Hold::kUnreadableDisc,
                                           Hold::kStalledUrgentRead),
                         HoldName);

TEST(StreamDVDError, FollowsTheDriveIgnoringStatus2AndKeepsFatal) {
    // Each row: the published status, then the answer.
    const std::pair<s32, s32> steps[] = {{0, 0},   {4, 4},   {2, 4},  {0, 0}, {2, 0},
                                         {11, 11}, {-1, -1}, {0, -1}, {2, -1}};
    for (auto [status, answer] : steps) {
        ContentMgr::mErrorCode = status;
        EXPECT_EQ(streamIsDVDError(), answer) << "status " << status;
    }
    ContentMgr::mErrorCode = 0;
}
} // namespace
