// Host replacement of the console's ROM font: a font header followed by glyph sheets (GX I8
// textures of cells), rasterised at OSInitFont by FreeType from DejaVu Sans Mono. Encoding 0
// (ANSI) covers the characters 0x20..0xFF as Windows-1252; encoding 1 (Shift-JIS) reads one-byte
// ASCII and two-byte Shift-JIS codes, drawing the full-width letters, digits and common
// punctuation with the ASCII glyphs and every other code with the invalid-character glyph.
#pragma once
#include "host/os/types.h"

enum { OS_FONT_ENCODE_ANSI = 0, OS_FONT_ENCODE_SJIS = 1 };

// Buffer sizes the console's font loader needs for each encoding.
constexpr u32 OS_FONT_SIZE_ANSI = 131360;
constexpr u32 OS_FONT_SIZE_SJIS = 1183488;

struct OSFontHeader {
    u16 fontType; // the encoding
    u16 firstChar;
    u16 lastChar;
    u16 invalidChar;
    u16 ascent;
    u16 descent;
    u16 width; // widest advance
    u16 leading;
    u16 cellWidth;
    u16 cellHeight;
    u32 sheetSize;   // bytes of one sheet
    u16 sheetFormat; // GX texture format of the sheets
    u16 sheetColumn; // cells across a sheet
    u16 sheetRow;    // cells down a sheet
    u16 sheetWidth;
    u16 sheetHeight;
    u16 sheetCount;
    u32 glyphCount;
    u32 widthTable; // offset from the header: one advance width per glyph
    u32 sheetImage; // offset from the header of sheet 0 (32-byte aligned)
};

// 1 (Shift-JIS) when the console language is Japanese, else 0.
u16 OSGetFontEncode();
// Builds the font of the current encoding in the buffer (at least the size of the encoding).
// When the font file cannot be read the header is still valid and the sheets are blank; the
// answer is then FALSE. The font file is DejaVu Sans Mono (ZORIX_ROM_FONT names another one).
BOOL OSInitFont(OSFontHeader* font);
// The glyph of the character at string in the font last built: its sheet image, its cell
// position (s, t) in texels and its advance width in pixels. Answers the text after the
// character (one or two bytes).
const char* OSGetFontTexture(const char* string, void** image, s32* s, s32* t, s32* width);
