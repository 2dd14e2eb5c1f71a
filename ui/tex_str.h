// Texture-font strings: a positioned, coloured, aligned byte string drawn in one pass, ordinary
// characters from the text manager's glyph cache and the icon codes (1 to 4, 16 to 29) from the
// current texture font. A backslash escapes the next byte ("\n" new line, "\t" tab).
#pragma once
#include "host/os/types.h"

struct Fontset;
struct HashTab;

enum : u32 {
    TEXSTR_LEFT = 1,
    TEXSTR_RIGHT = 2, // low 4 bits: otherwise centred
    TEXSTR_TOP = 0x10,
    TEXSTR_BOTTOM = 0x20, // bits 4 to 7: otherwise middle
};

struct TexStr {
    u32 flags;
    f32 x, y, z;
    f32 scaleX, scaleY;
    u32 colour; // red in the low byte, alpha in the high byte
    const char* text;
    f32 width, height;
};

// Null when memory is short. The font is not kept: drawing uses the text manager's current font.
TexStr* TexStr_New(Fontset* font, const char* text, float x, float y, float z);
void TexStr_Delete(TexStr* s);
// Measures the text with the glyphs of the current pixel size into width and height.
void TexStr_CalcSize(TexStr* s, int lineHeight, int unused, const HashTab& cache);
// Draws the text; its glyphs must be cached and a 2D projection set.
void TexStr_Render(TexStr* s, HashTab* cache, int unused);
