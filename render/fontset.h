// Font sets: a bitmap font of one page, listed by the file database under its name key; the text
// drawing asks it for a character's quad and width.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"
#include "render/font_desc.h"

struct FontPage;

struct Fontset {
    u32 nameKey; // Cinder::Crc32 of the name it was made with
    f32 scale;   // 1.05 at creation
    Ptr32<FontPage> page;
};
static_assert(sizeof(Fontset) == 12, "a font set is 12 bytes");

struct CharInfo {
    u32 textureKey;
    f32 cellW;     // the grid width
    f32 advance;   // the glyph's advance times the grid width
    const f32* st; // the glyph's quad: six (s, t) pairs
};

// Null when memory is short or there is no texture.
Fontset* Fontset_New2(const char* name, TexRom* texture, int textureKey, const MyBitmapST* glyphs);
void Fontset_Delete(Fontset* fontset);
FontPage* Fontset_GetPage(Fontset* fontset);
const f32* Fontset_GetChar(Fontset* fontset, int code, CharInfo* out);
f32 Fontset_CharW(Fontset* fontset, int code);
