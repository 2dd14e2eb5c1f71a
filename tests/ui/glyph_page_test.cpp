// Glyph pages: a string's glyphs drawn from their size's page in one draw, looking as each glyph's
// own texture does; a character new to the page drawn at once; a freed page made again; sizes
// without a page still drawn.
#include <string>
#include <vector>

#include "host/gx/gx_host.h"
#include "render/gl/gl_matrix.h"
#include "tests/ui/text_fixture.h"
#include "ui/gl_text_page.h"

namespace {

class GlyphPages : public TextTest {
  protected:
    // Draws the line at once on white and answers the frame buffer.
    std::vector<u8> Draw(const char* size, float scale, const char* text, u32* draws = nullptr) {
        ClearEfb({255, 255, 255, 255});
        glTextMgr::SetScale(scale, scale);
        const u32 before = GXHost_GetStats().draws;
        GL_PushOrtho();
        glTextMgr::printNow(40, 240, 0.1f, 0.2f, 0.6f, 0.9f, 2 | 8, Cinder::Crc32(size), "%s", text);
        GL_PopOrtho();
        GXDrawDone();
        if (draws) *draws = GXHost_GetStats().draws - before;
        std::vector<u8> px;
        GXHost_ReadEFB(0, 0, 640, 480, &px);
        return px;
    }

    static int Differing(const std::vector<u8>& a, const std::vector<u8>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i += 4)
            n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return n + (a.size() != b.size());
    }
};

TEST_F(GlyphPages, ALineIsOneDrawFromItsPageAndLooksAsItsGlyphsOwnTexturesDo) {
    const char* text = "Mission: reach the docks (Ag 12/40) \\ gjpqy";
    const struct {
        const char* size;
        float scale;
    } cases[] = {{"small", 1}, {"normal", 1}, {"big", 1}, {"normal", 1.5f}, {"big", 0.75f}, {"small", 2.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " at " + std::to_string(c.scale));
        u32 paged = 0, own = 0;
        const std::vector<u8> fromPage = Draw(c.size, c.scale, text, &paged);
        EXPECT_EQ(paged, 1u);
        // without the pages every glyph draws from its own texture, one draw each
        GlyphPage_SetEnabled(false);
        const std::vector<u8> fromOwn = Draw(c.size, c.scale, text, &own);
        GlyphPage_SetEnabled(true);
        EXPECT_GT(own, 30u);
        EXPECT_EQ(Differing(fromPage, fromOwn), 0);
        int x0, y0, x1, y1;
        EXPECT_TRUE(InkBox(&x0, &y0, &x1, &y1));
    }
}

TEST_F(GlyphPages, ACharacterNewToThePageIsDrawnAndFillingItsNeighboursChangesNothing) {
    Draw("normal", 2.5f, "II");
    // "W" is not yet on the page: it is added and drawn with the rest
    const std::vector<u8> first = Draw("normal", 2.5f, "IIW");
    int x0, y0, x1, y1;
    ASSERT_TRUE(InkBox(&x0, &y0, &x1, &y1));
    char text[] = "IIW";
    const float width = glTextMgr::CalcWidth(text);
    EXPECT_GE(x1, int(40 + width) - 6) << "the W is missing";

    // every other byte fills the cells around them: filtering at a scale between texels still
    // shows only each glyph's own image
    std::string all;
    for (int c = 32; c < 256; ++c)
        all += char(c);
    glTextMgr::CacheStringTextureBuffers(all.data());
    EXPECT_EQ(Differing(Draw("normal", 2.5f, "IIW"), first), 0);

    // a page freed under cached glyphs is made again from them
    GlyphPage_FreeAll();
    u32 draws = 0;
    EXPECT_EQ(Differing(Draw("normal", 2.5f, "IIW", &draws), first), 0);
    EXPECT_EQ(draws, 1u);
}

class LargeGlyphs : public GlyphPages {
    std::string FreetypeAttributes() override { return "bigsize=\"48\" normalsize=\"16\" smallsize=\"12\""; }
};

TEST_F(LargeGlyphs, ASizeTooLargeForAPageDrawsEachGlyphOnItsOwn) {
    u32 draws = 0;
    Draw("big", 1, "HELLO", &draws);
    EXPECT_EQ(draws, 5u);
    int x0, y0, x1, y1;
    ASSERT_TRUE(InkBox(&x0, &y0, &x1, &y1));
    EXPECT_GT(y1 - y0, 30);
    unsigned char w, h;
    glTextMgr::GetSize(w, h);
    EXPECT_EQ(GlyphPage_Find(w, h), nullptr);
    // the smaller size beside it still has its page
    Draw("normal", 1, "HELLO", &draws);
    EXPECT_EQ(draws, 1u);
}

TEST_F(GlyphPages, PagesOfMoreSizesThanThereAreRoomForAreRefusedAndTold) {
    const std::vector<u8> image(16 * 16, 0xFF);
    GlyphPage_FreeAll();
    for (int i = 0; i < kGlyphPages; ++i)
        EXPECT_TRUE(GlyphPage_Add(u8(10 + i), u8(10 + i), 'A', image.data(), 16, 16));
    EXPECT_FALSE(GlyphPage_Add(9, 9, 'A', image.data(), 16, 16));
    EXPECT_EQ(GlyphPage_Find(9, 9), nullptr);
    EXPECT_NE(Reports().find("glyph pages of 4 sizes are in use"), std::string::npos) << Reports();
    // an image of another shape than the page's cells is not put on it
    EXPECT_FALSE(GlyphPage_Add(10, 10, 'B', image.data(), 8, 8));
    EXPECT_FALSE(GlyphPage_Find(10, 10)->Has('B'));
}

} // namespace
