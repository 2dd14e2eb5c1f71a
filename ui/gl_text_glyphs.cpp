// The glyph cache: one 8-bit intensity texture per character and pixel size, rasterised by FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "core/hash_tab.h"
#include "core/heap.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "render/gl/gl_texture.h"
#include "render/tex_swizzle.h"
#include "ui/gl_text_freetype.h"
#include "ui/gl_text_mgr.h"
#include "ui/gl_text_page.h"

namespace {
FT_Library sLibrary = nullptr;
FT_Face sFace = nullptr;

bool HasTextures() {
    return GLTextureMgr::mpInstance != nullptr;
}

// Loads and renders c's glyph into the face's slot; false when FreeType cannot.
bool RenderGlyph(u8 c) {
    // A character the font lacks gets glyph 0, the font's missing-glyph box.
    const FT_UInt index = FT_Get_Char_Index(sFace, c);
    return !FT_Load_Glyph(sFace, index, 0) && !FT_Render_Glyph(sFace->glyph, FT_RENDER_MODE_NORMAL);
}

// The glyph's placement from the rendered slot, for a bitmap of width by rows.
void SetMetrics(FontBufferCacheElement* glyph, FT_GlyphSlot slot, u32 width, u32 rows) {
    glyph->bitmapWidth = (u8)width;
    glyph->bitmapRows = (u8)rows;
    glyph->bottom = (s8)((slot->metrics.horiBearingY - slot->metrics.height) >> 6);
    glyph->advance = (u8)(slot->advance.x >> 6);
    if (glyph->advance <= width) {
        glyph->advance = (u8)width;
        glyph->leftBearing = glyph->rightSpace = 0;
    } else {
        const s32 left = (s32)(slot->metrics.horiBearingX >> 6);
        glyph->leftBearing = (u8)(left < 0 ? 0 : left);
        const s32 right = (s32)glyph->advance - (s32)width - (s32)glyph->leftBearing;
        if (right < 0) {
            glyph->rightSpace = 0;
            glyph->advance = (u8)(width + glyph->leftBearing);
        } else {
            glyph->rightSpace = (u8)right;
        }
    }
}

// The bitmap's row y, top row first, whatever the pitch's sign.
const u8* BitmapRow(const FT_Bitmap& bitmap, u32 y, u32 rows) {
    const int pitch = bitmap.pitch;
    return pitch >= 0 ? bitmap.buffer + (size_t)y * (size_t)pitch
                      : bitmap.buffer + (size_t)(rows - 1 - y) * (size_t)(-pitch);
}
} // namespace

void FreeType_Init() {
    if (!sLibrary && FT_Init_FreeType(&sLibrary)) {
        OSReport("glTextMgr: FreeType cannot start; no text is drawn\n");
        sLibrary = nullptr;
    }
}

void FreeType_Done() {
    if (sLibrary) FT_Done_FreeType(sLibrary); // the face goes with it
    sLibrary = nullptr;
    sFace = nullptr;
}

bool FreeType_NewFace(const u8* data, u32 size, const char* fileName) {
    if (!sLibrary || !data) return false;
    if (sFace) FT_Done_Face(sFace);
    sFace = nullptr;
    const FT_Error error = FT_New_Memory_Face(sLibrary, data, (FT_Long)size, 0, &sFace);
    if (error) {
        OSReport("glTextMgr: font file \"%s\" is not a font FreeType can read (error %d); no text is drawn\n",
                 fileName, error);
        sFace = nullptr;
        return false;
    }
    return true;
}

bool FreeType_Ready() {
    return sLibrary != nullptr;
}

bool FreeType_HasFace() {
    return sFace != nullptr;
}

void FreeType_SetPixelSizes(u32 width, u32 height) {
    if (sFace && width && height) FT_Set_Pixel_Sizes(sFace, width, height);
}

u8 FreeType_HalfCapHeight() {
    if (!sFace) return 0;
    const FT_UInt index = FT_Get_Char_Index(sFace, 65);
    if (FT_Load_Glyph(sFace, index, 0)) return 0;
    return (u8)(s32)(0.5f * (f32)((sFace->glyph->metrics.height >> 6) + 1));
}

void glTextMgr_FreeGlyph(FontBufferCacheElement* glyph) {
    if (!glyph) return;
    if (!(glyph->key & glTextMgr::kTextTextureBit) && HasTextures()) {
        unsigned long name = glyph->key;
        glDeleteTextures(1, &name);
    }
    if (glyph->pixels) Heap_Free(glyph->pixels);
    Heap_Free(glyph);
}

u32 glTextMgr::ComputeKeyCodeForCache(char c, unsigned char width, unsigned char height) {
    return (u32)(u8)c << 16 | (u32)width << 8 | height;
}

FontBufferCacheElement* glTextMgr::FindGlyph(u8 c) {
    if (!mpMgr || !mp_FontBufferCache) return nullptr;
    u32 key = ComputeKeyCodeForCache((char)c, mpMgr->mPixelW, mpMgr->mPixelH);
    if (mpMgr->mTextTextureMode) key |= kTextTextureBit;
    return static_cast<FontBufferCacheElement*>(HashTab_Find(mp_FontBufferCache, key));
}

void glTextMgr::CacheStringTextureBuffers(char* s) {
    Create();
    glTextMgr* m = mpMgr;
    if (!s) return;
    const bool caps = CapsLock() && m->mSizeKey == Cinder::Crc32("big").Value();
    for (; *s; ++s) {
        if (caps && *s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
        const u8 c = (u8)*s;
        if (!m->mFreetypeReady || IsIconCode(c)) continue;
        const u32 key = ComputeKeyCodeForCache((char)c, m->mPixelW, m->mPixelH);
        if (auto* glyph = static_cast<FontBufferCacheElement*>(HashTab_Find(mp_FontBufferCache, key))) {
            // a glyph made while its size had no page (or before the page was freed) joins it
            const GlyphPage* page = GlyphPage_Find(m->mPixelW, m->mPixelH);
            if (!page || !page->Has(c))
                GlyphPage_Add(m->mPixelW, m->mPixelH, c, glyph->pixels, m->mTexW, m->mTexH);
            continue;
        }
        MakeGlyph(c, key);
    }
}

FontBufferCacheElement* glTextMgr::MakeGlyph(u8 c, u32 key) {
    glTextMgr* m = mpMgr;
    if (!sFace || !m->mpPixelHeap || !m->mpRecordHeap || !m->mpScratch) return nullptr;
    const u32 texW = m->mTexW, texH = m->mTexH;
    if (texW > m->mScratchSide || texH > m->mScratchSide) {
        // the big size is not the largest of the three: its scratch bitmap cannot hold this size
        if (!m->mHeapReported)
            OSReport("glTextMgr: the \"freetype\" big size is smaller than another size; larger glyphs are "
                     "not drawn\n");
        m->mHeapReported = true;
        return nullptr;
    }
    // room for the record and the cache's node behind it, and for the pixels, asked first: a heap that
    // runs out reports itself at length
    constexpr u32 kNodeRoom = 64;
    const bool room = Heap_Avail(m->mpRecordHeap, 1) >= sizeof(FontBufferCacheElement) + 2 * kNodeRoom &&
                      Heap_Avail(m->mpPixelHeap, 1) >= texW * texH + kNodeRoom;
    auto* glyph = room ? static_cast<FontBufferCacheElement*>(
                             Heap_AllocAlign(m->mpRecordHeap, sizeof(FontBufferCacheElement), 2))
                       : nullptr;
    u8* pixels = room ? static_cast<u8*>(Heap_AllocAlign(m->mpPixelHeap, texW * texH, ALIGN_32)) : nullptr;
    if (!glyph || !pixels) {
        if (!m->mHeapReported)
            OSReport("glTextMgr: the glyph heaps are full; characters not yet cached are not drawn\n");
        m->mHeapReported = true;
        if (glyph) Heap_Free(glyph);
        if (pixels) Heap_Free(pixels);
        return nullptr;
    }
    std::memset(glyph, 0, sizeof *glyph);
    glyph->character = c;
    glyph->pixels = pixels;

    if (!RenderGlyph(c)) {
        Heap_Free(pixels);
        Heap_Free(glyph);
        return nullptr;
    }
    const FT_GlyphSlot slot = sFace->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // A bitmap larger than the texture is cut to it.
    const u32 width = bitmap.width < texW ? bitmap.width : texW;
    const u32 rows = bitmap.rows < texH ? bitmap.rows : texH;
    glyph->halfCapHeight = m->maHalfCap[m->mSizeIndex];
    glyph->lastUsed = m->mFrameCount;
    glyph->uExtent = (f32)width / (f32)texW;
    glyph->vExtent = (f32)rows / (f32)texH;
    SetMetrics(glyph, slot, width, rows);

    // the bitmap's rows, zero-padded to the texture, into the processor's tiled layout
    u8* scratch = m->mpScratch;
    std::memset(scratch, 0, texW * texH);
    for (u32 y = 0; y < rows; ++y)
        std::memcpy(scratch + y * texW, BitmapRow(bitmap, y, bitmap.rows), width);
    SwizzleI8(texW, texH, scratch, pixels);
    GlyphPage_Add(m->mPixelW, m->mPixelH, c, pixels, texW, texH);
    if (HasTextures()) {
        glBindTexture(8, key);
        glTexImage2D(8, 0, 0, texW, texH, 0, GX_TF_I8, 1, pixels, 0);
    }
    // the pixels may lie where an expired glyph's did: the graphics processor must read them again
    DCFlushRange(pixels, texW * texH);

    glyph->key = key;
    // the cache's node comes from the record heap too, so it lives as long as the cache
    Mem_SetHeap(m->mpRecordHeap);
    const int stored = HashTab_Insert(mp_FontBufferCache, key, glyph);
    Mem_SetHeap(nullptr);
    if (!stored) {
        glTextMgr_FreeGlyph(glyph);
        return nullptr;
    }
    return glyph;
}

// ---- text-texture glyphs: the bare bitmap, no texture -------------------------------------------

FontBufferCacheElement* glTextMgr::GenerateCharacterForTextTexture(char c) {
    Create();
    glTextMgr* m = mpMgr;
    if (!m->mFreetypeReady || IsIconCode((u8)c)) return nullptr;
    const u32 key = ComputeKeyCodeForCache(c, m->mPixelW, m->mPixelH) | kTextTextureBit;
    if (auto* glyph = static_cast<FontBufferCacheElement*>(HashTab_Find(mp_FontBufferCache, key))) {
        glyph->lastUsed = m->mFrameCount;
        return glyph;
    }
    return MakeTextTextureGlyph((u8)c, key);
}

FontBufferCacheElement* glTextMgr::MakeTextTextureGlyph(u8 c, u32 key) {
    glTextMgr* m = mpMgr;
    if (!sFace || !m->mpPixelHeap || !m->mpRecordHeap) return nullptr;
    constexpr u32 kNodeRoom = 64;
    auto heapsFull = [m] {
        if (!m->mHeapReported)
            OSReport("glTextMgr: the glyph heaps are full; characters not yet cached are not drawn\n");
        m->mHeapReported = true;
    };
    auto* glyph = Heap_Avail(m->mpRecordHeap, 1) >= sizeof(FontBufferCacheElement) + 2 * kNodeRoom
                      ? static_cast<FontBufferCacheElement*>(
                            Heap_AllocAlign(m->mpRecordHeap, sizeof(FontBufferCacheElement), 2))
                      : nullptr;
    if (!glyph) {
        heapsFull();
        return nullptr;
    }
    std::memset(glyph, 0, sizeof *glyph);
    glyph->character = c;
    if (!RenderGlyph(c)) {
        Heap_Free(glyph);
        return nullptr;
    }
    const FT_GlyphSlot slot = sFace->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // the glyph's sizes are bytes: a larger bitmap is cut
    const u32 width = bitmap.width < 255 ? bitmap.width : 255;
    const u32 rows = bitmap.rows < 255 ? bitmap.rows : 255;
    glyph->halfCapHeight = m->maHalfCap[m->mSizeIndex];
    SetMetrics(glyph, slot, width, rows);
    glyph->lastUsed = m->mFrameCount;
    if (width && rows && bitmap.buffer) {
        u8* pixels = Heap_Avail(m->mpPixelHeap, 1) >= width * rows + kNodeRoom
                         ? static_cast<u8*>(Heap_AllocAlign(m->mpPixelHeap, width * rows, ALIGN_32))
                         : nullptr;
        if (!pixels) {
            heapsFull();
            Heap_Free(glyph);
            return nullptr;
        }
        for (u32 y = 0; y < rows; ++y)
            std::memcpy(pixels + y * width, BitmapRow(bitmap, y, bitmap.rows), width);
        glyph->pixels = pixels;
        glyph->lastUsed = 0; // expires at the first look at its bucket after frame 90
    }
    glyph->key = key;
    Mem_SetHeap(m->mpRecordHeap);
    const int stored = HashTab_Insert(mp_FontBufferCache, key, glyph);
    Mem_SetHeap(nullptr);
    if (!stored) {
        glTextMgr_FreeGlyph(glyph);
        return nullptr;
    }
    return glyph;
}
