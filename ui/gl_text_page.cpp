/*
 * Packs the glyph images of one pixel size into a shared tiled texture and turns glyph coordinates
 * into page coordinates. GlyphPage_Add finds or makes the size's page and copies the image with
 * its border into the cell picked by the byte value. For drawing, a page from GlyphPage_Find is
 * bound, and GlyphPage_S and GlyphPage_T map into the cell. The pages sit in a fixed table where
 * null pixels mark a free entry.
 */
#include "ui/gl_text_page.h"

#include <cstring>

#include "core/heap.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "render/gl/gl_texture.h"

namespace {
GlyphPage sPages[kGlyphPages];
bool sFullReported = false;
bool sEnabled = true;

bool HasTextures() {
    return GLTextureMgr::mpInstance != nullptr;
}

// Starts at 8, so a page is at least one tile wide; 288 becomes 512. The result has to fit 16
// bits.
u16 PowerOfTwo(u32 v) {
    u32 n = 8;
    while (n < v)
        n <<= 1;
    return (u16)n;
}

// Byte offset of texel (x, y) of an image width texels wide in the tiled 8-bit layout: tiles of 8 x 4
// texels, 32 bytes each, left to right along bands of 4 rows.
u32 Tiled(u32 width, u32 x, u32 y) {
    // For width 16, texel (9, 5) is in band 1, tile 1: (1 * 2 + 1) * 32 + 1 * 8 + 1 = 105.
    return ((y >> 2) * (width >> 3) + (x >> 3)) * 32 + (y & 3) * 8 + (x & 7);
}

u32 CellX(const GlyphPage& p, u8 c) {
    return (u32)(c % p.columns) * p.cellW;
}

u32 CellY(const GlyphPage& p, u8 c) {
    return (u32)(c / p.columns) * p.cellH;
}

GlyphPage* Make(u8 w, u8 h, u32 imageW, u32 imageH) {
    GlyphPage* free = nullptr;
    for (GlyphPage& p : sPages)
        if (!p.pixels) {
            free = &p;
            break;
        }
    if (!free) {
        if (!sFullReported)
            OSReport(
                "glTextMgr: glyph pages of %d sizes are in use; size %u by %u draws each glyph on its own\n",
                kGlyphPages, w, h);
        sFullReported = true;
        return nullptr;
    }
    // Built in a local and stored after the allocation succeeds, so a failure leaves the entry
    // free.
    GlyphPage p = {};
    p.pixelW = w, p.pixelH = h;
    p.imageW = (u16)imageW, p.imageH = (u16)imageH;
    p.cellW = (u16)(imageW + 2), p.cellH = (u16)(imageH + 2);
    // Sixteen cells are the minimum; rounding up makes room for more. A 16 by 16 image has cells
    // of 18: 288 becomes 512, which holds 28 columns, so 256 bytes need 10 rows, and 180 becomes a
    // height of 256.
    p.width = PowerOfTwo(16u * p.cellW);
    p.columns = (u16)(p.width / p.cellW);
    p.height = PowerOfTwo((256u + p.columns - 1) / p.columns * p.cellH);
    const u32 bytes = (u32)p.width * p.height;
    p.pixels = static_cast<u8*>(_Mem2_AllocAlign(bytes, ALIGN_32));
    if (!p.pixels) {
        OSReport(
            "glTextMgr: no memory for a glyph page of %u bytes; size %u by %u draws each glyph on its own\n",
            bytes, w, h);
        return nullptr;
    }
    std::memset(p.pixels, 0, bytes);
    // a name no glyph key takes: those stay below bit 25
    p.texture = 0x02000000u | (u32)w << 8 | h;
    *free = p;
    return free;
}
} // namespace

const GlyphPage* GlyphPage_Find(u8 w, u8 h) {
    if (!sEnabled) return nullptr;
    for (const GlyphPage& p : sPages)
        if (p.pixels && p.pixelW == w && p.pixelH == h) return &p;
    return nullptr;
}

bool GlyphPage_Add(u8 w, u8 h, u8 c, const u8* image, u32 imageW, u32 imageH) {
    if (!sEnabled || !image || imageW < 8 || imageH < 4 || imageW % 8 || imageH % 4 ||
        imageW > kGlyphPageMaxImage || imageH > kGlyphPageMaxImage)
        return false;
    GlyphPage* p = const_cast<GlyphPage*>(GlyphPage_Find(w, h));
    // The cell size is fixed by the page's first glyph, so an image of another size cannot go in.
    if (p && (p->imageW != imageW || p->imageH != imageH)) return false;
    if (!p) p = Make(w, h, imageW, imageH);
    if (!p) return false;
    if (p->Has(c)) return true;
    // the image and its border: every texel of the cell repeats the image's nearest texel
    const u32 x0 = CellX(*p, c), y0 = CellY(*p, c);
    for (u32 y = 0; y < p->cellH; ++y) {
        // With imageH 16, cell rows 0 and 1 both read image row 0, and rows 16 and 17 both read
        // row 15.
        const u32 sy = y == 0 ? 0 : y > imageH ? imageH - 1 : y - 1;
        for (u32 x = 0; x < p->cellW; ++x) {
            const u32 sx = x == 0 ? 0 : x > imageW ? imageW - 1 : x - 1;
            p->pixels[Tiled(p->width, x0 + x, y0 + y)] = image[Tiled(imageW, sx, sy)];
        }
    }
    p->filled[c >> 5] |= 1u << (c & 31);
    // the graphics side reads the page again at its next use
    DCFlushRange(p->pixels, (u32)p->width * p->height);
    return true;
}

void GlyphPage_Bind(const GlyphPage* page) {
    glBindTexture(8, page->texture);
    const TextureObject_t* t = GL_CurrentTexture();
    if (t && (t->image != page->pixels || t->width != page->width || t->height != page->height ||
              t->format != GX_TF_I8))
        glTexImage2D(8, 0, 0, page->width, page->height, 0, GX_TF_I8, 1, page->pixels, 0);
    glTexParameteri(8, GL_TEXTURE_MIN_FILTER, GX_LINEAR);
    glTexParameteri(8, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
    glTexParameteri(8, GL_TEXTURE_WRAP_S, GX_CLAMP);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, GX_CLAMP);
}

f32 GlyphPage_S(const GlyphPage* page, u8 c, f32 s) {
    // The 1 steps over the border. On that 512-wide page byte 65 is in column 9, at texel 162, so
    // s from 0 to 1 runs from 163 / 512 to 179 / 512.
    return ((f32)(CellX(*page, c) + 1) + s * (f32)page->imageW) / (f32)page->width;
}

f32 GlyphPage_T(const GlyphPage* page, u8 c, f32 t) {
    return ((f32)(CellY(*page, c) + 1) + t * (f32)page->imageH) / (f32)page->height;
}

void GlyphPage_FreeAll() {
    for (GlyphPage& p : sPages) {
        if (!p.pixels) continue;
        // The texture goes before the pixels it points to are freed.
        if (HasTextures() && glIsTexture(p.texture)) {
            unsigned long name = p.texture;
            glDeleteTextures(1, &name);
        }
        Mem_Free(p.pixels);
        p = {};
    }
    sFullReported = false;
}

// Existing pages are kept while off, but glyphs offered meanwhile are refused and stay missing
// from them until added again.
void GlyphPage_SetEnabled(bool on) {
    sEnabled = on;
}
