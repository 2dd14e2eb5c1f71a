// The programs the tests start keep their caches (the GX program cache) in a folder of this test
// process's own, not in the user's home: XDG_CACHE_HOME names it for the whole process and every
// program it starts. Their configuration, data and state folders (the audio library's among them) are
// folders in it too, so that nothing of the user's is read or written. The folder is removed when the
// test program ends.
// The graphics driver's compiled shaders are the exception: they go to test-cache/mesa beside the
// test program in the build folder (unless MESA_SHADER_CACHE_DIR is set), shared by every test
// process and kept between test runs, so that a program run does not compile the same shaders again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/test_cache_home.h"

namespace {

std::string& Folder() {
    static std::string dir;
    return dir;
}

pid_t sOwner;

// Only by the process that made it: a forked child leaves it to its parent.
void Remove() {
    if (getpid() != sOwner || Folder().empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
}

// At the end of the tests, and at exit for runs that end otherwise (listing the tests).
class RemoveCacheHome : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest&) override { Remove(); }
};

const bool sCacheHomeInstalled = [] {
    // A test program started by one (a death test's child) uses its parent's folder.
    if (const char* given = std::getenv("XDG_CACHE_HOME");
        given && std::string(given).find("/zorix_cache_") != std::string::npos && access(given, W_OK) == 0) {
        Folder() = given;
        return true;
    }
    if (!std::getenv("MESA_SHADER_CACHE_DIR")) {
        std::error_code ec;
        const std::filesystem::path shaders =
            std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "test-cache" / "mesa";
        if (!ec && (std::filesystem::create_directories(shaders, ec) || !ec))
            setenv("MESA_SHADER_CACHE_DIR", shaders.c_str(), 1);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorix_cache_XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    Folder() = pattern;
    sOwner = getpid();
    setenv("XDG_CACHE_HOME", pattern.c_str(), 1);
    for (const char* kind : {"CONFIG", "DATA", "STATE"}) {
        const std::string dir = pattern + "/" + kind;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        setenv((std::string("XDG_") + kind + "_HOME").c_str(), dir.c_str(), 1);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new RemoveCacheHome);
    std::atexit(Remove);
    return true;
}();

} // namespace

const std::string& TestCacheHome() {
    return Folder();
}
