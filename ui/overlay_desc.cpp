/*
 * Row tables tell the descriptor manager where each named value of an "overlay" or "effect" record
 * goes in its struct, with a default, limits and a step. Small constexpr builders make the rows,
 * and the two register functions hand table, row count and struct size to DescMgr::RegisterType.
 * Offsets come from offsetof, so rows need not follow the order of the struct's fields. An overlay
 * record also gets a fix-up that scales the continue prompt's colour, while an effect's type goes
 * through the name and id converters.
 */
#include "ui/overlay_desc.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "ui/gamma_ramp_desc.h"

namespace {
using Desc::Ranged;
// The step passed by each caller is a five-hundredth of hi minus lo: 0 to 100 goes with 0.2, -180
// to 180 with 0.72. Keep that ratio when a range changes.
constexpr DescriptorEntry F(const char* name, s32 offset, f32 def, f32 lo, f32 hi, f32 step) {
    return Ranged(Desc::Float(DESC_FLOAT, name, offset, def), lo, hi, step);
}
// A fraction of the screen.
constexpr DescriptorEntry Frac(const char* name, s32 offset, f32 def = 0) {
    return F(name, offset, def, 0, 1, 0.002f);
}
// The hash passes through s32 because Desc::Int takes a signed default; the bits stay the same, so
// a hash with its top bit set still matches in the u32 field.
constexpr DescriptorEntry Key(const char* name, s32 offset, u32 def = 0) {
    return Desc::Int(DESC_KEY, name, offset, s32(def));
}
// The fields described this way are s32, not bool, to fit an integer row.
constexpr DescriptorEntry Flag(const char* name, s32 offset, s32 def) {
    return Ranged(Desc::Int(DESC_BOOL, name, offset, def), 0, 0, 1);
}
// One row covers three floats in a row from offset, so the field must be an f32[3] such as
// continueColor.
constexpr DescriptorEntry Colour(const char* name, s32 offset, f32 r, f32 g, f32 b) {
    return Ranged(Desc::Vector(name, offset, r, g, b), 0, 255, 0.51f);
}

// Measures from the start of OverlayDesc here; it is undefined after the table and defined again
// for EffectDesc.
#define AT(field) s32(offsetof(OverlayDesc, field))
// Names such as "x" and "width" recur, so a row belongs to the Desc::Group above it and must not
// drift into another. Rows after a Desc::Array describe one element, with offsets from that
// element's start: "clickedtexture" of cursor texture 2 lies 2 * 8 + 4 = 20 bytes into
// cursorTextures. The "name" row has offset 0 because a title centre element is a bare u32.
const DescriptorEntry aOverlayRows[] = {
    Desc::Group("fading"),
    F("inrate", AT(fadeInRate), 2, 0, 100, 0.2f),
    F("outrate", AT(fadeOutRate), -2, -100, 0, 0.2f),
    F("fulltime", AT(fadeFullTime), 0.5f, 0, 100, 0.2f),
    F("camswtichfadingtime", AT(camSwitchFadingTime), 0.4f, 1, 0, -0.002f),
    Desc::Group("interacttext"),
    Frac("x", AT(interactX)),
    Frac("y", AT(interactY)),
    F("size", AT(interactSize), 1, 0, 10, 0.02f),
    Key("tex", AT(interactTex)),
    Frac("width", AT(interactWidth), 0.2f),
    Frac("height", AT(interactHeight), 0.1f),
    Key("poitex", AT(interactPoiTex)),
    Desc::Group("subtitles"),
    Frac("y", AT(subtitleY), 0.24f),
    Frac("x", AT(subtitleX), 0.24f),
    Frac("width", AT(subtitleWidth), 0.5f),
    Key("align", AT(subtitleAlign), Cinder::Crc32("align_center")),
    Frac("spacing", AT(subtitleSpacing), 0.04f),
    Frac("scale", AT(subtitleScale), 1),
    Key("fontsize", AT(subtitleFontSize), Cinder::Crc32("normal")),
    Key("moviefontsize", AT(subtitleMovieFontSize), Cinder::Crc32("normal")),
    Desc::Group("loadicon"),
    Frac("x", AT(loadIconX)),
    Frac("y", AT(loadIconY)),
    Frac("width", AT(loadIconWidth)),
    Frac("height", AT(loadIconHeight)),
    Key("texture", AT(loadIconTexture)),
    Key("highlight", AT(loadIconHighlight)),
    F("rotationrate", AT(loadIconRotationRate), 20, 0, 360, 0.72f),
    Desc::Group("pausemenu"),
    Key("cstext", AT(pauseMenuCsText)),
    Desc::Group("startmissionprompticon"),
    F("staytime", AT(promptStayTime), 0, 0, 100, 0.2f),
    F("fadetime", AT(promptFadeTime), 0, 0, 100, 0.2f),
    Frac("x", AT(promptX)),
    Frac("y", AT(promptY)),
    Frac("width", AT(promptWidth)),
    Frac("height", AT(promptHeight)),
    Key("texture", AT(promptTexture)),
    Desc::Group("continueprompt"),
    Frac("x", AT(continueX)),
    Frac("y", AT(continueY)),
    Frac("width", AT(continueWidth)),
    Frac("height", AT(continueHeight)),
    Key("texture_wii", AT(continueTextureWii)),
    Key("texture_ps2", AT(continueTexturePs2)),
    Key("text", AT(continueText)),
    Key("font", AT(continueFont)),
    Colour("color", AT(continueColor), 255, 255, 255),
    F("alpha", AT(continueAlpha), 255, 0, 255, 0.51f),
    F("staytime", AT(continueStayTime), 0, 0, 100, 0.2f),
    F("fadetime", AT(continueFadeTime), 0, 0, 100, 0.2f),
    Desc::Group("titletextures"),
    Key("top", AT(titleTop)),
    Key("bottom", AT(titleBottom)),
    Flag("enabletitlebackground", AT(enableTitleBackground), 1),
    Flag("enabletitlecenter", AT(enableTitleCentre), 1),
    Frac("centerscalewidth", AT(centreScaleWidth), 1),
    Frac("centerscaleheight", AT(centreScaleHeight), 1),
    F("centeryoffset", AT(centreYOffset), 0, -1, 1, 0.004f),
    Desc::Group("gameovertextures"),
    Key("top", AT(gameOverTop)),
    Key("bottom", AT(gameOverBottom)),
    Desc::Group("3dcursor"),
    Key("mesh", AT(cursorMesh)),
    F("xpos", AT(cursorPos[0]), -1.95f, -20, 20, 0.08f),
    F("ypos", AT(cursorPos[1]), -3.395f, -20, 20, 0.08f),
    F("zpos", AT(cursorPos[2]), -5, -20, 20, 0.08f),
    F("width", AT(cursorWidth), 4.8f, 0, 40, 0.08f),
    F("height", AT(cursorHeight), 3.62f, 0, 40, 0.08f),
    F("xangle", AT(cursorAngle[0]), 0, -180, 180, 0.72f),
    F("yangle", AT(cursorAngle[1]), 0, -180, 180, 0.72f),
    F("zangle", AT(cursorAngle[2]), 0, -180, 180, 0.72f),
    Desc::Group("cursor"),
    Frac("size", AT(cursorSize), 0.05f),
    F("xoffset", AT(cursorXOffset), 0, -50, 50, 0.2f),
    F("yoffset", AT(cursorYOffset), 0, -50, 50, 0.2f),
    Frac("safeframex", AT(safeFrameX), 0.1f),
    Frac("safeframey", AT(safeFrameY), 0.1f),
    Desc::Array("cursortexture", AT(cursorTextures), OverlayDesc::kCursorTextures,
                s32(sizeof(OverlayDesc::CursorTexture)), AT(cursorTextureCount)),
    Key("texture", s32(offsetof(OverlayDesc::CursorTexture, texture))),
    Key("clickedtexture", s32(offsetof(OverlayDesc::CursorTexture, clickedTexture))),
    Desc::Array("titlecentertexture", AT(titleCentre), OverlayDesc::kTitleCentreTextures, 4,
                AT(titleCentreCount)),
    Key("name", 0),
};
#undef AT
// Group and array headers count as rows too, so adding any entry means changing this number.
static_assert(sizeof aOverlayRows / sizeof aOverlayRows[0] == 85, "the overlay descriptor has 85 rows");

#define AT(field) s32(offsetof(EffectDesc, field))
// "type" is written as text and stored as an id, so a misspelt name ends up as -1. The colours are
// three separate rows each and stay at 0 to 255, unlike the overlay's continue colour.
const DescriptorEntry aEffectRows[] = {
    Desc::Group("type"),
    Desc::Parsed("type", AT(type), EffectNameToID, 0, EffectIDToName),
    Ranged(Desc::Int(DESC_INT, "technique", AT(technique), 0), 0, 5, 1),
    Desc::Group("strength"),
    F("strength", AT(strength), 0, 0, 20, 0.04f),
    F("strengthdest", AT(strengthDest), 0, 0, 20, 0.04f),
    F("strengthdelta", AT(strengthDelta), 0, 0, 0, 0),
    Desc::Group("color"),
    F("r", AT(color[0]), 0, 0, 255, 0.51f),
    F("g", AT(color[1]), 0, 0, 255, 0.51f),
    F("b", AT(color[2]), 0, 0, 255, 0.51f),
    Desc::Group("fadecolor"),
    F("r", AT(fadeColor[0]), 0, 0, 255, 0.51f),
    F("g", AT(fadeColor[1]), 0, 0, 255, 0.51f),
    F("b", AT(fadeColor[2]), 0, 0, 255, 0.51f),
};
#undef AT
static_assert(sizeof aEffectRows / sizeof aEffectRows[0] == 15, "the effect descriptor has 15 rows");

// The position in this list fixes the id (index + 1), so a new name goes at the end; one put in
// the middle would renumber those after it.
const char* const apzEffectNameList[] = {"mono", "blur",  "contrast", "depth_blur",
                                         "gel",  "bloom", "strobe",   "glow"};
constexpr int kEffectNames = int(sizeof apzEffectNameList / sizeof apzEffectNameList[0]);
} // namespace

// The match is exact, including case: "contrast" at index 2 gives 3, "Contrast" gives -1. A null
// name skips the loop and gives -1 as well; 0 is never returned.
int EffectNameToID(const char* name) {
    for (int i = 0; name && i < kEffectNames; ++i)
        if (std::strcmp(name, apzEffectNameList[i]) == 0) return i + 1;
    return -1;
}

void EffectIDToName(int id, char* out, int outSize) {
    if (!out || outSize <= 0) return;
    // The range test comes before the lookup, so -1 and 0 give empty text instead of reading
    // outside the list. A short buffer cuts the name but still ends it: outSize 5 turns "contrast"
    // into "cont".
    std::snprintf(out, size_t(outSize), "%s", id >= 1 && id <= kEffectNames ? apzEffectNameList[id - 1] : "");
}

// Must run just once on a freshly filled record, since it scales in place: alpha 255 becomes 1,
// and a second pass would make it about 0.004. The record has to be an OverlayDesc and not null.
void OverlayDesc_Fixup(void* record) {
    auto* d = static_cast<OverlayDesc*>(record);
    for (f32& c : d->continueColor)
        c *= 0.003921569f;
    d->continueAlpha /= 255.0f;
}

// The type's key is the hash of the same text given as its name, so both must change together. The
// row count comes from the table itself.
void OverlayDesc_Register() {
    DescMgr::RegisterType(int(Cinder::Crc32("overlay").Value()), "overlay", nullptr, OverlayDesc_Fixup,
                          int(sizeof(OverlayDesc)), aOverlayRows,
                          int(sizeof aOverlayRows / sizeof aOverlayRows[0]), nullptr);
}

// No fix-up is passed, so whoever reads an EffectDesc gets its colours as they were written.
void EffectDesc_Register() {
    DescMgr::RegisterType(int(Cinder::Crc32("effect").Value()), "effect", nullptr, nullptr,
                          int(sizeof(EffectDesc)), aEffectRows,
                          int(sizeof aEffectRows / sizeof aEffectRows[0]), nullptr);
    GammaRampDesc_Register();
}
