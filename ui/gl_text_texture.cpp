// Text textures: a text composed from the text-texture glyphs into an 8-bit intensity image and
// handed to the graphics layer as the texture of one of 16 slots, for scripts to put on meshes.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/hash_tab.h"
#include "core/heap.h"
#include "host/gx/gx.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "render/gl/gl_texture.h"
#include "render/tex_swizzle.h"
#include "ui/gl_text_mgr.h"

namespace {
// What an emptied slot's texture shows: nothing (a material may still be bound to it).
alignas(32) u8 gaBlank[8 * 4] = {};

bool HasTextures() {
    return GLTextureMgr::mpInstance != nullptr;
}

void DefineTexture(u32 name, u32 width, u32 height, u8* pixels) {
    if (!HasTextures()) return;
    glBindTexture(8, name);
    glTexImage2D(8, 0, 0, width, height, 0, GX_TF_I8, 1, pixels, 0);
    glTexParameteri(8, GL_TEXTURE_WRAP_S, GX_CLAMP);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, GX_CLAMP);
    glTexParameteri(8, GL_TEXTURE_MIN_FILTER, GX_LINEAR);
    glTexParameteri(8, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
}

// Gives up pixels: freed two updates later, when the graphics processor no longer reads them. An
// earlier release still waiting goes now (its texture showed other pixels since).
void Release(TextTextureSlot& s, u8* pixels) {
    if (!pixels) return;
    if (s.release) Mem_Free(s.release);
    s.release = pixels;
    s.age = 0;
}

// The slot's texture shows nothing. Its object stays: a material bound to it keeps a live texture.
void Blank(TextTextureSlot& s) {
    if (s.texture && HasTextures() && glIsTexture(s.texture)) DefineTexture(s.texture, 8, 4, gaBlank);
}

struct Mode {
    explicit Mode(glTextMgr* m) : m(m) { m->mTextTextureMode = 1; }
    ~Mode() { m->mTextTextureMode = 0; }
    glTextMgr* m;
};
} // namespace

u32 glTextMgr::TextTextureName(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "text_texture_%d", slot + 1);
    return Cinder::Crc32(name).Value();
}

const TextTextureSlot* glTextMgr::GetTextTexture(int slot) {
    return mpMgr && slot >= 0 && slot < kTextTextures ? &mpMgr->maTextTextures[slot] : nullptr;
}

bool glTextMgr::CreateTextTexture(int slot, int width, int height, unsigned int lineHeight, int hAlign,
                                  int vAlign, const char* text, unsigned int keep) {
    Create();
    glTextMgr* m = mpMgr;
    if (slot < 0 || slot >= kTextTextures) {
        OSReport("glTextMgr: text texture slot %d is not 0 to %d; nothing is made\n", slot, kTextTextures - 1);
        return false;
    }
    if (width < 0 || height < 0) {
        OSReport("glTextMgr: text texture %d: size %d by %d; nothing is made\n", slot, width, height);
        return false;
    }
    if (!m->mFreetypeReady) {
        OSReport("glTextMgr: text texture %d: the font is not ready; nothing is made\n", slot);
        return false;
    }
    if (!text) text = "";
    TextTextureSlot& s = m->maTextTextures[slot];
    const Mode mode(m);

    // the ascent: the highest top of the text's glyphs above the baseline
    s32 ascent = 0;
    for (const char* p = text; *p; ++p) {
        if (IsIconCode((u8)*p)) continue;
        if (const FontBufferCacheElement* g = GenerateCharacterForTextTexture(*p))
            if ((s32)g->bitmapRows + g->bottom > ascent) ascent = (s32)g->bitmapRows + g->bottom;
    }
    WordWrap(text, (float)width);
    const u32 lines = m->mLineCount;
    u32 lineWidth[kMaxLines] = {};
    u64 w = (u64)width;
    for (u32 i = 0; i < lines; ++i) {
        lineWidth[i] = (u32)std::ceil(CalcWidth(GetLine((int)i), 1.0f));
        if (lineWidth[i] > w) w = lineWidth[i];
    }
    const u64 block = (u64)lineHeight * lines;
    u64 h = (u64)height > block ? (u64)height : block;
    w = (w + 7) & ~7ull;
    h = (h + 3) & ~3ull;
    if (w == 0 || h == 0 || w * h > kTextTextureArea) {
        OSReport("glTextMgr: text texture %d: %llu by %llu texels do not fit the %u of the composition area; "
                 "nothing is made\n",
                 slot, (unsigned long long)w, (unsigned long long)h, kTextTextureArea);
        return false;
    }
    const u32 texW = (u32)w, texH = (u32)h, bytes = texW * texH;
    if (!m->mpTextTextureBuffer) {
        m->mpTextTextureBuffer = static_cast<u8*>(_Mem2_AllocAlign(kTextTextureArea, ALIGN_32));
        if (!m->mpTextTextureBuffer) {
            OSReport("glTextMgr: text texture %d: no memory for the composition area; nothing is made\n",
                     slot);
            return false;
        }
    }

    // a slot set again gives up its old texture's image (its object stays)
    if (s.texture && !keep) Blank(s);
    s.texture = TextTextureName(slot);

    u8* area = m->mpTextTextureBuffer;
    std::memset(area, 0, bytes);
    s32 top = 0;
    if (vAlign == 16) top = (s32)(texH - (u32)block);
    else if (vAlign == 1) top = (s32)(texH - (u32)block) / 2;
    s32 x = 0;
    for (u32 i = 0; i < lines; ++i) {
        if (hAlign == 2) x = 0;
        else if (hAlign == 4) x = (s32)texW - (s32)lineWidth[i];
        else if (hAlign == 1) x = ((s32)texW - (s32)lineWidth[i]) / 2;
        for (const char* p = GetLine((int)i); *p; ++p) {
            if (IsIconCode((u8)*p)) continue; // no text-texture glyph
            const FontBufferCacheElement* g = GenerateCharacterForTextTexture(*p);
            if (!g) continue;
            x += g->leftBearing;
            // the glyph's last row lands just above the row below it; what leaves the image is cut
            const s32 below = top + ascent - g->bottom;
            const s32 first = below - (s32)g->bitmapRows;
            for (u32 r = 0; g->pixels && r < g->bitmapRows; ++r) {
                const s32 row = first + (s32)r;
                if (row < 0 || row >= (s32)texH) continue;
                for (u32 c = 0; c < g->bitmapWidth; ++c) {
                    const s32 col = x + (s32)c;
                    if (col >= 0 && col < (s32)texW) area[(u32)row * texW + (u32)col] = g->pixels[r * g->bitmapWidth + c];
                }
            }
            x += g->bitmapWidth + g->rightSpace;
        }
        top += (s32)lineHeight;
    }

    if (keep && s.pixels && s.bytes >= bytes) {
        GXDrawDone(); // the graphics processor may still read the pixels
    } else {
        // keep asks for pixels the slot does not have (none, or too few): new ones
        u8* pixels = static_cast<u8*>(_Mem2_AllocAlign(bytes, ALIGN_32));
        if (!pixels) {
            OSReport("glTextMgr: text texture %d: no memory for %u bytes; nothing is made\n", slot, bytes);
            return false;
        }
        Release(s, s.pixels);
        s.pixels = pixels;
        s.bytes = bytes;
    }
    SwizzleI8(texW, texH, area, s.pixels);
    DCFlushRange(s.pixels, bytes);
    DefineTexture(s.texture, texW, texH, s.pixels);
    s.width = (u16)texW;
    s.height = (u16)texH;
    return true;
}

void glTextMgr::ClearTextTexture(int slot) {
    if (!mpMgr || slot < 0 || slot >= kTextTextures) return;
    TextTextureSlot& s = mpMgr->maTextTextures[slot];
    if (!s.texture || !s.pixels) return;
    Blank(s);
    Release(s, s.pixels);
    s.pixels = nullptr;
    s.bytes = 0;
    s.texture = 0;
    s.width = s.height = 0;
}

void glTextMgr::UpdateTextTextures() {
    for (TextTextureSlot& s : mpMgr->maTextTextures)
        if (s.release && ++s.age >= 2) {
            Mem_Free(s.release);
            s.release = nullptr;
            s.age = 0;
        }
}

void glTextMgr::DestroyTextTextures() {
    glTextMgr* m = mpMgr;
    for (int i = 0; i < kTextTextures; ++i) {
        TextTextureSlot& s = m->maTextTextures[i];
        const u32 name = TextTextureName(i);
        if (HasTextures() && glIsTexture(name)) {
            unsigned long id = name;
            glDeleteTextures(1, &id);
        }
        if (s.pixels) Mem_Free(s.pixels);
        if (s.release) Mem_Free(s.release);
        s = {};
    }
    if (m->mpTextTextureBuffer) Mem_Free(m->mpTextTextureBuffer);
    m->mpTextTextureBuffer = nullptr;
}
