// The save memory's calls on a thread of their own: the callback comes at the end of a later pass on
// the main thread, passes go on while a slow memory writes, a lockstep run answers at the same pass
// every time, and stopping ends the work under way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/nand_env.h"

namespace nand_worker_test {

struct Answers {
    int calls = 0;
    s32 result = 99;
    std::thread::id thread;
};
Answers gAnswers;
void OnAnswer(s32 result, NANDCommandBlock*) {
    ++gAnswers.calls;
    gAnswers.result = result;
    gAnswers.thread = std::this_thread::get_id();
}

// The worker, stopped again at the end of the test.
struct Worker {
    explicit Worker(double lockstep) { NANDHost_StartWorker(lockstep); }
    ~Worker() {
        NANDHost_StopWorker();
        NANDHost_SetSlowCalls(0);
    }
};

// Issues a call, then ends passes until its callback has run (at most `limit`): the passes ended
// before it, or -1 when it never came. A free run sleeps a little between passes, as frames take time.
template <class F> int PassesUntilAnswered(F issue, int limit, bool freeRun) {
    gAnswers = Answers{};
    NANDCommandBlock block{};
    if (issue(&block) != NAND_RESULT_OK) return -2;
    if (gAnswers.calls) return 0;
    for (int pass = 1; pass <= limit; ++pass) {
        NANDHost_EndOfPass();
        if (gAnswers.calls) return pass;
        if (freeRun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

std::string Home(const char* name) {
    return std::string(NANDHost_HomeDir()) + "/" + name;
}

// Writes a file through the calls: create, open, write, close; each answered before the next.
// The passes each took, in order.
std::vector<int> WriteFile(const std::string& path, const std::vector<u8>& bytes, bool freeRun,
                           int limit = 1000) {
    NANDFileInfo f;
    std::vector<int> passes;
    passes.push_back(PassesUntilAnswered(
        [&](NANDCommandBlock* b) { return NANDCreateAsync(path.c_str(), 0x30, 0, OnAnswer, b); }, limit,
        freeRun));
    passes.push_back(PassesUntilAnswered(
        [&](NANDCommandBlock* b) { return NANDOpenAsync(path.c_str(), &f, NAND_ACCESS_WRITE, OnAnswer, b); },
        limit, freeRun));
    passes.push_back(PassesUntilAnswered(
        [&](NANDCommandBlock* b) { return NANDWriteAsync(&f, bytes.data(), u32(bytes.size()), OnAnswer, b); },
        limit, freeRun));
    passes.push_back(PassesUntilAnswered([&](NANDCommandBlock* b) { return NANDCloseAsync(&f, OnAnswer, b); },
                                         limit, freeRun));
    return passes;
}

TEST(NandWorker, TheCallbackComesAtTheEndOfALaterPassOnTheMainThreadAndASecondCallIsBusy) {
    NandFolder nand;
    Worker worker(0);
    const std::string path = Home("game1.dat");
    NANDHost_SetSlowCalls(30); // the create's sync and its folder's: long enough to find it in flight
    gAnswers = Answers{};
    NANDCommandBlock block{}, other{};
    ASSERT_EQ(NANDCreateAsync(path.c_str(), 0x30, 0, OnAnswer, &block), NAND_RESULT_OK);
    EXPECT_EQ(gAnswers.calls, 0) << "the callback ran inside the issuing call";
    EXPECT_TRUE(NANDHost_InFlight());
    NANDStatus st;
    EXPECT_EQ(NANDGetStatusAsync(path.c_str(), &st, OnAnswer, &other), NAND_RESULT_BUSY);
    NANDFileInfo none;
    none.fd = 0;
    none.mode = NAND_ACCESS_WRITE;
    EXPECT_EQ(NANDCloseAsync(&none, OnAnswer, &other), NAND_RESULT_BUSY);
    int passes = 0;
    while (!gAnswers.calls && passes < 5000) {
        NANDHost_EndOfPass();
        ++passes;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(gAnswers.calls, 1);
    EXPECT_EQ(gAnswers.result, NAND_RESULT_OK);
    EXPECT_EQ(gAnswers.thread, std::this_thread::get_id())
        << "callbacks run on the thread that ends the passes";
    EXPECT_GT(passes, 1) << "passes went on while the work was under way";
    EXPECT_FALSE(NANDHost_InFlight());

    NANDHost_SetSlowCalls(0);
    const std::vector<u8> bytes(3000, 0x5A);
    const std::vector<int> steps = WriteFile(path, bytes, true);
    for (int p : steps)
        EXPECT_GE(p, 1) << "each answer at the end of a pass";
    EXPECT_EQ(nand.Read("game1.dat"), bytes);
}

// A slow memory (every write, sync and rename 40 ms longer): the passes keep coming while a file is
// written, and the file is whole after its close's answer; the earlier contents until then.
TEST(NandWorker, PassesGoOnWhileASlowMemoryWritesAndTheFileIsReplacedWholeAtTheClose) {
    NandFolder nand;
    const std::vector<u8> before(5000, 1), after(5000, 2);
    nand.Write("miss1.dat", before);
    Worker worker(0);
    NANDHost_SetSlowCalls(40);
    const std::string path = Home("miss1.dat");
    NANDFileInfo f;
    ASSERT_GE(PassesUntilAnswered(
                  [&](NANDCommandBlock* b) {
                      return NANDOpenAsync(path.c_str(), &f, NAND_ACCESS_WRITE, OnAnswer, b);
                  },
                  5000, true),
              1);
    ASSERT_GE(PassesUntilAnswered(
                  [&](NANDCommandBlock* b) {
                      return NANDWriteAsync(&f, after.data(), u32(after.size()), OnAnswer, b);
                  },
                  5000, true),
              1);
    EXPECT_EQ(nand.Read("miss1.dat"), before) << "the file keeps its contents until the close";
    // the close: sync, rename and the folder's sync, 120 ms at least, ended by passes of 1 ms or more
    const int passes = PassesUntilAnswered(
        [&](NANDCommandBlock* b) { return NANDCloseAsync(&f, OnAnswer, b); }, 100000, true);
    EXPECT_GT(passes, 3) << "the passes stopped while the file was committed";
    EXPECT_EQ(gAnswers.result, NAND_RESULT_OK);
    EXPECT_EQ(nand.Read("miss1.dat"), after);
}

// A lockstep run at 60 passes a second: each call is answered at the end of the pass it was issued in,
// and a slowed step of 100 ms takes 6 passes, however long the machine takes; the same in every run.
TEST(NandWorker, ALockstepRunAnswersAtTheSamePassEveryTime) {
    NandFolder nand;
    Worker worker(1.0 / 60);
    const std::vector<u8> bytes(2000, 7);
    EXPECT_EQ(WriteFile(Home("a.dat"), bytes, false), (std::vector<int>{1, 1, 1, 1}));
    NANDHost_SetSlowCalls(100);
    // the create: the file's sync and the folder's; the open: the copy's write of the file as it was;
    // the write; the close: the sync, the rename and the folder's sync
    const std::vector<int> first = WriteFile(Home("b.dat"), bytes, false);
    EXPECT_EQ(first, (std::vector<int>{12, 1, 6, 18}));
    const std::vector<int> second = WriteFile(Home("b.dat"), bytes, false);
    EXPECT_EQ(second, (std::vector<int>{1, 6, 6, 18}))
        << "the file is there: the create only looks, the open copies it";
    EXPECT_EQ(nand.Read("b.dat"), bytes);
}

// Stopping the worker ends the work under way (a slowed step ends at once) without its callback; the
// file is either as it was or whole; calls then run at once again.
TEST(NandWorker, StoppingEndsTheWorkUnderWayWithoutItsCallback) {
    NandFolder nand;
    const std::vector<u8> before(100, 1), after(100, 2);
    nand.Write("game1.dat", before);
    const std::string path = Home("game1.dat");
    NANDFileInfo f;
    {
        Worker worker(0);
        ASSERT_GE(PassesUntilAnswered(
                      [&](NANDCommandBlock* b) {
                          return NANDOpenAsync(path.c_str(), &f, NAND_ACCESS_WRITE, OnAnswer, b);
                      },
                      5000, true),
                  1);
        ASSERT_GE(PassesUntilAnswered(
                      [&](NANDCommandBlock* b) { return NANDWriteAsync(&f, after.data(), 100, OnAnswer, b); },
                      5000, true),
                  1);
        NANDHost_SetSlowCalls(10000);
        gAnswers = Answers{};
        NANDCommandBlock block{};
        ASSERT_EQ(NANDCloseAsync(&f, OnAnswer, &block), NAND_RESULT_OK);
        const auto start = std::chrono::steady_clock::now();
        NANDHost_StopWorker();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
            << "the slowed steps were waited out";
    }
    EXPECT_EQ(gAnswers.calls, 0);
    EXPECT_FALSE(NANDHost_InFlight());
    EXPECT_FALSE(NANDHost_WorkerRunning());
    const std::vector<u8> now = nand.Read("game1.dat");
    EXPECT_TRUE(now == before || now == after);
    NANDStatus st;
    gAnswers = Answers{};
    NANDCommandBlock block{};
    ASSERT_EQ(NANDGetStatusAsync(path.c_str(), &st, OnAnswer, &block), NAND_RESULT_OK);
    EXPECT_EQ(gAnswers.calls, 1) << "without the worker the callback runs at once";
}

// A power cut in a write on the worker: no answer comes, every later call fails, the file is as it was.
TEST(NandWorker, APowerCutOnTheWorkerAnswersNothing) {
    NandFolder nand;
    const std::vector<u8> before(4000, 1), after(4000, 2);
    nand.Write("game1.dat", before);
    Worker worker(1.0 / 60);
    static std::atomic<int> sCuts;
    sCuts = 0;
    NANDHost_InjectPowerCut(1000, [] { ++sCuts; });
    const std::vector<int> steps = WriteFile(Home("game1.dat"), after, false, 30);
    EXPECT_EQ(steps[2], -1) << "the cut write is never answered";
    EXPECT_EQ(sCuts.load(), 1);
    EXPECT_TRUE(NANDHost_PowerLost());
    EXPECT_EQ(nand.Read("game1.dat"), before);
}

} // namespace nand_worker_test
