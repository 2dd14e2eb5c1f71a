// The overlay's descriptor types: "overlay" (the layout of the interaction text, subtitles, icons,
// prompts, title and game-over textures and cursors), "effect" (one frame-buffer effect each) and
// "gammaramp" (ui/gamma_ramp_desc.h).
#pragma once
#include "host/os/types.h"

struct OverlayDesc {
    struct CursorTexture {
        u32 texture, clickedTexture;
    };
    static constexpr int kCursorTextures = 4;
    static constexpr int kTitleCentreTextures = 11;

    f32 fadeInRate, fadeOutRate, fadeFullTime; // "fading"
    f32 interactX, interactY, interactSize;    // "interacttext"
    u32 interactTex, interactPoiTex;
    f32 interactWidth, interactHeight;
    f32 subtitleY, subtitleX, subtitleWidth; // "subtitles"
    u32 subtitleAlign;
    f32 subtitleSpacing, subtitleScale;
    u32 subtitleFontSize, subtitleMovieFontSize;
    f32 loadIconX, loadIconY, loadIconWidth, loadIconHeight; // "loadicon"
    u32 loadIconTexture, loadIconHighlight;
    f32 loadIconRotationRate;
    u32 pauseMenuCsText;                // "pausemenu"
    f32 promptStayTime, promptFadeTime; // "startmissionprompticon"
    f32 promptX, promptY, promptWidth, promptHeight;
    u32 promptTexture;
    f32 continueX, continueY, continueWidth, continueHeight; // "continueprompt"
    u32 continueTexturePs2, continueTextureWii, continueText, continueFont;
    f32 continueColor[3], continueAlpha, continueStayTime, continueFadeTime;
    u32 titleTop, titleBottom; // "titletextures"
    s32 titleCentreCount;      // "titlecentertexture": how many were read
    u32 titleCentre[kTitleCentreTextures];
    s32 enableTitleBackground, enableTitleCentre;
    u32 gameOverTop, gameOverBottom; // "gameovertextures"
    f32 centreScaleWidth, centreScaleHeight, centreYOffset;
    u32 cursorMesh; // "3dcursor"
    f32 cursorPos[3], cursorWidth, cursorHeight, cursorAngle[3];
    f32 cursorSize, cursorXOffset, cursorYOffset, safeFrameX, safeFrameY; // "cursor"
    s32 cursorTextureCount; // "cursortexture": how many were read
    CursorTexture cursorTextures[kCursorTextures];
    f32 camSwitchFadingTime; // "fading"
};
static_assert(sizeof(OverlayDesc) == 368, "an overlay descriptor is 368 bytes");

struct EffectDesc {
    s32 type; // effect id 1 to 8, -1 for a name not known
    s32 technique;
    f32 strength, strengthDelta, strengthDest;
    f32 color[3];
    f32 fadeColor[3];
};
static_assert(sizeof(EffectDesc) == 44, "an effect descriptor is 44 bytes");

// Registers "overlay" (fix-up OverlayDesc_Fixup).
void OverlayDesc_Register();
// Registers "effect", then "gammaramp".
void EffectDesc_Register();
// The continue prompt's colour and alpha, given 0 to 255, become fractions.
void OverlayDesc_Fixup(void* record);

// Effect ids: "mono" 1, "blur" 2, "contrast" 3, "depth_blur" 4, "gel" 5, "bloom" 6, "strobe" 7,
// "glow" 8; -1 for any other name.
int EffectNameToID(const char* name);
// The name of an id (the empty text for one not in the list); out holds outSize bytes.
void EffectIDToName(int id, char* out, int outSize);
