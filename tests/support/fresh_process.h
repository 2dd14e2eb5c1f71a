// A test body run in a new run of the test program, whose heaps and other process-wide state are as its
// start made them: for a test of what the start builds, or of one that spends what a process never
// gets back (the cells' chunks of the engine heaps).
#pragma once
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fresh_process {
// Runs the body and ends the process, telling its failures on the error output: 1 when it failed.
template <class F> [[noreturn]] void RunAndExit(F body) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    int failed = 0;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& r = results.GetTestPartResult(i);
        if (!r.failed()) continue;
        ++failed;
        std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
    }
    std::fflush(nullptr);
    std::_Exit(failed ? 1 : 0);
}

} // namespace fresh_process

// Runs the body in a new run of this program; its failures are shown as that run's output.
template <class F> void InFreshProcess(F body) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the program started again, not forked
    EXPECT_EXIT(fresh_process::RunAndExit(body), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
