// The one call in flight: its work runs at once on the calling thread or, once the worker is started,
// on a thread of its own, and its callback runs on the main thread at the end of a pass. Slowed steps
// (write, sync, rename) wait here.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/nand/nand_host.h"
#include "host/os/os.h"

namespace {

using nandhost::Work;

enum class Stage {
    IDLE,    // no call in flight
    HELD,    // a test holds it
    QUEUED,  // handed to the worker
    RUNNING, // the worker runs it
    PARKED,  // the worker waits in a slowed step for a later pass of a lockstep run
    DONE,    // its result waits for the end of the pass
};

// Host memory, never freed: the program may leave with the worker idle.
struct State {
    std::mutex m;
    std::condition_variable cv;
    Stage stage = Stage::IDLE;
    NANDHostOp op = NAND_OP_ANY;
    Work* work = nullptr;
    NANDCallback cb = nullptr;
    NANDCommandBlock* block = nullptr;
    s32 result = 0;
    bool worker = false; // the worker thread runs (made with pthread: nothing of it in an engine heap)
    pthread_t thread{};
    bool stop = false;
    double lockstep = 0; // seconds a pass: slowed steps count passes
    u64 pass = 0;
    u64 parkedUntil = 0;
    u64 callClock = 0; // a lockstep run: the pass the call's slowed steps have come to
    u32 slowMs = 0;
    bool hold = false; // tests: calls wait for NANDHost_Release
};
State& S() {
    static State* s = HostNew<State>();
    return *s;
}

// Runs the work (or its injected result).
s32 Run(NANDHostOp op, Work* work) {
    s32 result = 0;
    if (!nandhost::TakeResultFault(op, &result)) result = work->Run();
    HostDelete(work);
    return result;
}

void Answer(NANDCallback cb, NANDCommandBlock* block, s32 result) {
    if (NANDHost_PowerLost()) return; // nothing answers after the power is gone
    if (cb) cb(result, block);
}

// At once on the calling thread: the callback before the call returns.
void RunHere(std::unique_lock<std::mutex>& lock) {
    State& s = S();
    const NANDHostOp op = s.op;
    Work* work = s.work;
    NANDCallback cb = s.cb;
    NANDCommandBlock* block = s.block;
    s.work = nullptr;
    s.stage = Stage::RUNNING;
    lock.unlock();
    const s32 result = Run(op, work);
    lock.lock();
    s.stage = Stage::IDLE;
    lock.unlock();
    Answer(cb, block, result);
}

void* WorkerMain(void*) {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.m);
    for (;;) {
        s.cv.wait(lock, [&] { return s.stop || s.stage == Stage::QUEUED; });
        if (s.stage != Stage::QUEUED) return nullptr;
        s.stage = Stage::RUNNING;
        const NANDHostOp op = s.op;
        Work* work = s.work;
        s.work = nullptr;
        lock.unlock();
        const s32 result = Run(op, work);
        lock.lock();
        s.result = result;
        s.stage = Stage::DONE;
        s.cv.notify_all();
    }
}

} // namespace

s32 nandhost::Issue(NANDHostOp op, NANDCallback cb, NANDCommandBlock* block, Work* work, bool changes) {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.m);
    s32 refused = s.stage != Stage::IDLE ? NAND_RESULT_BUSY : 0;
    // calls are issued from one thread: the faults are taken outside the lock (a power cut's handler
    // may ask the memory's state)
    lock.unlock();
    if (!refused && NANDHost_PowerLost()) refused = NAND_RESULT_FATAL_ERROR;
    if (!refused && changes && nandhost::CutAtStep()) refused = NAND_RESULT_FATAL_ERROR;
    if (!refused) refused = nandhost::TakeIssueFault(op);
    if (refused) {
        HostDelete(work);
        return refused;
    }
    lock.lock();
    s.op = op;
    s.work = work;
    s.cb = cb;
    s.block = block;
    s.callClock = s.pass;
    if (s.hold) {
        s.stage = Stage::HELD;
        return NAND_RESULT_OK;
    }
    if (!s.worker) {
        RunHere(lock);
        return NAND_RESULT_OK;
    }
    s.stage = Stage::QUEUED;
    s.cv.notify_all();
    return NAND_RESULT_OK;
}

void nandhost::SlowStep() {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.m);
    const u32 ms = s.slowMs;
    if (!ms) return;
    const bool onWorker = s.worker && pthread_equal(s.thread, pthread_self());
    if (onWorker && s.lockstep > 0) {
        // a recorded run's time is its passes: the call's slowed steps follow each other from the pass
        // it was issued in, whenever the worker comes to them
        const u64 passes = u64(double(ms) / 1000.0 / s.lockstep + 0.999);
        s.callClock += passes ? passes : 1;
        s.parkedUntil = s.callClock;
        s.stage = Stage::PARKED;
        s.cv.notify_all();
        s.cv.wait(lock, [&] { return s.stop || s.pass >= s.parkedUntil; });
        s.stage = Stage::RUNNING;
        return;
    }
    if (onWorker) {
        s.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s.stop; });
        return;
    }
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void NANDHost_StartWorker(double lockstepSeconds) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    if (s.worker) return;
    s.stop = false;
    s.lockstep = lockstepSeconds > 0 ? lockstepSeconds : 0;
    s.pass = 0;
    const int err = pthread_create(&s.thread, nullptr, WorkerMain, nullptr);
    if (err) {
        OSReport("save memory: no thread of its own (%s): its calls run at once\n", std::strerror(err));
        return;
    }
    s.worker = true;
}

void NANDHost_StopWorker() {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.m);
    if (!s.worker) return;
    // the work under way ends (a slowed step no longer waits); its callback is not run
    s.stop = true;
    s.cv.notify_all();
    const pthread_t t = s.thread;
    lock.unlock();
    pthread_join(t, nullptr);
    lock.lock();
    s.worker = false;
    s.stop = false;
    if (s.stage == Stage::QUEUED || s.stage == Stage::DONE) {
        HostDelete(s.work);
        s.work = nullptr;
        s.stage = Stage::IDLE;
    }
}

bool NANDHost_WorkerRunning() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    return s.worker;
}

void NANDHost_EndOfPass() {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.m);
    if (!s.worker) return;
    ++s.pass;
    s.cv.notify_all();
    // a lockstep run: the work the pass gave time to is done before the pass ends, however slow the
    // machine, so that the callback comes at the same pass in every run
    if (s.lockstep > 0)
        s.cv.wait(lock, [&] {
            return s.stage == Stage::IDLE || s.stage == Stage::HELD || s.stage == Stage::DONE ||
                   (s.stage == Stage::PARKED && s.parkedUntil > s.pass);
        });
    if (s.stage != Stage::DONE) return;
    NANDCallback cb = s.cb;
    NANDCommandBlock* block = s.block;
    const s32 result = s.result;
    s.stage = Stage::IDLE;
    lock.unlock();
    Answer(cb, block, result);
}

void NANDHost_SetSlowCalls(u32 ms) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    s.slowMs = ms;
}

void NANDHost_SetHold(bool hold) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    s.hold = hold;
}

bool NANDHost_InFlight() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    return s.stage != Stage::IDLE;
}

void NANDHost_Release() {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.m);
    if (s.stage != Stage::HELD) return;
    if (!s.worker) {
        RunHere(lock);
        return;
    }
    s.stage = Stage::QUEUED;
    s.cv.notify_all();
}
