// Every test leaves the process-wide state it changed at rest, so that the whole test program can run
// in one process as well as one suite per process. A test that leaves a known piece of it changed is
// reported by name (the state is put back for the tests after it) and the run fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/files/content_mgr.h"

namespace {

class StateGuard : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const int reads = DVDContentMgr::mReadsInProgress;
        if (reads != 0) {
            // A finished test has no disc read in flight; -1 (every read cancelled) is left by a reset.
            Leak(test, "left DVDContentMgr::mReadsInProgress at %d", reads);
            DVDContentMgr::mReadsInProgress = 0;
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
};

const bool sStateGuardInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StateGuard);
    return true;
}();

} // namespace
