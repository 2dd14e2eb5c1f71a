/*
 * Queues lines of text and draws them with the ROM font when the render callback runs. print
 * formats a line into a fixed queue; printWrap cuts a longer text and sends its pieces through
 * print. Render measures and places the queued lines, copies them to the drawn list that NumDrawn
 * and GetDrawn read, and empties the queue. All of this state is file-wide, and Destroy resets it.
 */
#include "ui/gl_text_mgr.h"

#include <cstdarg>
#include <cstdio>

#include "core/boot_wii.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/rom_font.h"

namespace {
glTextMgr::Print saPrints[glTextMgr::kMaxPrints];
int snPrints = 0;
glTextMgr::Print saDrawn[glTextMgr::kMaxPrints];
int snDrawn = 0;
Fontset* saFonts[glTextMgr::kMaxFonts] = {};
int snFonts = 0;
Fontset* spFont = nullptr;
// Set when Render loaded the ROM font itself, so that Destroy leaves a font loaded elsewhere
// alone.
bool sOwnsRomFont = false;

u8 ToByte(f32 v) {
    return v <= 0 ? 0 : v >= 1 ? 255 : (u8)(v * 255.0f + 0.5f);
}

// Width of a line in pixels with the ROM font.
int LineWidth(const char* text) {
    // Widths add up in sixteenths of a pixel and are rounded up at the end: a sum of 33 gives 3
    // pixels. The caller must have checked the font and its cellWidth, which divides here.
    const OSFontHeader* f = gpFontData;
    int p = 0;
    while (*text && *text != '\n') {
        void* image;
        s32 s, t, w;
        text = OSGetFontTexture(text, &image, &s, &t, &w);
        p += gFontSize * w / f->cellWidth + (s16)gFontSpace;
    }
    return (p + 15) / 16;
}
} // namespace

void glTextMgr::Update(float) {}

void glTextMgr::print(float x, float y, float r, float g, float b, float a, glTextBase::AlignFlags_t align,
                      const char* format, ...) {
    // A full queue drops further lines until Render empties it.
    if (snPrints >= kMaxPrints) return;
    Print& p = saPrints[snPrints++];
    p = {x, y, r, g, b, a, align, {}};
    va_list args;
    va_start(args, format);
    std::vsnprintf(p.text, sizeof p.text, format, args);
    va_end(args);
}

void glTextMgr::printWrap(float x, float y, float size, float width, float r, float g, float b, float a,
                          glTextBase::AlignFlags_t align, unsigned, const char* text) {
    if (!text) return;
    // the block's reference: the lines are centred in the box, start at its left or end at its right
    const u32 horizontal = align & 7;
    x = horizontal == 2 ? x : horizontal == 4 ? x + width : horizontal == 1 ? x + width * 0.5f : 0.0f;
    const int perLine = size > 0 ? int(width / (size * 0.55f)) : kTextSize - 1;
    // At least one character keeps the loop below moving even in a very narrow box. Size 20 and
    // width 225 give 225 / 11, so 20 characters.
    const int room = perLine < 1 ? 1 : perLine > kTextSize - 1 ? kTextSize - 1 : perLine;
    while (*text) {
        int n = 0, cut = -1;
        while (text[n] && text[n] != '\n' && n < room) {
            if (text[n] == ' ') cut = n;
            ++n;
        }
        // A line that ran out of room goes back to its last space: with room 8, "hello world"
        // stops at the r and is cut to "hello". A space at index 0 does not count, as cutting
        // there would take nothing and loop forever.
        if (text[n] && text[n] != '\n' && cut > 0) n = cut;
        print(x, y, r, g, b, a, align, "%.*s", n, text);
        text += n;
        while (*text == ' ' || *text == '\n')
            ++text;
        y -= size * 1.2f;
    }
}

void glTextMgr::Render(void*) {
    if (snPrints && !gpFontData) {
        InitROMFont();
        sOwnsRomFont = true;
    }
    const OSFontHeader* f = gpFontData;
    // Without a usable font nothing is drawn, yet the queue is still emptied below.
    if (f && f->cellWidth) {
        const f32 sx = (f32)_glFrameBufferWidth() / ORTHO_W, sy = (f32)_glFrameBufferHeight() / ORTHO_H;
        // Multiplying first keeps the integer precision: ascent 20, size 320 and cell width 24
        // give 6400 / 24 = 266, then 16 pixels, where 20 / 24 first would give 0.
        const int ascent = f->ascent * gFontSize / f->cellWidth / 16;
        const int descent = f->descent * gFontSize / f->cellWidth / 16;
        for (int i = 0; i < snPrints; ++i) {
            Print& p = saPrints[i];
            int x = (int)(p.x * sx), y = (int)(p.y * sy);
            const int w = LineWidth(p.text);
            switch (p.align & 7) {
            case 2:
                break;
            case 4:
                x -= w;
                break;
            default:
                x -= w / 2;
                break;
            }
            switch (p.align & 0x38) {
            case 8:
                y -= descent;
                break;
            case 16:
                y += ascent;
                break;
            case 32:
                y += (ascent - descent) / 2;
                break;
            default:
                break;
            }
            ROMFont_SetColor(ToByte(p.r), ToByte(p.g), ToByte(p.b), ToByte(p.a));
            ROMFontPutsEx((short)x, (short)y, 0, p.text, 0x7FFF, kTextSize);
        }
        // Back to opaque white, so the last line's colour does not stay set in the ROM font.
        ROMFont_SetColor(255, 255, 255, 255);
    }
    for (int i = 0; i < snPrints; ++i)
        saDrawn[i] = saPrints[i];
    snDrawn = snPrints;
    snPrints = 0;
}

void glTextMgr::AddFont(Fontset* font) {
    if (!font) return;
    for (int i = 0; i < snFonts; ++i)
        if (saFonts[i] == font) return;
    if (snFonts < kMaxFonts) saFonts[snFonts++] = font;
}
void glTextMgr::SetFont(Fontset* font) {
    spFont = font;
}
Fontset* glTextMgr::GetFont() {
    return spFont;
}

// The fontsets are merely forgotten, not freed.
void glTextMgr::Destroy() {
    snPrints = snDrawn = snFonts = 0;
    spFont = nullptr;
    if (sOwnsRomFont) FreeROMFont();
    sOwnsRomFont = false;
}

int glTextMgr::NumDrawn() {
    return snDrawn;
}
// The record is overwritten by a later Render, so the pointer should not be kept across frames.
const glTextMgr::Print* glTextMgr::GetDrawn(int i) {
    return i >= 0 && i < snDrawn ? &saDrawn[i] : nullptr;
}
