/*
 * Prints text as textured quads straight through GX, taking glyph images from the console's font.
 * InitROMFont has to load the font first; then ROMFontPutsEx sets the vertex format, walks the
 * string, and for each glyph with an image has LoadSheet prepare GX and DrawFontChar emit the
 * quad. Pen positions and sizes are in sixteenths of a pixel throughout. gpLastSheet remembers
 * which sheet GX is set up for, and clearing it forces the whole setup to run again.
 */
#include "render/gl/rom_font.h"

#include <bit>

#include "core/heap.h"
#include "host/gx/gx.h"
#include "host/mtx/mtx.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"

OSFontHeader* gpFontData = nullptr;
u16 gFontSize = 0;
u16 gFontSpace = 0;
void* gpLastSheet = nullptr;

namespace {
GXColor sColor = {255, 255, 255, 255};
}

// The colour reaches GX inside LoadSheet, so a change forgets the last sheet; otherwise the next
// glyph on the same sheet would keep the old colour.
void ROMFont_SetColor(u8 r, u8 g, u8 b, u8 a) {
    if (sColor.r == r && sColor.g == g && sColor.b == b && sColor.a == a) return;
    sColor = {r, g, b, a};
    gpLastSheet = nullptr;
}

// A second call keeps the font already loaded. If the allocation fails gpFontData stays null,
// which makes ROMFontPutsEx answer 0.
void InitROMFont() {
    if (gpFontData) return;
    u16 enc = OSGetFontEncode();
    u32 size = enc == OS_FONT_ENCODE_SJIS   ? OS_FONT_SIZE_SJIS
               : enc == OS_FONT_ENCODE_ANSI ? OS_FONT_SIZE_ANSI
                                            : 1314848;
    gpFontData = static_cast<OSFontHeader*>(_Mem2_AllocAlign(size, ALIGN_32));
    if (!gpFontData) return; // the heap reported it
    OSInitFont(gpFontData);
    // Read after OSInitFont, which fills in the header. A cell 24 pixels wide gives 384.
    gFontSize = (u16)(gpFontData->cellWidth * 16);
    gFontSpace = 65520;
}

void FreeROMFont() {
    if (!gpFontData) return;
    Mem_Free(gpFontData);
    gpFontData = nullptr;
}

// Needs a loaded font. The early return covers the whole GX setup as well as the texture, so
// anything that disturbs that state must clear gpLastSheet before the next glyph.
void LoadSheet(void* sheet, GXTexMapID map) {
    if (sheet == gpLastSheet) return;
    gpLastSheet = sheet;
    const OSFontHeader* f = gpFontData;
    GXSetCullMode(GX_CULL_NONE);
    Mtx id;
    PSMTXIdentity(id);
    GXLoadPosMtxImm(id, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetViewport(0.0f, 0.0f, (f32)_glFrameBufferWidth(), (f32)_glFrameBufferHeight(), 0.0f, 1.0f);
    // x 0..640 and y 0..480 (upward) onto the screen
    const f32 proj[7] = {1.0f, 0.003125f, -1.0f, std::bit_cast<f32>(0x3B8888D0u), -1.0f, -0.0005f, -0.5f};
    // The leading 1 selects an orthographic projection. x times 0.003125 minus 1 takes 0 to -1 and
    // 640 to 1.
    GXSetProjectionv(proj);

    GXInvalidateTexAll();
    GXSetNumChans(0);
    GXSetNumTevStages(1);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    const bool white = sColor.r == 255 && sColor.g == 255 && sColor.b == 255 && sColor.a == 255;
    if (!white) {
        // the sheet times the colour
        GXSetTevKColor(GX_KCOLOR0, sColor);
        // These inputs replace the ones GXSetTevOp chose, so they have to follow it. With zero in
        // the first and last places the stage yields texture times constant, for colour and alpha
        // alike.
        GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
    }

    GXTexObj obj;
    GXInitTexObj(&obj, sheet, f->sheetWidth, f->sheetHeight, (GXTexFmt)f->sheetFormat, GX_CLAMP, GX_CLAMP, 0);
    GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, 0, 0, GX_ANISO_1);
    GXLoadTexObj(&obj, map);
    // Glyph coordinates arrive in texels, and this matrix divides them by the sheet size: texel
    // 128 of a 512-wide sheet becomes 0.25.
    const f32 scale[2][4] = {{1.0f / f->sheetWidth, 0, 0, 0}, {0, 1.0f / f->sheetHeight, 0, 0}};
    GXLoadTexMtxImm(scale, GX_TEXMTX0, GX_MTX2x4);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);

    GXSetZMode(1, GX_ALWAYS, 1);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    // White text adds its sheet to the screen. Text in a colour (the text manager's) covers what is
    // under its glyphs, so that dark text shows on a light page: the sheet's intensity is its alpha.
    const GXBlendFactor dst = white ? GX_BL_ONE : GX_BL_INVSRCALPHA;
    // For opaque black text a texel of full alpha adds 0 and keeps 0 of the screen, leaving black;
    // a texel of alpha 0 keeps the screen as it was.
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, dst, GX_LO_NOOP);
    GXSetAlphaUpdate(0);
    // the layer's tracked state to match
    glAlphaFunc(GX_ALWAYS, 0.0f);
    glBlendFunc(GX_BL_ONE, dst);
    glDisable(GL_ALPHA_TEST);
    glDepthFunc(GX_ALWAYS);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
}

// Relies on the vertex format set by ROMFontPutsEx: position, then texture coordinate, with four
// fraction bits in the position.
void DrawFontChar(int x, int y, int z, int s, int t) {
    const OSFontHeader* f = gpFontData;
    int size = gFontSize, c = f->cellWidth, h = f->cellHeight;
    // Multiplying before dividing keeps the fraction: with size 384 and a cell width of 24, an
    // ascent of 20 becomes 320, or 20 pixels. Screen y grows upward and t downward, so the bottom
    // corners take t + h.
    int bottom = y - f->ascent * size / c, top = y + f->descent * size / c;
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3s16((s16)x, (s16)bottom, (s16)z);
    GXTexCoord2s16((s16)s, (s16)(t + h));
    GXPosition3s16((s16)(x + size), (s16)bottom, (s16)z);
    GXTexCoord2s16((s16)(s + c), (s16)(t + h));
    GXPosition3s16((s16)(x + size), (s16)top, (s16)z);
    GXTexCoord2s16((s16)(s + c), (s16)t);
    GXPosition3s16((s16)x, (s16)top, (s16)z);
    GXTexCoord2s16((s16)s, (s16)t);
    GXEnd();
}

namespace {
// GX back to the graphics layer.
void HandBack() {
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GX_LEQUAL);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glAlphaFunc(GX_ALWAYS, 0.0f);
    glDisable(GL_TEXTURE_2D);
    Mtx id;
    PSMTXIdentity(id);
    // Replaces the texel scale that LoadSheet left in this matrix slot.
    GXLoadTexMtxImm(id, GX_TEXMTX0, GX_MTX3x4);
    GXSetNumTexGens(0);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, 0, GX_PTIDENTITY);
    wiigl_HomeMenu_Reset();
    GXSetNumChans(1);
}
} // namespace

int ROMFontPutsEx(short x, short y, short z, char* text, short width, int maxLength) {
    // Logged ahead of the checks, so a null text is swapped for an empty string here.
    HostCallLog_Add("ROMFontPutsEx(%d, %d, %d, \"%s\", %d, %d)", x, y, z, text ? text : "", width, maxLength);
    const OSFontHeader* f = gpFontData;
    if (!f || !text || !f->cellWidth) return 0;
    // The previous call ended in HandBack, which undid the sheet's GX state, so the first glyph
    // must set it up again even on the same sheet.
    gpLastSheet = nullptr;
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_S16, 4);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_S16, 0);

    const int lineStep = f->leading * gFontSize / f->cellWidth;
    const int space = (s16)gFontSpace;
    int p = 0, q = 16 * y;
    const char* s = text;
    int consumed = 0;
    while (*s && consumed < maxLength) {
        // A line break costs one byte of maxLength and moves the pen down, y being upward.
        if (*s == '\n') {
            p = 0;
            q -= lineStep;
            ++s;
            ++consumed;
            continue;
        }
        void* image;
        s32 ts, tt, w;
        const char* next = OSGetFontTexture(s, &image, &ts, &tt, &w);
        consumed += (int)(next - s);
        s = next;
        int a = gFontSize * w / f->cellWidth;
        // Tested before drawing, so a glyph that does not fit moves whole to the next line. With
        // size 384, cell width 24 and a glyph width of 12, a is 192 and the pen advances 192 - 16
        // = 176, or 11 pixels.
        if (16 * width < a + space + p) {
            p = 0;
            q -= lineStep;
        }
        // A character without an image draws nothing but still advances the pen.
        if (image) {
            LoadSheet(image, GX_TEXMAP0);
            DrawFontChar(16 * x + p, q, 16 * z, ts, tt);
        }
        p += a + space;
    }
    HandBack();
    // Adding 15 rounds up: 176 gives 11, 177 gives 12.
    return (p + 15) / 16;
}
