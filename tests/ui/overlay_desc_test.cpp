// The overlay's descriptor types: defaults, the continue prompt's fix-up, the effect names of the
// "type" row, the arrays, and binary records turned to host order by the rows.
#include <cstring>

#include "tests/ui/overlay_fixture.h"
#include "ui/gamma_ramp_desc.h"

namespace {
// A descriptor type is known by the CRC-32 of its row-group name, so the tests can look types and
// records up without any id table.
constexpr u32 kOverlayType = Cinder::Crc32("overlay");
constexpr u32 kEffectType = Cinder::Crc32("effect");

// The record is named after its type, so one CRC serves as both its id and its type. The result is
// null when no such record is loaded, and callers assert on that before reading a field.
const OverlayDesc* FindOverlay() {
    return static_cast<const OverlayDesc*>(DescMgr::FindID(int(kOverlayType), int(kOverlayType)));
}

// One row is written, for the continue prompt, so every other field checked here has to come from
// the type's defaults and not from the script.
TEST_F(OverlayTest, AnOverlayDescriptorWithoutGroupsHoldsTheDefaults) {
    DescXmlWriter w;
    w.Begin("overlay", "overlay");
    w.Row("continueprompt", {{"alpha", "128"}, {"color", "255 0 0"}});
    w.End();
    LoadDescriptors(w.Finish());
    const OverlayDesc* d = FindOverlay();
    ASSERT_NE(d, nullptr);
    // no "subtitles" group
    EXPECT_FLOAT_EQ(d->subtitleY, 0.24f);
    EXPECT_FLOAT_EQ(d->subtitleX, 0.24f);
    EXPECT_FLOAT_EQ(d->subtitleWidth, 0.5f);
    EXPECT_FLOAT_EQ(d->subtitleSpacing, 0.04f);
    EXPECT_FLOAT_EQ(d->subtitleScale, 1.0f);
    EXPECT_EQ(d->subtitleAlign, Cinder::Crc32("align_center").Value());
    EXPECT_EQ(d->subtitleFontSize, Cinder::Crc32("normal").Value());
    EXPECT_EQ(d->subtitleMovieFontSize, Cinder::Crc32("normal").Value());
    EXPECT_FLOAT_EQ(d->fadeInRate, 2.0f);
    // The rate out is negative because the level falls. At 2 a second a full fade takes half a
    // second either way.
    EXPECT_FLOAT_EQ(d->fadeOutRate, -2.0f);
    EXPECT_FLOAT_EQ(d->camSwitchFadingTime, 0.4f);
    EXPECT_FLOAT_EQ(d->cursorPos[1], -3.395f);
    EXPECT_EQ(d->enableTitleBackground, 1);
    EXPECT_EQ(d->cursorTextureCount, 0);
    // the fix-up makes the continue prompt's colour and alpha fractions
    EXPECT_FLOAT_EQ(d->continueAlpha, 128.0f / 255.0f);
    EXPECT_NEAR(d->continueColor[0], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(d->continueColor[1], 0.0f);
    EXPECT_FLOAT_EQ(d->continueColor[2], 0.0f);
}

TEST_F(OverlayTest, OverlayArraysKeepTheirCountsAndStopAtTheirSize) {
    DescXmlWriter w;
    w.Begin("overlay", "overlay");
    // Six rows go in, and the count must end at kCursorTextures instead of running on with the
    // rows. The textures are numbered, so the entry at index 3 can be told from its neighbours.
    for (int i = 0; i < 6; ++i)
        w.Row("cursortexture",
              {{"texture", "cur" + std::to_string(i)}, {"clickedtexture", "clk" + std::to_string(i)}});
    w.Row("titlecentertexture", {{"name", "centre_us"}});
    w.Row("titlecentertexture", {{"name", "centre_ge"}});
    w.End();
    LoadDescriptors(w.Finish());
    const OverlayDesc* d = FindOverlay();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->cursorTextureCount, OverlayDesc::kCursorTextures);
    EXPECT_EQ(d->cursorTextures[3].clickedTexture, Cinder::Crc32("clk3").Value());
    // Compared exactly, since the default has to be untouched: a row stored past the end of the
    // array would land here.
    EXPECT_EQ(d->camSwitchFadingTime, 0.4f) << "the field after the array is left alone";
    EXPECT_EQ(d->titleCentreCount, 2);
    EXPECT_EQ(d->titleCentre[1], Cinder::Crc32("centre_ge").Value());
    EXPECT_EQ(d->enableTitleBackground, 1);
}

TEST_F(OverlayTest, EffectNamesMapToTheirIdsBothWays) {
    // The last two names must give -1: a name has to match whole and in its own case, so "Mono" is
    // not "mono".
    const struct {
        const char* name;
        int id;
    } cases[] = {{"mono", 1},  {"blur", 2},   {"contrast", 3}, {"depth_blur", 4}, {"gel", 5},
                 {"bloom", 6}, {"strobe", 7}, {"glow", 8},     {"x", -1},         {"Mono", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(EffectNameToID(c.name), c.id) << c.name;
        // -1 stands for no effect at all, so there is no name to turn it back into.
        if (c.id < 0) continue;
        char back[16];
        EffectIDToName(c.id, back, sizeof back);
        EXPECT_STREQ(back, c.name);
    }
    // The buffer starts filled, so the check fails if an unknown id leaves it alone. 9 is the
    // first id past the last known one, 8, and must give an empty string.
    char none[4] = "abc";
    EffectIDToName(9, none, sizeof none);
    EXPECT_STREQ(none, "");

    DescXmlWriter w;
    w.Begin("effect", "lookbloom");
    w.Row("type", {{"type", "bloom"}, {"technique", "3"}});
    w.Row("color", {{"r", "10"}});
    w.End();
    // A name that no effect has still makes a record: the lookup below finds it, with -1 as its
    // type.
    w.Begin("effect", "lookodd");
    w.Row("type", {{"type", "sepia"}});
    w.End();
    LoadDescriptors(w.Finish());
    const auto* bloom = static_cast<const EffectDesc*>(DescMgr::FindName("lookbloom", int(kEffectType)));
    const auto* odd = static_cast<const EffectDesc*>(DescMgr::FindName("lookodd", int(kEffectType)));
    ASSERT_TRUE(bloom && odd);
    EXPECT_EQ(bloom->type, 6);
    EXPECT_EQ(bloom->technique, 3);
    // Unlike the continue prompt's colour, this one is not divided by 255, so 10 is read back as
    // 10.
    EXPECT_FLOAT_EQ(bloom->color[0], 10.0f) << "effect colours stay 0..255";
    EXPECT_EQ(odd->type, -1);
    EXPECT_NE(DescMgr::FindType(int(Cinder::Crc32("gammaramp").Value())), nullptr)
        << "registered after \"effect\"";
}

// A record is filled in as a struct, written out as a binary file and loaded again. The fields
// picked cover floats, hashes, counts and array entries, as each has to be turned by its own row.
TEST_F(OverlayTest, BinaryOverlayRecordsAreTurnedToHostOrderByTheirRows) {
    OverlayDesc in{};
    in.fadeInRate = 3.5f;
    in.subtitleAlign = Cinder::Crc32("align_left").Value();
    in.continueAlpha = 255.0f;
    in.continueColor[2] = 51.0f;
    in.titleCentreCount = 1;
    // No two bytes are alike, so a value left unturned, or turned twice, would read 0x78563412 and
    // show.
    in.titleCentre[0] = 0x12345678;
    in.cursorTextureCount = 2;
    // The second entry is used, not the first, to show that the rows reach past the start of the
    // array.
    in.cursorTextures[1].texture = 0xCAFEF00D;
    in.camSwitchFadingTime = 0.25f;
    const DescMgr::DescType* type = DescMgr::FindType(int(kOverlayType));
    ASSERT_NE(type, nullptr);
    DescBinaryWriter w;
    w.AddRecord(Cinder::Crc32("overlay").Value(), kOverlayType, &in, sizeof in, type->entries,
                type->entryCount);
    const std::vector<u8> image = w.Take();
    ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(image.data()), int(image.size()), 2), 1);
    // The fix-up does arithmetic on the fields, so it has to follow the load that puts their bytes
    // in order. It turns 255 / 255 into the alpha of 1 and 51 / 255 into the blue of 0.2.
    DescMgr::Fixup();
    const OverlayDesc* d = FindOverlay();
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->fadeInRate, 3.5f);
    EXPECT_EQ(d->subtitleAlign, Cinder::Crc32("align_left").Value());
    EXPECT_FLOAT_EQ(d->continueAlpha, 1.0f);
    EXPECT_FLOAT_EQ(d->continueColor[2], 0.2f);
    EXPECT_EQ(d->titleCentre[0], 0x12345678u);
    EXPECT_EQ(d->cursorTextureCount, 2);
    EXPECT_EQ(d->cursorTextures[1].texture, 0xCAFEF00Du);
    EXPECT_FLOAT_EQ(d->camSwitchFadingTime, 0.25f);
}

// The boot file of the overlay's record and effects is flushed under it (a script loaded and unloaded
// it) and another file read into the freed memory: the overlay goes on with its record as it was and its
// effect ramps on to its destination.
TEST_F(OverlayTest, AFileFlushedUnderTheOverlayLeavesItsRecordAndEffectsAsTheyWere) {
    StartWithEffects();
    ASSERT_EQ(O()->mnEffectDescs, 1);
    ASSERT_NE(O()->mpDesc, nullptr);
    DescMgr::FlushFile(1);
    // The second file holds the same kinds of record with other numbers, rates of 7 and a strength
    // of 9, so an overlay reading the reused memory would be seen at once.
    DescXmlWriter w;
    w.Begin("overlay", "other");
    w.Row("fading", {{"inrate", "7"}, {"outrate", "-7"}});
    w.End();
    w.Begin("effect", "glow");
    w.Row("strength", {{"strength", "9"}, {"strengthdest", "9"}});
    w.End();
    const std::string text = w.Finish();
    ASSERT_EQ(DescMgr::AddXML(text.c_str(), int(text.size()), 2), 2);
    // Thirty steps of 0.1 make three seconds, enough for the strength to reach its destination of
    // 3 and stay there.
    for (int i = 0; i < 30; ++i)
        Overlay::Update(0.1f);
    // 2 is the rate of the flushed record; 7 would mean that the overlay had picked up the new
    // file's.
    EXPECT_FLOAT_EQ(O()->mpDesc->fadeInRate, 2.0f);
    ASSERT_NE(O()->mapEffectDescs[0], nullptr);
    EXPECT_EQ(O()->mapEffectDescs[0]->type, 6); // bloom
    EXPECT_FLOAT_EQ(O()->mapEffectDescs[0]->strength, 3.0f);
    Overlay::ClearFrameBufferEffects();
}
} // namespace
