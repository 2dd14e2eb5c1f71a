// Bitmap fonts: "font" descriptors read from XML and as binary records, their fix-up against
// textures loaded through the database, and the font set's glyphs, advances and code table.
#include <string>

#include "core/files/database.h"
#include "core/endian.h"
#include "core/script/desc_mgr.h"
#include "render/font_desc.h"
#include "render/font_page.h"
#include "render/fontset.h"
#include "tests/render/scene_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

// Builds the dataset the fixture loads. The sizes drive the expected numbers below: "buttons" is
// 256 x 128, so a texel is 4 steps of 1/1024 across and 8 down; "narrow" is 100 x 8, where columns
// don't divide evenly; "square" is 256 x 256.
std::vector<u8> Textures() {
    DatasetWriter w;
    TexRomWriterOptions i8;
    i8.pixelType = 0x10808000;
    w.Part(DATASET_TEXTURE)
        .Add(SceneKey("buttons"), TexRomWriter_Build(TexRomWriter_Solid(256, 128, 9, 9, 9), i8));
    w.Part(DATASET_TEXTURE)
        .Add(SceneKey("narrow"), TexRomWriter_Build(TexRomWriter_Solid(100, 8, 9, 9, 9), i8));
    w.Part(DATASET_TEXTURE)
        .Add(SceneKey("square"), TexRomWriter_Build(TexRomWriter_Solid(256, 256, 9, 9, 9), i8));
    return w.Build();
}

class Fonts : public SceneTest {
  protected:
    // The font type is registered after the descriptor manager is created and before a test parses
    // XML. The textures are loaded here because the fix-up looks them up in the database by key.
    void SetUp() override {
        SceneTest::SetUp();
        DescMgr::Create(0x20000);
        ASSERT_TRUE(MFFontDesc_Register());
        ASSERT_NE(LoadDataset("sets/fonts", Textures()), nullptr);
    }
    // Undoes SetUp in reverse: the descriptor manager goes before the scene base it was created on
    // top of.
    void TearDown() override {
        DescMgr::Destroy();
        SceneTest::TearDown();
    }
    // Parses the XML, then looks the font up by name among descriptors of type "font", so one text
    // may hold several fonts and the name picks one. The result is null if none is found, hence
    // the check after each call. The tests don't free it.
    static MFFontDesc* Load(const std::string& xml, const char* name) {
        DescMgr::AddXML(xml.c_str(), int(xml.size()), 1);
        return static_cast<MFFontDesc*>(DescMgr::FindName(name, int(Cinder::Crc32("font").Value())));
    }
};

TEST_F(Fonts, DescriptorsBecomeFontSets) {
    MFFontDesc* d = Load("<descriptors>\n"
                         "<font name=\"Font_Button\" texture=\"Buttons\">\n"
                         "  <char id=\"65\" st=\"0 9 0 15\"/>\n"
                         "  <comment><char id=\"1\" st=\"1 1 1 1\"/></comment>\n"
                         "  <char id=\"66\" st=\"10 29 16 31\"/>\n"
                         "  <char id=\"65\" st=\"30 39 0 15\"/>\n"
                         "</font>\n"
                         "</descriptors>\n",
                         "font_button");
    ASSERT_NE(d, nullptr);
    // The XML says "Font_Button" and "Buttons"; the stored name is lower case and the key equals
    // that of "buttons".
    EXPECT_STREQ(d->name, "font_button");
    EXPECT_EQ(d->textureKey, SceneKey("buttons"));
    // As parsed: texels, in table order; the element inside another is skipped whole.
    EXPECT_EQ(d->glyphs[1].code, 66u);
    // The four numbers of "st" are left, right, top and bottom, with right and bottom inclusive:
    // "10 29 16 31" is 20 texels wide and 16 high.
    EXPECT_FLOAT_EQ(d->glyphs[1].s1, 29);
    EXPECT_FLOAT_EQ(d->glyphs[1].t0, 16);
    EXPECT_EQ(d->glyphs[3].code, 0u);

    // Turns the boxes from texels into fractions of the texture in place. An inclusive edge gains
    // one texel first: right 9 becomes (9 + 1) * 1024 / 256 = 40 steps.
    MFFontDesc_Fixup(d);
    ASSERT_EQ(d->texture.get(), DB_GetTex(SceneKey("buttons")));
    // 256 texels wide: left 0 and right 9 give 0 and 40 / 1024; rows 0 to 15 of 128 give 0.125.
    EXPECT_FLOAT_EQ(d->glyphs[0].s0, 0);
    EXPECT_FLOAT_EQ(d->glyphs[0].s1, 40 / 1024.0f);
    EXPECT_FLOAT_EQ(d->glyphs[0].t1, 0.125f);
    EXPECT_FLOAT_EQ(d->glyphs[1].s0, 40 / 1024.0f);
    EXPECT_FLOAT_EQ(d->glyphs[1].t0, 128 / 1024.0f);

    Fontset* set = Fontset_New2(d->name, d->texture, int(d->textureKey), d->glyphs);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->nameKey, SceneKey("font_button"));
    EXPECT_FLOAT_EQ(set->scale, 1.05f);
    FontPage* page = Fontset_GetPage(set);
    EXPECT_EQ(FontPage_GridW(page), 1);
    EXPECT_EQ(FontPage_GridH(page), 16);
    // Advances come back in texels: columns 10 to 29 make 20.
    EXPECT_FLOAT_EQ(FontPage_SpaceX(page, 66), 20);
    EXPECT_FLOAT_EQ(Fontset_CharW(set, 66), 20);
    // The later of two entries with one code is used; a code the font lacks is glyph 0.
    CharInfo info;
    // The returned pointer is the page's own quad, not a copy, so it lasts no longer than the set.
    // Its left edge tells the two entries for 65 apart: 30 * 1024 / 256 = 120 for the later one, 0
    // for the first.
    const f32* st = Fontset_GetChar(set, 65, &info);
    EXPECT_EQ(st, FontPage_CharST(page, 65));
    EXPECT_FLOAT_EQ(st[0], 120 / 1024.0f);
    EXPECT_EQ(info.textureKey, SceneKey("buttons"));
    EXPECT_FLOAT_EQ(info.cellW, 1);
    EXPECT_FLOAT_EQ(info.advance, 10);
    EXPECT_EQ(FontPage_CharST(page, 1234), page->quadData[0]);
    EXPECT_FLOAT_EQ(Fontset_CharW(set, 1234), 10); // glyph 0's
    // The quad: (s0, t0), (s0, t1), (s1, t0), (s0, t1), (s1, t1), (s1, t0).
    const f32* q = FontPage_CharST(page, 66);
    // Read in threes, the points form two triangles that share the edge from (s0, t1) to (s1, t0).
    const MyBitmapST& g = d->glyphs[1];
    const f32 want[12] = {g.s0, g.t0, g.s0, g.t1, g.s1, g.t0, g.s0, g.t1, g.s1, g.t1, g.s1, g.t0};
    for (int k = 0; k < 12; ++k)
        EXPECT_FLOAT_EQ(q[k], want[k]) << k;

    // From here the database owns the set under id 10000; set and page must not be used after the
    // flush.
    DB_AddFontset(10000, set);
    EXPECT_EQ(DB_GetFont("font_button"), set);
    DB_Flush(10000); // deletes the set
}

TEST_F(Fonts, EdgesRoundDownToSteps) {
    // The fraction of a texel is dropped before scaling: 33.9 counts as column 33. Scaled as it
    // stands it would give 347 steps, not 337. The bottom edge is exact: (3 + 1) * 1024 / 8 = 512.
    MFFontDesc* d = Load("<font name=\"narrow\" texture=\"narrow\">\n"
                         "  <char id=\"1\" st=\"33.9 66 0 3\"/>\n"
                         "</font>\n",
                         "narrow");
    ASSERT_NE(d, nullptr);
    MFFontDesc_Fixup(d);
    // 1024 x 33 / 100 = 337.92, rounded down; (66 + 1) / 100 = 686.08 / 1024.
    EXPECT_FLOAT_EQ(d->glyphs[0].s0, 337 / 1024.0f);
    EXPECT_FLOAT_EQ(d->glyphs[0].s1, 686 / 1024.0f);
    EXPECT_FLOAT_EQ(d->glyphs[0].t1, 512 / 1024.0f);
}

TEST_F(Fonts, ASixteenTexelBoxOfASquarePageIsASixteenthOfIt) {
    MFFontDesc* d =
        Load("<font name=\"square\" texture=\"square\"><char id=\"1\" st=\"0 15 0 15\"/></font>\n", "square");
    ASSERT_NE(d, nullptr);
    MFFontDesc_Fixup(d);
    EXPECT_FLOAT_EQ(d->glyphs[0].s0, 0);
    EXPECT_FLOAT_EQ(d->glyphs[0].t0, 0);
    // (15 + 1) * 1024 / 256 = 64 steps, and 64 / 1024 = 0.0625. With both sides 256 texels, the
    // two axes must agree.
    EXPECT_FLOAT_EQ(d->glyphs[0].s1, 0.0625f);
    EXPECT_FLOAT_EQ(d->glyphs[0].t1, 0.0625f);
}

TEST_F(Fonts, BoxesOffTheTextureAreReportedAndLeftEmpty) {
    // "narrow" is 100 x 8 texels
    MFFontDesc* d = Load("<font name=\"offpage\" texture=\"narrow\">\n"
                         "  <char id=\"1\" st=\"0 9 0 7\"/>\n"
                         "  <char id=\"2\" st=\"90 100 0 7\"/>\n"
                         "  <char id=\"3\" st=\"0 9 0 4000\"/>\n"
                         "  <char id=\"4\" st=\"-5 9 0 7\"/>\n"
                         "  <char id=\"5\" st=\"9 0 0 7\"/>\n"
                         "  <char id=\"6\" st=\"nan 9 0 7\"/>\n"
                         "</font>\n",
                         "offpage");
    ASSERT_NE(d, nullptr);
    MFFontDesc_Fixup(d);
    EXPECT_NE(Reports().find("font \"offpage\""), std::string::npos) << Reports();
    EXPECT_NE(Reports().find("outside its 100 x 8 texture"), std::string::npos) << Reports();
    // The integer division comes first, as in the fix-up: 10240 / 100 = 102 steps, not 102.4.
    EXPECT_FLOAT_EQ(d->glyphs[0].s1, 10 * 1024 / 100 / 1024.0f); // on the page: kept
    for (int i = 1; i < 6; ++i) {
        SCOPED_TRACE(i);
        // A refused glyph keeps its code and its place in the table; just its box is zeroed, so it
        // has no width.
        EXPECT_EQ(d->glyphs[i].code, u32(i + 1));
        EXPECT_FLOAT_EQ(d->glyphs[i].s0, 0);
        EXPECT_FLOAT_EQ(d->glyphs[i].s1, 0);
        EXPECT_FLOAT_EQ(d->glyphs[i].t1, 0);
    }
}

TEST_F(Fonts, TooManyRowsAndMissingTextures) {
    std::string xml = "<font name=\"many\" texture=\"nothing\">\n";
    // Ids equal their row, so glyph 319 shows that the last slot holds row 319 and that rows 320
    // to 329 were dropped rather than written over earlier ones. The font after it must still be
    // read.
    for (int i = 0; i < 330; ++i)
        xml += "<char id=\"" + std::to_string(i) + "\" st=\"0 0 0 0\"/>\n";
    xml += "</font>\n<font name=\"after\" texture=\"buttons\"></font>\n";
    MFFontDesc* d = Load(xml, "many");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->glyphs[319].code, 319u);
    EXPECT_NE(Reports().find("more than 320 glyphs"), std::string::npos) << Reports();
    EXPECT_NE(DescMgr::FindName("after", int(Cinder::Crc32("font").Value())), nullptr) << Reports();
    // Without its texture the boxes stay, and no font set can be made.
    d->glyphs[0].s1 = 12;
    // The 12 set above is non-zero, so a box left alone can be told from one that was emptied.
    MFFontDesc_Fixup(d);
    EXPECT_EQ(d->texture.get(), nullptr);
    EXPECT_FLOAT_EQ(d->glyphs[0].s1, 12);
    EXPECT_NE(Reports().find("not loaded"), std::string::npos);
    EXPECT_EQ(Fontset_New2("many", nullptr, 0, d->glyphs), nullptr);
}

TEST(FontDesc, BinaryRecordsTurnToHostOrder) {
    // Static storage starts zeroed and keeps the record, with its 320 glyphs, off the stack.
    static MFFontDesc d{};
    std::strcpy(d.name, "bin");
    WriteBE32(&d.textureKey, 0x11223344);
    WriteBE32(&d.glyphs[5].code, 66);
    WriteBEF32(&d.glyphs[5].t1, 0.5f);
    // Numbers are swapped field by field, including those of a glyph in mid-table; the name is
    // bytes and must come through unchanged.
    MFFontDesc_FlipEndian(&d);
    EXPECT_STREQ(d.name, "bin");
    EXPECT_EQ(d.textureKey, 0x11223344u);
    EXPECT_EQ(d.glyphs[5].code, 66u);
    EXPECT_FLOAT_EQ(d.glyphs[5].t1, 0.5f);

    // A name that fills its whole field is cut to the 255 characters the XML reader keeps.
    std::memset(d.name, 'n', sizeof d.name);
    // This second flip runs over numbers already in host order, so just the name is meaningful
    // afterwards. The memset left no terminator; the flip must put one in the last byte, and
    // strnlen keeps the check inside the field if it doesn't.
    MFFontDesc_FlipEndian(&d);
    EXPECT_EQ(strnlen(d.name, sizeof d.name), sizeof d.name - 1);
}

} // namespace
