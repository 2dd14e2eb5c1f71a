// Text layout: measuring, word wrap, the reference point of a wrapped block, paged printing over a
// display time and printing at a point of the world.
#include <algorithm>
#include <string>
#include <vector>

#include "render/camera_manager.h"
#include "tests/ui/text_fixture.h"
#include "ui/tex_str.h"

namespace {

using TextLayout = TextTest;

// Measuring and wrapping read the glyphs at the current size, which printing caches first.
float Width(const char* text) {
    std::string copy(text);
    glTextMgr::CacheStringTextureBuffers(copy.data());
    return glTextMgr::CalcWidth(text);
}

std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (int i = 0; i < glTextMgr::NumLines(); ++i)
        out.push_back(glTextMgr::GetLine(i));
    return out;
}

TEST_F(TextLayout, WordWrapBreaksAfterTheLastSpaceThatFits) {
    using V = std::vector<std::string>;
    const std::string run(200, 'w');
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += "l" + std::to_string(i) + "\\n";
    const struct {
        const char* what;
        std::string text;
        float width;
        V lines;
    } cases[] = {
        {"two words", "abc def", Width("abc d"), {"abc ", "def"}},
        {"backslash n", "a\\nb", 500, {"a", "b"}},
        {"backslash t", "a\\tb", 500, {"atb"}},
        {"a new-line byte", "ab\ncd", 500, {"ab", "cd"}},
        {"a word wider than the box", "ij abcdefgh", Width("abc"), {"ij ", "abcdefgh"}},
        {"empty", "", 500, {""}},
        {"ending in a new line", "ab\\n", 500, {"ab", ""}},
        {"a run longer than a line is broken, not cut", run, 10000, {run.substr(0, 127), run.substr(127)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Width(c.text.c_str());
        glTextMgr::WordWrap(c.text.c_str(), c.width);
        EXPECT_EQ(Lines(), c.lines);
    }
    // a line limit in bytes: broken at the last space within it, or inside a run, between characters
    const std::string sentence = "Connect the Nunchuk to the Wii Remote before you play. Hold the remote in one hand.";
    const std::string accents = std::string(62, 'e') + "\xc3\xa9\xc3\xa9"; // 62 bytes, then two 2-byte letters
    const struct {
        const char* what;
        std::string text;
        V lines;
    } limited[] = {
        {"at a space", sentence,
         {"Connect the Nunchuk to the Wii Remote before you play. Hold ", "the remote in one hand."}},
        {"inside a run", run.substr(0, 70), {run.substr(0, 63), run.substr(63, 7)}},
        {"not inside a character", accents, {std::string(62, 'e'), "\xc3\xa9\xc3\xa9"}},
    };
    for (const auto& c : limited) {
        SCOPED_TRACE(c.what);
        Width(c.text.c_str());
        glTextMgr::WordWrap(c.text.c_str(), 10000, 63);
        EXPECT_EQ(Lines(), c.lines);
    }
    // at most 16 lines; the rest is dropped
    glTextMgr::WordWrap(many.c_str(), 500);
    ASSERT_EQ(glTextMgr::NumLines(), 16);
    EXPECT_EQ(Lines().back(), "l15");
}

TEST_F(TextLayout, AStringMeasuresItsWidestLineAndOneLineHeightPerLine) {
    char text[] = "A\\nB"; // backslash and n: a new line
    glTextMgr::CacheStringTextureBuffers(text);
    const auto advance = [](char c) { return float(glTextMgr::FindGlyph(u8(c))->advance); };
    TexStr* s = TexStr_New(nullptr, text, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    TexStr_CalcSize(s, 20, 0, *glTextMgr::mp_FontBufferCache);
    EXPECT_FLOAT_EQ(s->height, 40);
    EXPECT_FLOAT_EQ(s->width, std::max(advance('A') + advance('\\'), advance('B')));
    // an empty text leaves the size as it was
    s->text = "";
    TexStr_CalcSize(s, 20, 0, *glTextMgr::mp_FontBufferCache);
    EXPECT_FLOAT_EQ(s->height, 40);
    TexStr_Delete(s);
}

TEST_F(TextLayout, AWrappedBlockTakesItsReferenceFromTheAlignment) {
    const char* three = "one\\ntwo\\nsix"; // three lines
    const struct {
        glTextBase::AlignFlags_t align;
        float x, firstY;
    } cases[] = {
        {2 | 16, 100, 240 + 40}, // bottom: the first line 2 steps above y
        {2 | 32, 100, 240 + 20}, // centre: 1 step above
        {2 | 8, 100, 240},       // top
        {4 | 8, 100 + 300, 240}, // right: the lines end at the box's right edge
        {1 | 8, 100 + 150, 240}, // centred in the box
        {0, 0, 240},             // no horizontal part: the screen's left edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        glTextMgr::printWrap(100, 240, 20, 300, 1, 1, 1, 1, c.align, Cinder::Crc32("normal"), "%s", three);
        Frame();
        ASSERT_EQ(glTextMgr::NumDrawn(), 3);
        const char* want[] = {"one", "two", "six"};
        for (int i = 0; i < 3; ++i) {
            const glTextBase* p = glTextMgr::GetDrawn(i);
            EXPECT_STREQ(p->text, want[i]);
            EXPECT_FLOAT_EQ(p->transform.m[3][0], c.x);
            EXPECT_FLOAT_EQ(p->transform.m[3][1], c.firstY - 20.0f * float(i));
            EXPECT_EQ(p->align, c.align);
        }
    }
    // a queued line keeps 63 bytes: a wide box wraps to that, and no word is lost
    const std::string longLine = "Connect the Nunchuk to the Wii Remote before you play. Hold the remote in one hand.";
    glTextMgr::printWrap(0, 240, 20, 10000, 1, 1, 1, 1, 2 | 8, Cinder::Crc32("normal"), "%s", longLine.c_str());
    Frame();
    std::string drawn;
    for (int i = 0; i < glTextMgr::NumDrawn(); ++i)
        drawn += glTextMgr::GetDrawn(i)->text;
    EXPECT_EQ(drawn, longLine);
    EXPECT_EQ(glTextMgr::NumDrawn(), 2);
    // the lines are printed as they stand, not formatted again
    glTextMgr::printWrap(100, 240, 20, 300, 1, 1, 1, 1, 2, Cinder::Crc32("normal"), "%s", "100% %d");
    Frame();
    ASSERT_EQ(glTextMgr::NumDrawn(), 1);
    EXPECT_STREQ(glTextMgr::GetDrawn(0)->text, "100% %d");
}

TEST_F(TextLayout, APagedPrintDrawsThePageOfItsTime) {
    // seven lines "a" .. "g", three to a page, shown over 7 seconds
    const char* text = "a\\nb\\nc\\nd\\ne\\nf\\ng";
    char letters[] = "abcdefg";
    glTextMgr::CacheStringTextureBuffers(letters); // made (and stamped) before the first page
    const struct {
        float time;
        const char* shown;
    } cases[] = {{0, "abc"}, {2.9f, "abc"}, {3, "def"}, {5.9f, "def"},
                 {6, "g"},   {8.9f, "g"},   {9, ""},    {-1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        glTextMgr::Update(1.0f / 60); // a new frame to stamp the glyphs drawn with
        GL_PushOrtho();
        glTextMgr::printWrapNowWithTime(100, 300, 20, 300, 1, 1, 1, 1, 2, 3, 7, c.time,
                                        Cinder::Crc32("normal"), "%s", text);
        GL_PopOrtho();
        std::string shown;
        for (char l = 'a'; l <= 'g'; ++l) {
            const FontBufferCacheElement* g = glTextMgr::FindGlyph(u8(l));
            ASSERT_NE(g, nullptr);
            if (g->lastUsed == glTextMgr::GetFrameCount()) shown += l;
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(TextLayout, ALocatedPrintShowsOnlyPointsOnScreenWithinTheDepthRange) {
    // a camera at the origin looking down -z, near 1 and far 100, over the whole screen
    Viewport* view = CameraManager::GetCurrentViewport();
    ASSERT_NE(view, nullptr);
    const float n = 1, f = 100;
    view->projDepth = Mtx_t{};
    view->projDepth.m[0][0] = 1;
    view->projDepth.m[1][1] = 1;
    view->projDepth.m[2][2] = (f + n) / (n - f);
    view->projDepth.m[2][3] = -1;
    view->projDepth.m[3][2] = 2 * n * f / (n - f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, 640, 480);
    const struct {
        float x, y, z;
        bool shown;
    } cases[] = {
        {0, 0, -10, true},   // straight ahead
        {0, 0, 10, false},   // behind
        {50, 0, -10, false}, // off the right edge
        {0, 0, -60, false},  // beyond the clipping depth
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        glTextMgr::printAtLocation(c.x, c.y, c.z, 5, -5, 1, 1, 1, 1, "%d%%", 42);
        Frame();
        ASSERT_EQ(glTextMgr::NumDrawn(), c.shown ? 1 : 0);
        if (!c.shown) continue;
        const glTextBase* p = glTextMgr::GetDrawn(0);
        EXPECT_STREQ(p->text, "42%");
        EXPECT_EQ(p->align, 2u);
        EXPECT_NEAR(p->transform.m[3][0], 320 + 5, 0.5f);
        EXPECT_NEAR(p->transform.m[3][1], 240 - 5, 0.5f);
    }
    // a nearer clipping depth hides the point ahead
    glTextMgr::SetZClippingDistance(0.5f);
    glTextMgr::printAtLocation(0, 0, -10, 0, 0, 1, 1, 1, 1, "x");
    Frame();
    EXPECT_EQ(glTextMgr::NumDrawn(), 0);
}

} // namespace
