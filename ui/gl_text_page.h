// Glyph pages: the screen glyphs of one pixel size gathered on one 8-bit intensity texture, a cell
// for each byte value, so that a string's glyphs draw as one primitive from one texture. A cell
// holds the glyph's whole texture image inside a border of one texel that repeats the image's
// edges, so that filtering samples what the glyph's own clamped texture shows, whatever lies in the
// next cell. A cell is filled when its glyph is first made and then kept: the same byte at the same
// size with the same face is the same image.
#pragma once
#include "host/os/types.h"

struct GlyphPage {
    u8 pixelW, pixelH;    // the size it holds
    u16 imageW, imageH;   // a glyph's texture image
    u16 cellW, cellH;     // the image and its border
    u16 columns;          // cells along a row
    u16 width, height;    // the page in texels (powers of two)
    u32 texture;          // the page's texture name
    u8* pixels;           // tiled 8-bit intensity
    u32 filled[256 / 32]; // cells holding their glyph
    bool Has(u8 c) const { return filled[c >> 5] >> (c & 31) & 1; }
};

// The largest glyph image a page takes; larger sizes draw each glyph from its own texture.
constexpr u32 kGlyphPageMaxImage = 32;
// Pixel sizes that may have a page at once.
constexpr int kGlyphPages = 4;

// Puts byte c's glyph image (imageW by imageH, tiled as the glyph's own texture) of the pixel size w
// by h into its cell, making the size's page first. False, and nothing changes, when the size can
// have no page (image too large, every page taken, no memory) or pages are off.
bool GlyphPage_Add(u8 w, u8 h, u8 c, const u8* image, u32 imageW, u32 imageH);
// The page of the pixel size, or null.
const GlyphPage* GlyphPage_Find(u8 w, u8 h);
// Binds the page's texture (defining it again when the texture manager no longer shows its pixels)
// with linear filtering and clamped coordinates.
void GlyphPage_Bind(const GlyphPage* page);
// The page coordinate of a coordinate s (0 to 1 across the glyph's own texture) of byte c's glyph,
// and the same for t.
f32 GlyphPage_S(const GlyphPage* page, u8 c, f32 s);
f32 GlyphPage_T(const GlyphPage* page, u8 c, f32 t);
// Frees every page and its texture (the face or the manager goes).
void GlyphPage_FreeAll();
// Pages off: every glyph draws from its own texture, as without pages (for comparing pictures).
void GlyphPage_SetEnabled(bool on);
