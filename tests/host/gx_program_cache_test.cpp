// The program cache file: what it refuses, and a run that starts with it builds the programs it names
// before their first draw.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/gx/gx_internal.h"
#include "host/gx/gx_program_cache.h"
#include "tests/host/gx_fixture.h"
#include "tests/support/report_capture.h"

namespace gx_program_cache_test {

namespace {
constexpr u32 kWords = 100; // the key size of this build's programs
constexpr u32 kFogWord = 7;
constexpr u32 kCountsWord = 1;

std::string TempPath(const char* name) {
    return "/tmp/zorix_gx_program_cache_" + std::to_string(getpid()) + "_" + name;
}

std::vector<char> Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
void Put(const std::string& path, const std::vector<char>& b) {
    std::ofstream(path, std::ios::binary).write(b.data(), std::streamsize(b.size()));
}
} // namespace

TEST(GxProgramCacheFile, KeepsKeysAndRefusesDamagedFilesByName) {
    const std::string path = TempPath("file");
    std::vector<u32> keys(2 * kWords);
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = u32(i * 2654435761u);
    std::string error;
    std::vector<u32> read = {1};
    EXPECT_TRUE(GXProgramCache_Read(path, kWords, &read, &error)) << error; // none yet: no keys
    EXPECT_TRUE(read.empty());
    ASSERT_TRUE(GXProgramCache_Write(path, kWords, keys, &error)) << error;
    ASSERT_TRUE(GXProgramCache_Read(path, kWords, &read, &error)) << error;
    EXPECT_EQ(read, keys);

    const std::vector<char> good = Bytes(path);
    struct Case {
        const char* what;
        size_t at;       // byte changed (or the size the file is cut to)
        bool cut;
        u32 keyWords;    // asked for
        const char* said;
    } cases[] = {
        {"magic", 0, false, kWords, "not a program cache"},
        {"version", 4, false, kWords, "another version"},
        {"key size of another build", 0, false, kWords + 1, "another version"},
        {"count past the keys", 12, false, kWords, "entries but"},
        {"cut short", 100, true, kWords, "entries but"},
        {"a key's byte", 20, false, kWords, "damaged"},
        {"the check", good.size() - 1, false, kWords, "damaged"},
    };
    for (const Case& c : cases) {
        std::vector<char> b = good;
        if (c.cut)
            b.resize(c.at);
        else if (c.keyWords == kWords)
            b[c.at] = char(b[c.at] ^ 0x40);
        Put(path, b);
        error.clear();
        read = {1};
        EXPECT_FALSE(GXProgramCache_Read(path, c.keyWords, &read, &error)) << c.what;
        EXPECT_TRUE(read.empty()) << c.what;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
    }
    std::remove(path.c_str());
}

class GxProgramCache : public GxTest {
  protected:
    // Each test is a run from its start: the programs earlier tests built are none of its own.
    void SetUp() override {
        GxTest::SetUp();
        GXShader_ForgetPrograms();
    }
    void TearDown() override {
        GXHost_SetProgramCache(nullptr);
        std::remove(mPath.c_str());
    }
    // Two stages (the second passing the first on) under the given fog: a program of its own.
    void FoggedRect(GXFogType fog) {
        GXSetNumTevStages(2);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GXSetFog(fog, 0, 1, 0.1f, 100, GXColor{0, 0, 255, 255});
        Rect(10, 10, 30, 30, {200, 100, 50, 255});
        GXDrawDone();
    }
    std::string mPath = TempPath("run");
};

TEST_F(GxProgramCache, ARunBuildsTheProgramsTheFileNamesBeforeTheirFirstDraw) {
    std::remove(mPath.c_str());
    GXHost_SetProgramCache(mPath.c_str());
    FoggedRect(GX_FOG_PERSP_LIN);
    std::vector<u32> keys;
    std::string error;
    ASSERT_TRUE(GXProgramCache_Read(mPath, kWords, &keys, &error)) << error;
    ASSERT_GE(keys.size(), kWords) << "the program built is remembered";

    // The next run's file: the fogged program, the same with another fog, and a key no program has.
    std::vector<u32> last(keys.end() - kWords, keys.end());
    ASSERT_EQ(last[kFogWord], u32(GX_FOG_PERSP_LIN));
    std::vector<u32> next = last;
    next.insert(next.end(), last.begin(), last.end());
    next[kWords + kFogWord] = GX_FOG_PERSP_EXP;
    next.insert(next.end(), last.begin(), last.end());
    next[2 * kWords + kCountsWord] |= 40u << 8; // more stages than a key holds
    ASSERT_TRUE(GXProgramCache_Write(mPath, kWords, next, &error)) << error;

    ReportCapture reports;
    GXHost_SetProgramCache(mPath.c_str()); // as a new start
    const u32 before = GXHost_GetStats().programsBuilt;
    FoggedRect(GX_FOG_PERSP_LIN); // a program the run has: the first lookup builds what the file names
    const u32 warmed = GXHost_GetStats().programsBuilt;
    EXPECT_EQ(warmed - before, 1u) << "the other fog's program, built before its first draw";
    FoggedRect(GX_FOG_PERSP_EXP);
    EXPECT_EQ(GXHost_GetStats().programsBuilt, warmed) << "its draw builds nothing";
    EXPECT_NE(gReports.find("key 2 is not a program"), std::string::npos) << gReports;
    ASSERT_TRUE(GXProgramCache_Read(mPath, kWords, &keys, &error)) << error;
    EXPECT_EQ(keys, std::vector<u32>(next.begin(), next.begin() + 2 * kWords)) << "the refused key is dropped";
}

} // namespace gx_program_cache_test
