// The graphics layer's cache files (program cache, draw list, texture list) as a new start reads them.
// An entry holding a field no draw of this build gives (another build's file, a file from another
// tool, damage the check misses) is dropped with a report and the file written again without it; the
// entries beside it are built and drawn. Each file's messages name its own kind; a folder in its place
// is said once.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/gx/gx_internal.h"
#include "host/gx/gx_program_cache.h"
#include "host/gx/gx_xfb.h"
#include "tests/host/gx_tex_fixture.h"
#include "tests/support/report_capture.h"

namespace gx_cache_files_test {

namespace {
constexpr u32 kKeyWords = 100;  // a program's key
constexpr u32 kDrawWords = 111; // a listed combination: the key, then the GL state and texture words
// words of a key
constexpr u32 kVertex = 0, kCounts = 1, kChan0 = 2, kAlphaCmp = 6, kFog = 7, kTexGen0 = 8, kIndOrder = 17,
              kMapsUsed = 19, kStage0 = 20;
constexpr u32 kMap0Word = kKeyWords + 3; // a combination's first texture map word

u32 Field(u32 w, u32 shift, u32 bits, u32 v) {
    const u32 mask = ((1u << bits) - 1) << shift;
    return (w & ~mask) | (v << shift & mask);
}

struct Change {
    const char* what;
    u32 word;
    std::function<u32(u32)> to;
};

// One field out of what the writer gives, each in a key that is otherwise the one drawn.
const std::vector<Change>& KeyChanges() {
    static const std::vector<Change> changes = {
        {"indirect wrap S of 7", kStage0 + 4, [](u32 w) { return Field(w, 11, 3, 7); }},
        {"indirect wrap T of 7", kStage0 + 4, [](u32 w) { return Field(w, 14, 3, 7); }},
        {"indirect word's unused bits", kStage0 + 4, [](u32 w) { return w | 1u << 25; }},
        {"indirect stage without indirect orders", kCounts, [](u32 w) { return Field(w, 16, 8, 0); }},
        {"no TEV stage", kCounts, [](u32 w) { return Field(w, 8, 8, 0); }},
        {"texgen function past the last", kTexGen0, [](u32 w) { return Field(w, 0, 4, 11); }},
        {"texgen source past the last", kTexGen0 + 1, [](u32 w) { return Field(w, 4, 5, 21); }},
        {"texgen past the count", kTexGen0 + 7, [](u32) { return 1u; }},
        {"indirect scale past 256", kIndOrder, [](u32 w) { return Field(w, 6, 4, 9); }},
        {"indirect order past the count", kIndOrder, [](u32 w) { return w | 1u << 16; }},
        {"fog type past the last", kFog, [](u32) { return 0x12u; }},
        {"alpha compare's unused bits", kAlphaCmp, [](u32 w) { return w | 1u << 8; }},
        {"channel word's unused bit", kChan0, [](u32 w) { return w | 1u << 7; }},
        {"second channel past the count", kChan0 + 1, [](u32) { return 1u; }},
        {"vertex word's unused bits", kVertex, [](u32 w) { return w | 1u << 4; }},
        {"a colour input word's unused bits", kStage0, [](u32 w) { return w | 1u << 29; }},
        {"a stage's coordinate past the count", kStage0 + 2, [](u32 w) { return Field(w, 0, 8, 5); }},
        {"a texture stage without a map", kStage0 + 2, [](u32 w) { return Field(w, 8, 8, 0xFF); }},
        {"a map sampled that the key does not list", kMapsUsed, [](u32 w) { return w & ~1u; }},
        {"a map listed that no stage samples", kMapsUsed, [](u32 w) { return w | 1u << 5; }},
    };
    return changes;
}

class GxCacheEntries : public GxTexTest {
  protected:
    // Each test is a run from its start: the programs earlier tests built are none of its own.
    void SetUp() override {
        GxTexTest::SetUp();
        GXShader_ForgetPrograms();
    }
    void TearDown() override {
        GXHost_SetProgramCache(nullptr);
        GXHost_SetDrawList(nullptr);
        std::remove(mPrograms.c_str());
        std::remove(mDraws.c_str());
        GXHost_SetTextureList(nullptr);
        GXSetNumIndStages(0);
        GXSetTevDirect(GX_TEVSTAGE0);
        GXHost_SetListsDrawnAtStart(true);
        GxTexTest::TearDown();
    }
    // A texture looked up through an indirect stage whose offsets wrap (the heat haze's kind of draw);
    // each wrap of t gives a program of its own (the programs built stay built for the whole process).
    void IndirectRect(GXIndTexWrap wrapT = GX_ITW_128) {
        const GxImage img = MakeImage(16, 16, [](u32 x, u32 y) { return Rgba{u8(16 * x), u8(16 * y), 0, 255}; });
        LoadTexture(GxTextureWriter_Encode(img, GX_TF_RGBA8), 16, 16, GX_TF_RGBA8);
        const GxImage ind = MakeImage(4, 4, [](u32, u32) { return Rgba{32, 32, 32, 16}; });
        LoadTexture(GxTextureWriter_Encode(ind, GX_TF_IA8), 4, 4, GX_TF_IA8, GX_TEXMAP1, GX_REPEAT, GX_REPEAT);
        GXSetNumTexGens(2);
        GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetNumIndStages(1);
        GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
        GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
        const f32 m[2][3] = {{0.5f, 0, 0}, {0, 0, 0.25f}};
        GXSetIndTexMtx(GX_ITM_0, m, -2);
        GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, GX_ITW_256, wrapT,
                         0, 0, GX_ITBA_OFF);
        TexRect(0, 0, 64, 64, 0, 0, 1, 1);
        GXDrawDone();
    }
    // The last entry of a file whose stage 0 is indirect.
    static std::vector<u32> IndirectEntry(const std::string& path, u32 words) {
        std::vector<u32> all;
        std::string error;
        EXPECT_TRUE(GXProgramCache_Read(path, words, &all, &error)) << error;
        for (size_t at = 0; at + words <= all.size(); at += words)
            if (all[at + kStage0 + 4] >> 31) return std::vector<u32>(all.begin() + long(at), all.begin() + long(at + words));
        return {};
    }
    // A program, a combination and a large texture that no start has met: each list would be written.
    void DrawNew(u32 n) {
        const GxImage img = MakeImage(1024, 256, [](u32, u32) { return Rgba{90, 90, 90, 255}; });
        LoadTexture(GxTextureWriter_Encode(img, GX_TF_I8), 1024, 256, GX_TF_I8);
        GXSetNumTevStages(2);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        GXSetTevKColorSel(GX_TEVSTAGE1, GXTevKColorSel(GX_TEV_KCSEL_K0_R + n));
        GXSetTevKAlphaSel(GX_TEVSTAGE1, GX_TEV_KASEL_K2_G);
        TexRect(100, 0, 164, 64, 0, 0, 1, 1);
        GXSetNumTevStages(1);
        GXDrawDone();
    }
    static void NewStart() {
        GXHost_ContextCreated();
        GXSetCopyClear({0, 0, 0, 255}, 0xFFFFFF);
        GXHost_MakeBuffersAhead();
    }
    static u32 Built() { return GXHost_GetStats().programsBuilt; }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    const std::string mPrograms = "/tmp/zorix_gx_entries_programs_" + std::to_string(getpid());
    const std::string mDraws = "/tmp/zorix_gx_entries_draws_" + std::to_string(getpid());
};
} // namespace

// Whether the start builds and draws the lists or leaves them to their first draws (another process
// draws them meanwhile), it holds each entry to what a draw gives the same way.
TEST_F(GxCacheEntries, AProgramKeyWithAFieldNoDrawGivesIsDroppedAtTheStart) {
    for (const bool drawnAtStart : {true, false}) {
        SCOPED_TRACE(drawnAtStart ? "built at the start" : "left to their first draws");
        GXShader_ForgetPrograms();
        std::remove(mPrograms.c_str());
        GXHost_SetProgramCache(mPrograms.c_str());
        IndirectRect(GX_ITW_64); // not the draw another test of the process has built
        const std::vector<u32> good = IndirectEntry(mPrograms, kKeyWords);
        ASSERT_EQ(good.size(), kKeyWords) << "the indirect draw's program is remembered";

        std::vector<u32> file = good;
        for (const Change& c : KeyChanges()) {
            std::vector<u32> e = good;
            e[c.word] = c.to(e[c.word]);
            ASSERT_NE(e, good) << c.what;
            file.insert(file.end(), e.begin(), e.end());
        }
        std::string error;
        ASSERT_TRUE(GXProgramCache_Write(mPrograms, kKeyWords, file, &error)) << error;

        ReportCapture reports;
        GXShader_ForgetPrograms();
        GXHost_SetListsDrawnAtStart(drawnAtStart);
        GXHost_SetProgramCache(mPrograms.c_str()); // as a new start
        const u32 before = Built();
        NewStart();
        EXPECT_EQ(Built() - before, drawnAtStart ? 1u : 0u);
        EXPECT_EQ(Count(gReports, "is not a program of this build; dropped"), int(KeyChanges().size())) << gReports;
        std::vector<u32> kept;
        ASSERT_TRUE(GXProgramCache_Read(mPrograms, kKeyWords, &kept, &error)) << error;
        EXPECT_EQ(kept, good) << "written again with the sound key alone";

        IndirectRect(GX_ITW_64);
        EXPECT_EQ(Built() - before, 1u) << "its first draw builds it if the start did not";
        ASSERT_TRUE(GXProgramCache_Read(mPrograms, kKeyWords, &kept, &error)) << error;
        EXPECT_EQ(kept, good) << "and lists it no second time";
        GXHost_SetListsDrawnAtStart(true);
    }
}

TEST_F(GxCacheEntries, ADrawListEntryWithAFieldNoDrawGivesIsDroppedAtTheStart) {
    std::vector<Change> changes = KeyChanges();
    changes.push_back({"a texture word for a map not sampled", kMap0Word + 4, [](u32) { return 1u << 31; }});
    changes.push_back({"no texture word for a map sampled", kMap0Word + 1, [](u32) { return 0u; }});
    for (const bool drawnAtStart : {true, false}) {
        SCOPED_TRACE(drawnAtStart ? "drawn at the start" : "left to their first draws");
        std::remove(mDraws.c_str());
        GXHost_SetDrawList(mDraws.c_str());
        IndirectRect();
        const std::vector<u32> good = IndirectEntry(mDraws, kDrawWords);
        ASSERT_EQ(good.size(), kDrawWords) << "the indirect draw is listed";

        std::vector<u32> file = good;
        for (const Change& c : changes) {
            std::vector<u32> e = good;
            e[c.word] = c.to(e[c.word]);
            ASSERT_NE(e, good) << c.what;
            file.insert(file.end(), e.begin(), e.end());
        }
        std::string error;
        ASSERT_TRUE(GXProgramCache_Write(mDraws, kDrawWords, file, &error)) << error;

        ReportCapture reports;
        GXShader_ForgetPrograms();
        GXHost_SetListsDrawnAtStart(drawnAtStart);
        GXHost_SetDrawList(mDraws.c_str()); // as a new start
        const u32 before = Built();
        NewStart();
        EXPECT_EQ(Built() - before, drawnAtStart ? 1u : 0u) << "the sound entry's program";
        EXPECT_EQ(Count(gReports, "is not a combination of this build; dropped"), int(changes.size())) << gReports;
        std::vector<u32> kept;
        ASSERT_TRUE(GXProgramCache_Read(mDraws, kDrawWords, &kept, &error)) << error;
        EXPECT_EQ(kept, good) << "written again with the sound entry alone";
        GXHost_SetListsDrawnAtStart(true);
    }
}

TEST_F(GxCacheEntries, EachFileIsNamedByItsKindAndAFolderInItsPlaceIsSaidOnce) {
    struct Kind {
        const char* name;
        void (*set)(const char*);
    } kinds[] = {{"program cache", GXHost_SetProgramCache},
                 {"draw list", GXHost_SetDrawList},
                 {"texture list", GXHost_SetTextureList}};
    u32 n = 0;
    for (const Kind& k : kinds) {
        const std::string path = "/tmp/zorix_gx_kind_" + std::to_string(getpid()) + "_" + std::to_string(n);
        std::remove(path.c_str());
        std::ofstream(path, std::ios::binary) << "no list of any kind, long enough to hold a header";
        {
            ReportCapture reports;
            k.set(path.c_str());
            NewStart();
            DrawNew(n++);
            EXPECT_NE(gReports.find(std::string(k.name) + " '" + path + "': not a " + k.name + "; it is written again"),
                      std::string::npos)
                << gReports;
            if (std::string(k.name) != "program cache") {
                EXPECT_EQ(gReports.find("program cache"), std::string::npos) << gReports;
            }
            k.set(nullptr);
        }
        std::remove(path.c_str());
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        {
            ReportCapture reports;
            k.set(path.c_str());
            NewStart();
            DrawNew(n++);
            DrawNew(n++);
            EXPECT_EQ(Count(gReports, path), 1) << k.name << ": " << gReports;
            EXPECT_NE(gReports.find(std::string(k.name) + " '" + path + "' is a folder"), std::string::npos) << gReports;
            k.set(nullptr);
        }
        rmdir(path.c_str());
    }
}

} // namespace gx_cache_files_test
