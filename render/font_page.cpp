/*
 * Builds lookup data for a bitmap font so that drawing a character needs one table search.
 * FontPage_New2 expects glyph boxes that are already texture coordinates and derives each glyph's
 * advance and two-triangle quad from them; the accessors then go from code to glyph index to data.
 */
#include "render/font_page.h"

#include <cstdint>

#include "core/hash_tab.h"
#include "core/heap.h"
#include "host/os/os.h"
#include "render/tex_rom.h"

namespace {
// The index itself is stored as the table's pointer value, so a null result for a missing code
// reads as glyph 0.
u32 GlyphOf(const FontPage* page, unsigned long code) {
    return (u32) reinterpret_cast<uintptr_t>(HashTab_Find(page->codes, (u32)code));
}
} // namespace

FontPage* FontPage_New2(unsigned int id, TexRom* texture, unsigned int textureKey, const MyBitmapST* glyphs) {
    if (!texture) {
        OSReport("FontPage_New2: no texture %08x for the font\n", textureKey);
        return nullptr;
    }
    auto* page = static_cast<FontPage*>(_Mem_AllocAlign(sizeof(FontPage), ALIGN_16));
    if (!page) return nullptr;
    page->advances = static_cast<f32*>(_Mem_Alloc(kFontGlyphs * sizeof(f32)));
    page->codes = HashTab_New(kFontGlyphs);
    if (!page->advances || !page->codes) {
        if (page->advances) Mem_Free(page->advances);
        if (page->codes) HashTab_Delete(page->codes);
        Mem_Free(page);
        return nullptr;
    }
    HashTab_DuplicatesDisable(page->codes);
    page->flags = FONTPAGE_OWNS_ADVANCES;
    page->id = id;
    page->textureKey = textureKey;
    page->texture = texture;
    page->glyphs = glyphs;
    page->gridW = 1;
    // Glyph 0 sets the line height for the whole font.
    page->gridH = (s32)((f32)texture->height * (glyphs[0].t1 - glyphs[0].t0));
    // Points into the page's own block, so a page must not be copied or moved byte by byte.
    page->quads = &page->quadData[0][0];
    for (u32 i = 0; i < kFontGlyphs; ++i) {
        const MyBitmapST& g = glyphs[i];
        // With a texture 256 wide, s from 0.0625 to 0.125 gives an advance of 16 texels.
        page->advances[i] = (f32)texture->width * (g.s1 - g.s0);
        // Two triangles that share the edge from bottom left to top right.
        const f32 q[12] = {g.s0, g.t0, g.s0, g.t1, g.s1, g.t0, g.s0, g.t1, g.s1, g.t1, g.s1, g.t0};
        for (int k = 0; k < 12; ++k)
            page->quadData[i][k] = q[k];
        HashTab_Insert(page->codes, g.code, reinterpret_cast<void*>(uintptr_t(i)));
    }
    return page;
}

void FontPage_Delete(FontPage* page) {
    if (!page) return;
    if (page->flags & FONTPAGE_OWNS_ADVANCES) Mem_Free(page->advances);
    HashTab_Delete(page->codes);
    Mem_Free(page);
}

const f32* FontPage_CharST(FontPage* page, unsigned long code) {
    return page->quadData[GlyphOf(page, code)];
}

f32 FontPage_SpaceX(FontPage* page, unsigned long code) {
    return page->advances[GlyphOf(page, code)];
}

s32 FontPage_GridW(FontPage* page) {
    return page->gridW;
}

s32 FontPage_GridH(FontPage* page) {
    return page->gridH;
}
