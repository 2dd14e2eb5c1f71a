// Every test leaves the process-wide state it changed at rest, so that the whole test program can run
// in one process, in any order, as well as one suite per process. A test that leaves a known piece of
// it changed is reported by name (the state is put back for the tests after it) and the run fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files/content_mgr.h"
#include "core/heap.h"
#include "core/singleton.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/os/os_test_clock.h"
#include "platform/hbm_mgr.h"

namespace {

namespace life = Cinder::Private::SingletonLongevity;

std::vector<life::LifetimeTracker*> Trackers() {
    const life::TrackerArray& a = life::g_trackerArray;
    return std::vector<life::LifetimeTracker*>(a.data, a.data + a.count);
}

class StateGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        mSingletons = Trackers();
        mPushed = Mem_iPushed;
        mHeap = Mem_pCore1Heap;
        mTestClock = OSHost_TestClockOn();
        mCallLog = HostCallLog_Enabled();
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const int reads = DVDContentMgr::mReadsInProgress;
        if (reads != 0) {
            // A finished test has no disc read in flight; -1 (every read cancelled) is left by a reset.
            Leak(test, "left DVDContentMgr::mReadsInProgress at %d", reads);
            DVDContentMgr::mReadsInProgress = 0;
        }
        if (HBMmgr::IsHomeMenuStart()) {
            Leak(test, "left the HOME menu open");
            HBMmgr::Destroy();
        }
        if (Mem_iPushed != mPushed || Mem_pCore1Heap != mHeap) {
            Leak(test, "left %d heap(s) pushed where it found %d", Mem_iPushed, mPushed);
            while (Mem_iPushed > mPushed)
                Mem_SetHeap(nullptr);
            Mem_pCore1Heap = mHeap;
        }
        if (OSHost_TestClockOn() != mTestClock) {
            Leak(test, "left the test clock %s", mTestClock ? "off" : "on");
            OSHost_SetTestClock(mTestClock);
        }
        if (HostCallLog_Enabled() != mCallLog) {
            Leak(test, "left the host call log %s", mCallLog ? "off" : "on");
            HostCallLog_Enable(mCallLog);
        }
        // The managers a test made on first use go with it, the last made first: each holds what a
        // test of its own makes (the sound manager the sound kit's one event system).
        std::vector<life::LifetimeTracker*> made;
        for (life::LifetimeTracker* t : Trackers())
            if (std::find(mSingletons.begin(), mSingletons.end(), t) == mSingletons.end()) made.push_back(t);
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            life::TrackerArray& a = life::g_trackerArray;
            life::LifetimeTracker** at = std::find(a.data, a.data + a.count, *it);
            if (at == a.data + a.count) continue; // gone with another's teardown
            std::move(at + 1, a.data + a.count, at);
            --a.count;
            delete *it;
        }
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (mLeaks == 0) return;
        std::fprintf(stderr, "state guard: %d test(s) left process-wide state changed\n", mLeaks);
        std::fflush(nullptr);
        std::_Exit(1);
    }
    template <class... A> void Leak(const ::testing::TestInfo& test, const char* what, A... args) {
        std::fprintf(stderr, "state guard: %s.%s ", test.test_suite_name(), test.name());
        std::fprintf(stderr, what, args...);
        std::fputc('\n', stderr);
        ++mLeaks;
    }
    int mLeaks = 0;
    std::vector<life::LifetimeTracker*> mSingletons;
    int mPushed = 0;
    Heap* mHeap = nullptr;
    bool mTestClock = false;
    bool mCallLog = false;
};

const bool sStateGuardInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StateGuard);
    return true;
}();

} // namespace
