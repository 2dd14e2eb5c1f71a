/*
 * Wraps one font page under a name key and answers a character's quad and width from it. The set
 * owns its page: both are made together, and Fontset_Delete frees both.
 */
#include "render/fontset.h"

#include "core/crc32.h"
#include "core/heap.h"
#include "render/font_page.h"

Fontset* Fontset_New2(const char* name, TexRom* texture, int textureKey, const MyBitmapST* glyphs) {
    auto* set = static_cast<Fontset*>(_Mem_Alloc(sizeof(Fontset)));
    if (!set) return nullptr;
    FontPage* page = FontPage_New2(0, texture, (unsigned int)textureKey, glyphs);
    // No set exists without a page, so the accessors read fontset->page untested.
    if (!page) {
        Mem_Free(set);
        return nullptr;
    }
    set->nameKey = Cinder::Crc32(name).Value();
    set->scale = 1.05f;
    set->page = page;
    return set;
}

void Fontset_Delete(Fontset* fontset) {
    if (!fontset) return;
    FontPage_Delete(fontset->page);
    Mem_Free(fontset);
}

FontPage* Fontset_GetPage(Fontset* fontset) {
    return fontset->page;
}

const f32* Fontset_GetChar(Fontset* fontset, int code, CharInfo* out) {
    FontPage* page = fontset->page;
    const f32* st = FontPage_CharST(page, (unsigned long)(u32)code);
    out->textureKey = page->textureKey;
    out->cellW = (f32)page->gridW;
    out->advance = FontPage_SpaceX(page, (unsigned long)(u32)code) * (f32)page->gridW;
    // Points into the page rather than to a copy, so it is valid only until the set is deleted.
    out->st = st;
    return st;
}

f32 Fontset_CharW(Fontset* fontset, int code) {
    FontPage* page = fontset->page;
    return FontPage_SpaceX(page, (unsigned long)(u32)code) * (f32)page->gridW;
}
