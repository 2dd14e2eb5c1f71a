// Every test starts with an empty save memory of its own, removed when it ends: no test reads or
// writes the user's saves, and a save one test makes is not found by the next.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/nand/nand.h"

namespace {

class NandGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        char tmpl[] = "/tmp/zorix_test_nand_XXXXXX";
        mRoot = mkdtemp(tmpl) ? tmpl : "";
        NANDHost_ResetFaults();
        if (!mRoot.empty()) NANDHost_SetRoot(mRoot.c_str());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        NANDHost_ResetFaults();
        NANDHost_SetHold(false);
        std::error_code ec;
        if (!mRoot.empty()) std::filesystem::remove_all(mRoot, ec);
    }
    std::string mRoot;
};

const bool sNandGuardInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new NandGuard);
    return true;
}();

} // namespace
