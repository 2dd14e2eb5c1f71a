/*
 * Builds a bitmap font in a buffer the caller provides and looks characters up in it. OSInitFont
 * fills the header, has Rasterise draw the glyphs through FreeType into one tiled sheet, and
 * remembers the buffer in sFont. OSGetFontTexture then turns the character at a text pointer into
 * a cell position and a width read from that buffer. OSInitFont therefore has to come first, and
 * the buffer must stay alive while lookups go on.
 */
#include "host/os/os_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>

#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "host/sc/sc.h"

namespace {
constexpr const char* kDefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr u16 kFirst = 0x20, kLast = 0xFF, kInvalid = '?';
constexpr u32 kGlyphs = kLast - kFirst + 1;
constexpr u16 kCellW = 16, kCellH = 24, kAscent = 19, kDescent = 5, kLeading = 24;
constexpr u16 kColumns = 16, kRows = (kGlyphs + kColumns - 1) / kColumns;
constexpr u32 kPixelSize = 20;
constexpr u32 kSheetW = kColumns * kCellW, kSheetH = kRows * kCellH;
// The 48-byte header is followed by 224 widths, which end at 272; the sheet starts at the next
// multiple of 32, 288. With 16 by 14 cells it is 256 x 336 texels of one byte, so the font takes
// 86304 bytes.
constexpr u32 kWidthTable = (sizeof(OSFontHeader) + 3) & ~3u;
constexpr u32 kSheetImage = (kWidthTable + kGlyphs + 31) & ~31u;
static_assert(kSheetImage + kSheetW * kSheetH <= OS_FONT_SIZE_ANSI, "the ROM font fits the console's buffer");

// Windows-1252 at 0x80..0x9F (0: no character).
constexpr u16 kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

OSFontHeader* sFont = nullptr;

// Answers 0 for codes without a character: controls, 0x7F and the gaps in the table. 0x93 becomes
// 0x201C through the table, while 0xE9 passes unchanged because Windows-1252 agrees with Unicode
// from 0xA0 up.
u32 UnicodeOf(u32 code) {
    if (code < 0x20 || code == 0x7F) return 0;
    if (code >= 0x80 && code < 0xA0) return kCp1252High[code - 0x80];
    return code;
}

u8* Sheet(OSFontHeader* f) {
    return reinterpret_cast<u8*>(f) + f->sheetImage;
}
u8* Widths(OSFontHeader* f) {
    return reinterpret_cast<u8*>(f) + f->widthTable;
}

// Texel (x, y) of an I8 image of width w in GX's 8x4 tiles.
u8& TexelI8(u8* image, u32 w, u32 x, u32 y) {
    // A tile is 32 bytes, four rows of eight texels. With w = 256, texel (17, 5) lies in tile 1 *
    // 32 + 2 = 34, at byte 34 * 32 + 1 * 8 + 1 = 1097.
    return image[((y / 4) * (w / 8) + x / 8) * 32 + (y % 4) * 8 + x % 8];
}

// Rasterises every glyph into its cell; answers false when the font file is unusable.
bool Rasterise(OSFontHeader* f) {
    const char* path = std::getenv("ZORIX_ROM_FONT");
    if (!path || !*path) path = kDefaultFontFile;
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return false;
    FT_Face face;
    if (FT_New_Face(lib, path, 0, &face)) {
        OSReport("OSInitFont: cannot read the font file \"%s\"; the ROM font stays blank\n", path);
        FT_Done_FreeType(lib);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, kPixelSize);
    u8* sheet = Sheet(f);
    u8* widths = Widths(f);
    u32 spaceAdvance = kCellW * 3 / 4;
    for (u32 g = 0; g < kGlyphs; ++g) {
        u32 uc = UnicodeOf(kFirst + g);
        // A skipped glyph keeps width 0 and a blank cell; the loop after this one gives it the
        // advance of the space.
        if (!uc || FT_Load_Char(face, uc, FT_LOAD_RENDER)) continue;
        const FT_GlyphSlot slot = face->glyph;
        // FreeType gives the advance in 1/64 pixel. Adding 32 rounds to the nearest pixel: 744
        // (11.625 pixels) becomes 12.
        u32 advance = (u32)((slot->advance.x + 32) >> 6);
        if (uc == ' ') spaceAdvance = advance;
        widths[g] = (u8)(advance < kCellW ? advance : kCellW);
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
        u32 cx = (g % kColumns) * kCellW, cy = (g / kColumns) * kCellH;
        for (u32 r = 0; r < bm.rows; ++r) {
            // The baseline lies 19 rows down the cell, so a bitmap whose top is 15 above it starts
            // at row 4. Texels outside the cell are dropped, as they would land in a neighbouring
            // glyph.
            s32 y = kAscent - slot->bitmap_top + (s32)r;
            if (y < 0 || y >= kCellH) continue;
            for (u32 c = 0; c < bm.width; ++c) {
                s32 x = slot->bitmap_left + (s32)c;
                if (x < 0 || x >= kCellW) continue;
                TexelI8(sheet, kSheetW, cx + (u32)x, cy + (u32)y) = bm.buffer[r * bm.pitch + c];
            }
        }
    }
    for (u32 g = 0; g < kGlyphs; ++g)
        if (!widths[g]) widths[g] = (u8)spaceAdvance;
    f->width = (u16)spaceAdvance;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}

// The glyph code a Shift-JIS two-byte character is drawn with.
u16 SjisGlyph(u32 code) {
    if (code >= 0x824F && code <= 0x8258) return (u16)('0' + code - 0x824F);
    if (code >= 0x8260 && code <= 0x8279) return (u16)('A' + code - 0x8260);
    if (code >= 0x8281 && code <= 0x829A) return (u16)('a' + code - 0x8281);
    static const struct {
        u16 code;
        char c;
    } kPunct[] = {{0x8140, ' '}, {0x8141, ','}, {0x8142, '.'}, {0x8143, ','}, {0x8144, '.'},
                  {0x8146, ':'}, {0x8147, ';'}, {0x8148, '?'}, {0x8149, '!'}, {0x815E, '/'},
                  {0x8169, '('}, {0x816A, ')'}, {0x817B, '+'}, {0x817C, '-'}, {0x8181, '='},
                  {0x8193, '%'}, {0x8195, '&'}, {0x8196, '*'}, {0x8197, '@'}};
    for (const auto& p : kPunct)
        if (p.code == code) return (u16)p.c;
    return kInvalid;
}

// The gap from 0xA0 to 0xDF matters: Shift-JIS has its one-byte katakana there, which must not
// swallow the byte that follows.
bool SjisLead(u8 b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
} // namespace

u16 OSGetFontEncode() {
    return SCGetLanguage() == SC_LANG_JAPANESE ? OS_FONT_ENCODE_SJIS : OS_FONT_ENCODE_ANSI;
}

BOOL OSInitFont(OSFontHeader* f) {
    if (!f) return FALSE;
    // Rasterise relies on the zeros: a width still 0 marks a glyph it could not load, and undrawn
    // texels stay blank.
    std::memset(f, 0, kSheetImage + kSheetW * kSheetH);
    f->fontType = OSGetFontEncode();
    f->firstChar = kFirst;
    f->lastChar = kLast;
    f->invalidChar = kInvalid;
    f->ascent = kAscent;
    f->descent = kDescent;
    f->width = kCellW * 3 / 4;
    f->leading = kLeading;
    f->cellWidth = kCellW;
    f->cellHeight = kCellH;
    f->sheetSize = kSheetW * kSheetH;
    f->sheetFormat = GX_TF_I8;
    f->sheetColumn = kColumns;
    f->sheetRow = kRows;
    f->sheetWidth = kSheetW;
    f->sheetHeight = kSheetH;
    f->sheetCount = 1;
    f->glyphCount = kGlyphs;
    f->widthTable = kWidthTable;
    f->sheetImage = kSheetImage;
    bool ok = Rasterise(f);
    // Set even when rasterising failed, so lookups still get valid cell positions in the blank
    // sheet.
    sFont = f;
    return ok ? TRUE : FALSE;
}

const char* OSGetFontTexture(const char* string, void** image, s32* s, s32* t, s32* width) {
    const u8* p = reinterpret_cast<const u8*>(string);
    u32 code = p[0];
    // At the end of the text the pointer does not move, so a caller has to test for the terminator
    // itself.
    const char* next = string + (code ? 1 : 0);
    OSFontHeader* f = sFont;
    if (f && f->fontType == OS_FONT_ENCODE_SJIS) {
        // A lead byte just before the terminator is taken as one invalid character, which keeps
        // next from stepping past the end.
        if (SjisLead(p[0]) && p[1]) {
            code = SjisGlyph((u32)p[0] << 8 | p[1]);
            next = string + 2;
        } else if (code >= 0x80) {
            code = kInvalid;
        }
    }
    if (!f) {
        *image = nullptr;
        *s = *t = *width = 0;
        return next;
    }
    // From here code lies within the font, so the subtraction cannot wrap. 'A' (0x41) gives g =
    // 33, column 1 of row 2, hence s = 16 and t = 48.
    if (code < f->firstChar || code > f->lastChar || !UnicodeOf(code)) code = f->invalidChar;
    u32 g = code - f->firstChar;
    u32 perSheet = (u32)f->sheetColumn * f->sheetRow;
    *image = Sheet(f) + (g / perSheet) * f->sheetSize;
    g %= perSheet;
    *s = (s32)((g % f->sheetColumn) * f->cellWidth);
    *t = (s32)((g / f->sheetColumn) * f->cellHeight);
    *width = Widths(f)[code - f->firstChar];
    return next;
}
