// A font page: the glyph table of a bitmap font turned into ready texture-coordinate quads, advance
// widths in texels and a table from character code to glyph.
#pragma once
#include "host/os/types.h"
#include "render/font_desc.h"

struct HashTab;

enum : u32 { FONTPAGE_OWNS_ADVANCES = 1 };

struct FontPage {
    u32 flags;
    u32 id;
    u32 textureKey;
    TexRom* texture;
    f32* advances;  // kFontGlyphs, in texels
    s32 gridW;      // always 1
    s32 gridH;      // the line height in texels
    f32* quads;     // kFontGlyphs quads of six (s, t) pairs
    HashTab* codes; // character code -> glyph index
    const MyBitmapST* glyphs;
    f32 quadData[kFontGlyphs][12];
};

// Null when memory is short or there is no texture. The glyph table (320 entries) stays the
// caller's.
FontPage* FontPage_New2(unsigned int id, TexRom* texture, unsigned int textureKey, const MyBitmapST* glyphs);
void FontPage_Delete(FontPage* page);
// The glyph of a code the font does not have is glyph 0.
const f32* FontPage_CharST(FontPage* page, unsigned long code);
f32 FontPage_SpaceX(FontPage* page, unsigned long code);
s32 FontPage_GridW(FontPage* page);
s32 FontPage_GridH(FontPage* page);
