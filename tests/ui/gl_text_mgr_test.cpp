// The text manager: the print queue and its records, the glyph cache (texture sizes, icon codes,
// expiry, caps lock), what a line looks like on screen and how it is aligned, and the font that
// cannot be read or is still being read when the manager goes.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "core/hash_tab.h"
#include "render/gl/gl_texture.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/stream/iop_streamer.h"
#include "render/gl/gl_matrix.h"
#include "tests/ui/text_fixture.h"
#include "ui/overlay.h"
#include "ui/overlay_desc.h"
#include "ui/text_element.h"
#include "ui/tex_str.h"

namespace {

using TextMgr = TextTest;

TEST_F(TextMgr, TheQueueDrawsTheFirstHundredInOrderAndRecyclesRecordsOnlyAfterTheNextPass) {
    for (int i = 0; i <= glTextMgr::kMaxPrints; ++i)
        glTextMgr::print(100, 100, 1, 1, 1, 1, 2, "line %d", i);
    Frame();
    ASSERT_EQ(glTextMgr::NumDrawn(), 100);
    std::set<const glTextBase*> drawn;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(std::string(glTextMgr::GetDrawn(i)->text), "line " + std::to_string(i));
        drawn.insert(glTextMgr::GetDrawn(i));
    }
    // Every record is held by the pass that drew them until the next pass begins.
    glTextMgr::print(100, 100, 1, 1, 1, 1, 2, "too early");
    Frame();
    EXPECT_EQ(glTextMgr::NumDrawn(), 0);
    glTextMgr::print(100, 100, 1, 1, 1, 1, 2, "after the pass");
    Frame();
    ASSERT_EQ(glTextMgr::NumDrawn(), 1);
    EXPECT_STREQ(glTextMgr::GetDrawn(0)->text, "after the pass");

    // A line longer than a record keeps its first 63 characters, and the text is reported.
    const std::string longer(70, 'x');
    glTextMgr::print(100, 100, 1, 1, 1, 1, 2, "%s", longer.c_str());
    Frame();
    ASSERT_EQ(glTextMgr::NumDrawn(), 1);
    EXPECT_EQ(std::string(glTextMgr::GetDrawn(0)->text), longer.substr(0, 63));
    EXPECT_NE(Reports().find("\"" + longer + "\" is longer than 63"), std::string::npos) << Reports();
}

TEST_F(TextMgr, GlyphTexturesTakeThePowerOfTwoOfTheirSizeAndIconCodesMakeNone) {
    const struct {
        const char* size;
        u16 side;
    } sizes[] = {{"big", 32}, {"normal", 16}, {"small", 16}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.size);
        glTextMgr::SetSize(Cinder::Crc32(s.size));
        char text[] = "Ag";
        glTextMgr::CacheStringTextureBuffers(text);
        FontBufferCacheElement* g = glTextMgr::FindGlyph('A');
        ASSERT_NE(g, nullptr);
        auto* t = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(g->key));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, s.side);
        EXPECT_EQ(t->height, s.side);
        EXPECT_EQ(t->format, u32(GX_TF_I8));
        // "g" reaches below the baseline, "A" stands on it
        EXPECT_LT(glTextMgr::FindGlyph('g')->bottom, 0);
        EXPECT_EQ(g->bottom, 0);
    }
    const u32 before = HashTab_NumEntries(glTextMgr::mp_FontBufferCache);
    char icons[] = "\x01\x02\x03\x04\x10\x11\x1c\x1d";
    glTextMgr::CacheStringTextureBuffers(icons);
    EXPECT_EQ(HashTab_NumEntries(glTextMgr::mp_FontBufferCache), before);
}

std::string AllBytes() {
    std::string all;
    for (int c = 32; c < 256; ++c)
        all += char(c);
    return all;
}

TEST_F(TextMgr, EveryByteGetsAGlyphWithinItsTextureAndBytesTheFontLacksShowItsBox) {
    for (const char* size : {"small", "normal", "big"}) {
        SCOPED_TRACE(size);
        // the glyphs of the size before expire first: one size's bytes fill the record heap
        for (int f = 0; f < 200; ++f)
            glTextMgr::Update(1.0f / 60);
        glTextMgr::SetSize(Cinder::Crc32(size));
        std::string all = AllBytes();
        glTextMgr::CacheStringTextureBuffers(all.data());
        for (int c = 33; c < 256; ++c) {
            if (c == 0xA0 || c == 0xAD) continue; // no-break space and soft hyphen draw nothing
            SCOPED_TRACE(c);
            const FontBufferCacheElement* g = glTextMgr::FindGlyph(u8(c));
            ASSERT_NE(g, nullptr);
            auto* t = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(g->key));
            ASSERT_NE(t, nullptr);
            EXPECT_LE(g->bitmapWidth, t->width);
            EXPECT_LE(g->bitmapRows, t->height);
            EXPECT_GT(g->bitmapWidth, 0);
        }
        // 0x81 is no character of the font: its glyph is the font's box, as tall as a capital or more
        EXPECT_GE(glTextMgr::FindGlyph(0x81)->bitmapRows, glTextMgr::FindGlyph('H')->bitmapRows);
    }
    // accents are glyphs of their own: "e" and "\xe9" differ
    glTextMgr::SetSize(Cinder::Crc32("big"));
    EXPECT_GT(glTextMgr::FindGlyph(0xE9)->bitmapRows, glTextMgr::FindGlyph('e')->bitmapRows);

    // All three sizes at once do not fit the glyph heaps: the rest is told once and not drawn, and
    // the cached ones still are.
    for (const char* size : {"small", "normal"}) {
        glTextMgr::SetSize(Cinder::Crc32(size));
        std::string all = AllBytes();
        glTextMgr::CacheStringTextureBuffers(all.data());
    }
    EXPECT_NE(Reports().find("glyph heaps are full"), std::string::npos) << Reports();
    glTextMgr::SetSize(Cinder::Crc32("big"));
    glTextMgr::print(100, 100, 1, 1, 1, 1, 2, "%s", AllBytes().substr(33, 60).c_str());
    Frame();
    EXPECT_EQ(glTextMgr::NumDrawn(), 1);
}

TEST_F(TextMgr, AGlyphDrawnEveryFrameStaysAndAnUnusedOneGoesAfterNinetyFrames) {
    glTextMgr::print(100, 100, 1, 1, 1, 1, 2, "B");
    Frame();
    ASSERT_NE(glTextMgr::FindGlyph('B'), nullptr);
    const u32 drawnAt = glTextMgr::GetFrameCount() - 1;
    int goneAfter = -1;
    for (int f = 0; f < 300 && goneAfter < 0; ++f) {
        glTextMgr::print(100, 100, 1, 1, 1, 1, 2, "A");
        Frame();
        ASSERT_NE(glTextMgr::FindGlyph('A'), nullptr) << "frame " << f;
        if (!glTextMgr::FindGlyph('B')) goneAfter = int(glTextMgr::GetFrameCount() - 1 - drawnAt);
    }
    // unused for more than 90 frames, and freed when its bucket comes round (every 101 frames)
    EXPECT_GT(goneAfter, 90);
    EXPECT_LE(goneAfter, 191);
    // made again when it is needed again
    glTextMgr::print(100, 100, 1, 1, 1, 1, 2, "B");
    Frame();
    EXPECT_NE(glTextMgr::FindGlyph('B'), nullptr);
}

class CapsLockText : public TextTest {
    std::string FreetypeAttributes() override {
        return "bigsize=\"20\" normalsize=\"16\" smallsize=\"12\" capslock=\"true\"";
    }
};

TEST_F(CapsLockText, LettersBecomeCapitalsAtTheBigSizeOnly) {
    const struct {
        const char* size;
        const char* shown;
    } cases[] = {{"big", "ABC, 1"}, {"normal", "abc, 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        glTextMgr::SetSize(Cinder::Crc32(c.size));
        glTextMgr::print(100, 100, 1, 1, 1, 1, 2, "abc, 1");
        Frame();
        ASSERT_EQ(glTextMgr::NumDrawn(), 1);
        EXPECT_STREQ(glTextMgr::GetDrawn(0)->text, c.shown);
        glTextMgr::WordWrap("abc", 500);
        EXPECT_STREQ(glTextMgr::GetLine(0), c.shown[0] == 'A' ? "ABC" : "abc");
    }
}

// The file of the font's record is flushed under the manager (a script loaded and unloaded it) and another
// read into the freed memory: capitals stay as the record gave them.
TEST_F(CapsLockText, AFileFlushedUnderTheManagerLeavesItsRecordAsItWas) {
    DescMgr::FlushFile(1);
    const std::string xml =
        "<descriptors>\n<freetype name=\"other\">\n  <font file=\"fonts/none\" bigsize=\"9\" "
        "normalsize=\"9\" smallsize=\"9\" capslock=\"false\"/>\n</freetype>\n</descriptors>\n";
    ASSERT_EQ(DescMgr::AddXML(xml.c_str(), int(xml.size()), 2), 1);
    glTextMgr::SetSize(Cinder::Crc32("big"));
    glTextMgr::print(100, 100, 1, 1, 1, 1, 2, "abc");
    Frame();
    ASSERT_EQ(glTextMgr::NumDrawn(), 1);
    EXPECT_STREQ(glTextMgr::GetDrawn(0)->text, "ABC");
}

TEST_F(TextMgr, ALineIsDrawnInItsColourWithinItsMeasuredWidthAndAlignedToX) {
    char text[] = "HHHH";
    glTextMgr::CacheStringTextureBuffers(text);
    const float width = glTextMgr::CalcWidth(text);
    ASSERT_GT(width, 20.0f);
    const struct {
        glTextBase::AlignFlags_t align;
        float left; // where the measured width starts, relative to x
    } cases[] = {{2 | 8, 0}, {4 | 8, -1}, {1 | 8, -0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        ClearEfb({255, 255, 255, 255});
        GL_PushOrtho();
        glTextMgr::printNow(300, 240, 0, 0, 0, 1, c.align, Cinder::Crc32("normal"), "HHHH");
        GL_PopOrtho();
        int x0, y0, x1, y1;
        ASSERT_TRUE(InkBox(&x0, &y0, &x1, &y1)) << "nothing drawn";
        const float start = 300 + c.left * width;
        EXPECT_GE(x0, int(start) - 1);
        EXPECT_LE(x0, int(start) + 3);
        EXPECT_LE(x1, int(start + width) + 1);
        EXPECT_GE(x1, int(start + width) - 4);
        // the capitals are centred on y (row 240 from the top)
        EXPECT_NEAR((y0 + y1) * 0.5f, 240.0f, 1.5f);
        EXPECT_GT(y1 - y0, 8);
    }
    // a coloured line keeps its colour in the strokes; a channel past 1 is full, not wrapped round
    for (float full : {1.0f, 1.2f}) {
        SCOPED_TRACE(full);
        ClearEfb({255, 255, 255, 255});
        GL_PushOrtho();
        glTextMgr::printNow(300, 240, full, 0, 0, full, 2 | 8, Cinder::Crc32("big"), "H");
        GL_PopOrtho();
        bool red = false;
        for (int x = 300; x < 320 && !red; ++x) {
            const Rgba p = Pixel(u32(x), 240);
            red = p.r > 200 && p.g < 60 && p.b < 60;
        }
        EXPECT_TRUE(red);
    }
}

TEST_F(TextMgr, IconCodesDrawTheButtonFontInsideTheLine) {
    ClearEfb({255, 255, 255, 255});
    GL_PushOrtho();
    glTextMgr::printNow(100, 240, 0, 0, 0, 1, 2 | 8, Cinder::Crc32("normal"), "\x01 press");
    GL_PopOrtho();
    // the button page's blue cell at the start of the line, the letters after it
    bool blue = false;
    for (int x = 100; x < 116 && !blue; ++x)
        for (int y = 225; y < 256 && !blue; ++y) {
            const Rgba p = Pixel(u32(x), u32(y));
            blue = p.b > 180 && p.r < 90;
        }
    EXPECT_TRUE(blue);
    int x0, y0, x1, y1;
    ASSERT_TRUE(InkBox(&x0, &y0, &x1, &y1));
    EXPECT_GT(x1, 130);
}

class BadFontText : public TextTest {
    std::vector<u8> FontFile() override { return std::vector<u8>(4096, 0x5A); }
    bool WaitForFont() override { return false; }
};

TEST_F(BadFontText, AFontFreeTypeRefusesIsReportedByNameAndTheRestStillRuns) {
    ASSERT_TRUE(env->RunUntil([] {
        glTextMgr::Update(1.0f / 60);
        return Reports().find("fonts/dejavu.ttf") != std::string::npos;
    })) << Reports();
    EXPECT_NE(Reports().find("not a font"), std::string::npos) << Reports();
    EXPECT_FALSE(glTextMgr::IsReady());
    ClearEfb({255, 255, 255, 255});
    glTextMgr::print(100, 100, 0, 0, 0, 1, 2, "nothing to see");
    GL_PushOrtho();
    glTextMgr::printWrapNow(100, 300, 20, 200, 0, 0, 0, 1, 2, Cinder::Crc32("normal"), "no font here");
    GL_PopOrtho();
    Frame();
    EXPECT_EQ(glTextMgr::NumDrawn(), 1);
    int x0, y0, x1, y1;
    EXPECT_FALSE(InkBox(&x0, &y0, &x1, &y1));
}

TEST_F(TextMgr, TheManagerMayGoWhileItsFontIsStillBeingRead) {
    // a new manager queues the read; it goes before the read completes
    glTextMgr::Destroy();
    glTextMgr::Create();
    glTextMgr::Destroy();
    for (int i = 0; i < 10; ++i)
        env->Frame();
    // and the next one reads the font again
    glTextMgr::AddFont(mpFont);
    ASSERT_TRUE(env->RunUntil([] {
        glTextMgr::Update(1.0f / 60);
        return glTextMgr::IsReady();
    })) << Reports();
}

// A manager that goes while its font read is in the disc streamer's hands leaves the read to it; when
// the streamer goes too (the game's files torn down and started again) the read never completes, and
// the next manager reads the font all the same.
TEST_F(TextMgr, AFontReadLostWithItsStreamerDoesNotKeepTheNextManagerWithoutText) {
    glTextMgr::Destroy();
    glTextMgr::Create();
    // the disc threads' passes read it; the stream manager's update that would hand it back is not run
    streamHost_RunRequestThread();
    while (streamHost_RunDiscThread())
        streamHost_RunRequestThread();
    glTextMgr::Destroy();
    StopFiles();
    ASSERT_NO_FATAL_FAILURE(StartFiles());
    glTextMgr::AddFont(mpFont);
    ASSERT_TRUE(env->RunUntil([] {
        glTextMgr::Update(1.0f / 60);
        return glTextMgr::IsReady();
    })) << Reports();
}

// Text elements made by the overlay's script creators over the text manager.
class TextElementTest : public TextTest {
  protected:
    void SetUp() override {
        TextTest::SetUp();
        ASSERT_TRUE(DScriptMgr::Create(2048, 512, 2048));
        OverlayDesc_Register();
        EffectDesc_Register();
        Overlay::Create(nullptr);
        ASSERT_NE(Overlay::mpOverlay, nullptr);
    }
    void TearDown() override {
        Overlay::Destroy();
        DScriptMgr::Destroy();
        TextTest::TearDown();
    }

    static VM::VarType Num(float f) {
        VM::VarType v{};
        v.SetNumber(f);
        return v;
    }
    static VM::VarType Key(const char* name) {
        VM::VarType v{};
        v.Set(VM::TYPE_USERDATA, Cinder::Crc32(name).Value());
        return v;
    }
    static VM::VarType Str(const char* s) {
        VM::VarType v{};
        VM::SetString(&v, VM::NewString(s));
        return v;
    }
    static VM::VarType Bool(bool b) {
        VM::VarType v{};
        v.Set(VM::TYPE_BOOLEAN, b ? 1 : 0);
        return v;
    }
    // Calls fn of the table (a method: the table first) with the values; the result.
    static VM::VarType Call(VM::VMObject* self, const VM::VarType* fn, const std::vector<VM::VarType>& args) {
        EXPECT_TRUE(fn && VM::IsFunction(fn));
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, self);
        int n = 1;
        for (const VM::VarType& a : args)
            *VM::GetStack(safe + n++) = a;
        VM::SetNil(safe + n);
        VM::Call(fn->Object(), safe, n, safe + n);
        return *VM::GetStack(safe + n);
    }
    // overlay:addusertext with a black text at the left of the screen's middle, in layer 1.
    static VM::VarType AddText(const char* creator, const char* text, std::vector<VM::VarType> more) {
        const VM::VarType* self = VM::GetVar(Cinder::Crc32("overlay"));
        std::vector<VM::VarType> args = {Num(0.1f), Num(0.5f), Num(1), Str(text), Num(0.8f), Num(24),
                                         Key("align_left_top"), Key("normal"), Num(0), Num(0), Num(0),
                                         Num(1), Bool(true)};
        args.insert(args.end(), more.begin(), more.end());
        return Call(self->Object(), VM::GetVar(Cinder::Crc32((std::string("overlay_") + creator).c_str())), args);
    }
    static VM::VarType Method(TextElement* e, const char* fn, const std::vector<VM::VarType>& args) {
        return Call(e->GetKestrelTable(), VM::GetTableVar(e->GetKestrelClass(), Cinder::Crc32(fn)), args);
    }
    // Draws the element alone on white; whether any ink shows.
    bool Draws(TextElement* e) {
        char text[TextElement::kTextSize + 16];
        std::snprintf(text, sizeof text, "%s 0123456789", e->maText);
        glTextMgr::CacheStringTextureBuffers(text);
        ClearEfb({255, 255, 255, 255});
        GL_PushOrtho();
        e->RenderElement();
        GL_PopOrtho();
        int x0, y0, x1, y1;
        return InkBox(&x0, &y0, &x1, &y1);
    }
    static TextElement* Last(int layer) {
        const Overlay* o = Overlay::mpOverlay;
        return o->manLayerCount[layer] ? static_cast<TextElement*>(o->maLayers[layer][o->manLayerCount[layer] - 1])
                                       : nullptr;
    }
};

TEST_F(TextElementTest, ArgumentsPastFourDrawNothingUntilSetAgain) {
    ASSERT_TRUE(AddText("addusertext", "Score %d", {Key("none"), Num(7)}).type == VM::TYPE_TABLE);
    TextElement* e = Last(1);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->maText, "Score %d");
    EXPECT_EQ(e->mnArgs, 1);
    EXPECT_EQ(e->manArgs[0], 7);
    EXPECT_TRUE(Draws(e));
    Method(e, "setargs", {Num(1), Num(2), Num(3), Num(4), Num(5)});
    EXPECT_EQ(e->mnArgs, 5);
    EXPECT_EQ(e->manArgs[3], 4);
    EXPECT_FALSE(Draws(e)) << "five arguments draw nothing";
    Method(e, "setargs", {Num(42.9f)});
    EXPECT_EQ(e->manArgs[0], 42);
    EXPECT_EQ(e->manArgs[1], 0);
    EXPECT_TRUE(Draws(e));
    // "addtextnew" takes its format arguments from the fourteenth on; "@" texts print numbers
    ASSERT_TRUE(AddText("addtextnew", "@0%03d of %d", {Num(12), Num(30)}).type == VM::TYPE_TABLE);
    EXPECT_STREQ(Last(1)->maText, "012 of %d");
    EXPECT_EQ(Last(1)->mnAnchor, OverlayElement::ANCHOR_NONE);
    EXPECT_EQ(Last(1)->mnArgs, 2);
}

TEST_F(TextElementTest, TemporaryScalesMultiplyRestoreAndShowInTheFontHeight) {
    ASSERT_TRUE(AddText("addusertext", "Hello", {Key("none")}).type == VM::TYPE_TABLE);
    TextElement* e = Last(1);
    ASSERT_NE(e, nullptr);
    const float base = Method(e, "getfontheight", {}).Number();
    EXPECT_GT(base, 0.0f);
    Method(e, "setscale", {Num(1), Num(2)});
    Method(e, "settempscale", {Num(1.5f), Num(1.5f)});
    Method(e, "settempscale", {Num(1.5f), Num(1.5f)});
    EXPECT_FLOAT_EQ(e->mfScaleX, 2.25f) << "twice multiplies twice";
    EXPECT_FLOAT_EQ(Method(e, "getfontheight", {}).Number(), base * 4.5f);
    Method(e, "restore", {});
    EXPECT_FLOAT_EQ(e->mfScaleX, 1.0f);
    EXPECT_FLOAT_EQ(Method(e, "getfontheight", {}).Number(), base * 2.0f) << "back to the last setscale";
    // a bigger scale draws bigger glyphs
    int x0, y0, x1, y1;
    Method(e, "setscale", {Num(1), Num(1)});
    ASSERT_TRUE(Draws(e));
    ASSERT_TRUE(InkBox(&x0, &y0, &x1, &y1));
    const int small = y1 - y0;
    Method(e, "setscale", {Num(2), Num(2)});
    ASSERT_TRUE(Draws(e));
    ASSERT_TRUE(InkBox(&x0, &y0, &x1, &y1));
    EXPECT_GT(y1 - y0, small * 3 / 2);
    float sx, sy;
    glTextMgr::GetScale(sx, sy);
    EXPECT_EQ(sx, 1.0f) << "the manager's scale is given back";
}

TEST_F(TextElementTest, TextsThatAreNoFormatOfTheirArgumentsDrawAsTheyStand) {
    const struct {
        const char* text;
        std::vector<VM::VarType> args;
    } cases[] = {
        {"100%", {Key("none")}},
        {"%s and %n", {Key("none"), Num(1)}},
        {"%d %d %d", {Key("none"), Num(1)}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(AddText("addusertext", c.text, c.args).type == VM::TYPE_TABLE) << c.text;
        EXPECT_FALSE(Last(1)->IsSafeFormat()) << c.text;
        EXPECT_TRUE(Draws(Last(1))) << c.text;
    }
    // a full layer takes no more: the creator gives nil
    while (Overlay::mpOverlay->manLayerCount[2] < Overlay::kLayerSize)
        ASSERT_NE(Overlay::AddElement(new TextElement(0, 0, 2, "x", 10, 10, 0, Cinder::Crc32("normal"), 0, 0, 0, 1,
                                                      1, 0, 0, nullptr)),
                  nullptr);
    std::vector<VM::VarType> args = {Num(0.1f), Num(0.5f), Num(2), Str("more"), Num(0.8f), Num(24),
                                     Key("align_left"), Key("normal"), Num(0), Num(0), Num(0), Num(1), Bool(true)};
    EXPECT_EQ(Call(VM::GetVar(Cinder::Crc32("overlay"))->Object(), VM::GetVar(Cinder::Crc32("overlay_addtextnew")), args)
                  .type,
              VM::TYPE_NIL);
}
} // namespace

// ---- text textures ---------------------------------------------------------------------------------

namespace {

// The composed image of the last text texture (row 0 at the top), width by height bytes.
std::vector<u8> Composed(int slot) {
    const TextTextureSlot* s = glTextMgr::GetTextTexture(slot);
    const u8* area = glTextMgr::mpMgr->mpTextTextureBuffer;
    return std::vector<u8>(area, area + size_t(s->width) * s->height);
}

int FirstInkRow(const std::vector<u8>& image, int width) {
    for (size_t i = 0; i < image.size(); ++i)
        if (image[i]) return int(i / size_t(width));
    return -1;
}

TEST_F(TextMgr, TextTexturesRoundUpToTilesAndGrowForWiderTextAndMoreLines) {
    struct Case {
        int width, height;
        unsigned lineHeight;
        const char* text;
        int wantW, wantH; // 0: larger than the size given, a multiple of the tile
    } cases[] = {
        {100, 30, 16, "Hi", 104, 32},
        {64, 8, 20, "a\\nb", 64, 40},     // two lines of 20 rows
        {16, 8, 16, "Wider", 0, 16},      // one word wider than 16 texels
        {0, 0, 10, "", 0, 0},             // nothing to show: no texture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool made = glTextMgr::CreateTextTexture(2, c.width, c.height, c.lineHeight, 2, 8, c.text, 0);
        const TextTextureSlot* s = glTextMgr::GetTextTexture(2);
        if (c.width == 0) {
            EXPECT_FALSE(made);
            continue;
        }
        ASSERT_TRUE(made) << Reports();
        EXPECT_EQ(s->texture, Cinder::Crc32("text_texture_3").Value());
        if (c.wantW) {
            EXPECT_EQ(s->width, c.wantW);
        } else {
            EXPECT_GT(s->width, c.width);
            EXPECT_EQ(s->width % 8, 0);
        }
        EXPECT_EQ(s->height, c.wantH);
        auto* t = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(s->texture));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, s->width);
        EXPECT_EQ(t->height, s->height);
        EXPECT_EQ(t->format, u32(GX_TF_I8));
        EXPECT_EQ(t->image, s->pixels);
    }
}

// The composition area's 256 KB of core2 are held only by a program that makes text textures.
TEST_F(TextMgr, TheCompositionAreaIsTakenByTheFirstTextTexture) {
    EXPECT_EQ(glTextMgr::mpMgr->mpTextTextureBuffer, nullptr);
    const u32 before = Mem_pCore2Heap->used;
    ASSERT_TRUE(glTextMgr::CreateTextTexture(0, 32, 16, 16, 2, 8, "Hi", 0)) << Reports();
    EXPECT_NE(glTextMgr::mpMgr->mpTextTextureBuffer, nullptr);
    EXPECT_GE(Mem_pCore2Heap->used, before + glTextMgr::kTextTextureArea);
}

TEST_F(TextMgr, TextTextureLinesStartAtTheTopTheBottomOrTheMiddle) {
    ASSERT_TRUE(glTextMgr::CreateTextTexture(0, 64, 64, 20, 2, 8, "Ab\\nCd", 0)) << Reports();
    const std::vector<u8> top = Composed(0);
    ASSERT_EQ(glTextMgr::NumLines(), 2);
    for (const auto& [align, shift] : {std::pair{16, 24}, std::pair{1, 12}, std::pair{99, 0}}) {
        SCOPED_TRACE(align);
        ASSERT_TRUE(glTextMgr::CreateTextTexture(0, 64, 64, 20, 2, align, "Ab\\nCd", 0));
        const std::vector<u8> image = Composed(0);
        ASSERT_EQ(image.size(), top.size());
        // the same picture, moved down by the free rows (64 - 2 * 20 for the bottom, half for the middle)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const u8 want = y - shift >= 0 && y - shift < 64 ? top[size_t(y - shift) * 64 + x] : 0;
                ASSERT_EQ(image[size_t(y) * 64 + x], want) << x << "," << y;
            }
    }
    EXPECT_GE(FirstInkRow(top, 64), 0);
    // right-aligned lines end at the right edge; left-aligned ones start at the left
    ASSERT_TRUE(glTextMgr::CreateTextTexture(0, 64, 64, 20, 4, 8, "Ab\\nCd", 0));
    const std::vector<u8> right = Composed(0);
    bool inkRight = false, inkLeft = false;
    for (int y = 0; y < 64; ++y) {
        inkRight |= right[size_t(y) * 64 + 62] || right[size_t(y) * 64 + 63] || right[size_t(y) * 64 + 61];
        inkLeft |= right[size_t(y) * 64 + 0] || right[size_t(y) * 64 + 1];
    }
    EXPECT_TRUE(inkRight);
    EXPECT_FALSE(inkLeft);
}

TEST_F(TextMgr, AClearedTextTextureFreesItsPixelsOnceTwoUpdatesLater) {
    ASSERT_TRUE(glTextMgr::CreateTextTexture(5, 32, 16, 16, 1, 1, "Go", 0)) << Reports();
    const TextTextureSlot* s = glTextMgr::GetTextTexture(5);
    u8* pixels = s->pixels;
    const u32 name = s->texture;
    glTextMgr::ClearTextTexture(5);
    EXPECT_EQ(s->texture, 0u);
    EXPECT_EQ(s->pixels, nullptr);
    EXPECT_EQ(s->release, pixels);
    glTextMgr::Update(1.0f / 60);
    glTextMgr::ClearTextTexture(5); // again: nothing more to give up
    EXPECT_EQ(s->release, pixels);
    EXPECT_EQ(s->age, 1u);
    glTextMgr::Update(1.0f / 60);
    EXPECT_EQ(s->release, nullptr); // freed once (a second free would be the sanitizer's report)
    // a mesh may still show the texture: its object stays, showing nothing
    auto* t = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(name));
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->image, pixels);
    for (int i = 0; i < 5; ++i)
        glTextMgr::Update(1.0f / 60);
}

TEST_F(TextMgr, KeepReusesTheSlotsPixelsAndANewTextGivesTheOldOnesUpLater) {
    ASSERT_TRUE(glTextMgr::CreateTextTexture(1, 64, 16, 16, 2, 8, "One", 0)) << Reports();
    const TextTextureSlot* s = glTextMgr::GetTextTexture(1);
    u8* first = s->pixels;
    const std::vector<u8> one = Composed(1);
    ASSERT_TRUE(glTextMgr::CreateTextTexture(1, 64, 16, 16, 2, 8, "Two", 1));
    EXPECT_EQ(s->pixels, first);
    EXPECT_EQ(s->release, nullptr);
    EXPECT_NE(Composed(1), one);
    ASSERT_TRUE(glTextMgr::CreateTextTexture(1, 64, 16, 16, 2, 8, "Three", 0));
    EXPECT_NE(s->pixels, first);
    EXPECT_EQ(s->release, first);
    // keep with a larger texture than the pixels hold takes new ones
    u8* second = s->pixels;
    ASSERT_TRUE(glTextMgr::CreateTextTexture(1, 128, 32, 16, 2, 8, "Four", 1));
    EXPECT_NE(s->pixels, second);
    glTextMgr::Update(1.0f / 60);
    glTextMgr::Update(1.0f / 60);
    EXPECT_EQ(s->release, nullptr);
}

TEST_F(TextMgr, TextTexturesOutsideTheSlotsOrTheCompositionAreaAreRefused) {
    struct Case {
        int slot, width, height;
        unsigned lineHeight;
    } cases[] = {{-1, 32, 32, 16}, {16, 32, 32, 16}, {0, 1024, 512, 16}, {0, 8, 8, 100000000}, {0, -8, 8, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_FALSE(glTextMgr::CreateTextTexture(c.slot, c.width, c.height, c.lineHeight, 2, 8, "Text", 0));
        if (const TextTextureSlot* s = glTextMgr::GetTextTexture(c.slot)) {
            EXPECT_EQ(s->pixels, nullptr);
        }
    }
    EXPECT_NE(Reports().find("text texture"), std::string::npos);
}

using TextTextureScript = TextElementTest;

TEST_F(TextTextureScript, TheTextmgrClassFormatsOnlyIntegersAndClearsItsSlots) {
    // the manager came before the script machine: its class joins the machine now, as at start-up
    glTextMgr::InitKestrelClass();
    const VM::VarType* self = VM::GetVar(Cinder::Crc32("textmgr"));
    ASSERT_NE(self, nullptr);
    ASSERT_TRUE(VM::IsTable(self));
    auto fn = [&](const char* name) { return VM::GetTableVar(self->Object(), Cinder::Crc32(name)); };
    // "%d of %d" takes two numbers; "%s" is no integer and stands as it is
    Call(self->Object(), fn("settexttexture"),
         {Num(4), Num(100), Num(30), Num(20), Str("%d of %d %s"), Key("align_center"), Key("align_top"),
          Key("normal"), Num(0), Num(3), Num(7)});
    const TextTextureSlot* s = glTextMgr::GetTextTexture(4);
    ASSERT_NE(s->pixels, nullptr) << Reports();
    EXPECT_EQ(s->width, 104);
    EXPECT_EQ(s->height, 32);
    EXPECT_STREQ(glTextMgr::GetLine(0), "3 of 7 %s");
    // five numbers: the text as it stands
    Call(self->Object(), fn("settexttexture"),
         {Num(4), Num(100), Num(30), Num(20), Str("%d"), Key("align_center"), Key("align_top"), Key("normal"),
          Num(0), Num(1), Num(2), Num(3), Num(4), Num(5)});
    EXPECT_STREQ(glTextMgr::GetLine(0), "%d");
    // a slot that is no number is refused
    Call(self->Object(), fn("settexttexture"),
         {Num(NAN), Num(100), Num(30), Num(20), Str("x"), Key("align_center"), Key("align_top"), Key("normal")});
    Call(self->Object(), fn("cleartexttexture"), {Num(4)});
    EXPECT_EQ(s->pixels, nullptr);
    EXPECT_NE(s->release, nullptr);
}

} // namespace
