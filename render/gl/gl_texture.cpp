/*
 * Texture calls write image, size, format, filters and wrap into the current texture object and
 * raise its reload flag; Flush later turns those fields into GX objects and loads them at the
 * object's map slot. The setters act on the texture last bound, so glBindTexture comes first.
 * GL_SetupTexRom shows a full sequence: bind, parameters, image, then palette count and palette
 * format. glTexImage2D also records the room of the image buffer, which glCopyTexImage2D checks
 * before GX writes into it. _glTexturing_Init makes the manager and the first objects, and leaves
 * one of them current.
 */
#include "render/gl/gl_texture.h"

#include <cstring>

#include "core/eng_math.h"
#include "core/heap.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/tex_anim_mgr.h"
#include "render/tex_rom.h"

namespace {
// 8x8 I8: one row of 8x4 tiles, so the tiled layout equals the linear one.
alignas(32) u8 sDefaultImage[64];
// Objects can be constructed before start-up fills the image, so GL_DefaultTextureImage fills it
// on first use and this flag remembers that.
bool sDefaultReady = false;

// The sum of the block numbers decides the shade: x=5, y=2 gives 1+0, odd, so black; x=5, y=6
// gives 1+1, even, so 0x80.
void FillDefaultImage() {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            sDefaultImage[y * 8 + x] = ((x / 4 + y / 4) & 1) ? 0x00 : 0x80;
    sDefaultReady = true;
}

constexpr u32 kPaletteBytes = 512; // 256 entries of 16 bits

// With mip levels the minifying filter is fixed to GX_LIN_MIP_NEAR and minFilter is not read; a
// mipCount of 5 allows levels 0 to 4. A mipCount of 0 keeps both bounds at level 0.
void InitLod(GXTexObj* obj, const TextureObject_t* t) {
    if (t->mipCount)
        GXInitTexObjLOD(obj, GX_LIN_MIP_NEAR, (GXTexFilter)t->magFilter, 0.0f, (f32)(t->mipCount - 1), 0.0f,
                        0, 0, GX_ANISO_1);
    else
        GXInitTexObjLOD(obj, (GXTexFilter)t->minFilter, (GXTexFilter)t->magFilter, 0.0f, 0.0f, 0.0f, 0, 0,
                        GX_ANISO_1);
}

// Both objects of a two-palette texture share one image and differ only in palette. The palette
// slot mapSlot + k is baked into the texture object here, so FlushImage must load tlutObj[k] into
// that same slot, and a change of mapSlot needs a rebuild.
void InitCI(TextureObject_t* t, int k, void* pal) {
    GXInitTlutObj(&t->tlutObj[k], pal, (GXTlutFmt)t->paletteFormat, 256);
    GXInitTexObjCI(&t->texObj[k], t->image, t->width, t->height, GX_TF_C8, (GXTexWrapMode)t->wrapS,
                   (GXTexWrapMode)t->wrapT, t->mipCount ? 1 : 0, t->mapSlot + k);
    InitLod(&t->texObj[k], t);
}

// Setting a value the field already holds leaves reload as it was, so repeated calls cost no
// rebuild.
void SetParam(u32* field, u32 value, TextureObject_t* t) {
    if (*field == value) return;
    *field = value;
    t->reload = 1;
}
} // namespace

// The address matters as well as the pixels: glCopyTexImage2D compares against it to recognise an
// object without a buffer of its own.
const u8* GL_DefaultTextureImage() {
    if (!sDefaultReady) FillDefaultImage();
    return sDefaultImage;
}

// A new object can be drawn at once: reload is set, and its I8 format takes the plain path in
// FlushImage although numPalettes is 2. With imageBytes at 0, no copy fits until glTexImage2D
// gives a buffer.
TextureObject_t::TextureObject_t(u32 name)
    : id(name), numPalettes(2), image(const_cast<u8*>(GL_DefaultTextureImage())), imageBytes(0),
      palette(nullptr), mapSlot(0), texObj{}, tlutObj{}, format(GX_TF_I8), paletteFormat(GX_TL_IA8), width(8),
      height(8), wrapS(GX_REPEAT), wrapT(GX_REPEAT), mipCount(0), magFilter(GX_NEAR), minFilter(GX_NEAR),
      mipmap(0), reload(1), animFrame(nullptr) {}

// Reads the object's width and height, so both must be set first. A single level takes one byte
// per pixel: 64x32 puts the palette 2048 bytes after the pixels.
void TextureObject_t::SetTexPalette(void* pixels, unsigned int mipcount) {
    u32 size = mipcount > 1 ? PixType_SizeofMipMaps(0x30818000, width, height, (int)mipcount, 1, 1)
                            : (u32)width * height;
    palette = static_cast<u8*>(pixels) + size;
}

// The two palettes lie one behind the other, 512 bytes each, so 1024 bytes are written out of the
// data cache before GX reads them from memory. Without a palette both TLUT objects are set up with
// null.
void TextureObject_t::FlushPalettized8Bit32Entry() {
    u8* pal = static_cast<u8*>(palette);
    if (pal) DCStoreRange(pal, 2 * kPaletteBytes);
    InitCI(this, 0, pal);
    InitCI(this, 1, pal ? pal + kPaletteBytes : nullptr);
    reload = 0;
}

// The result is that of the object actually shown, so a frame with two palettes makes the caller
// choose the two-palette material.
int TextureObject_t::Flush() {
    // The frame stands in for this object's image, in this object's map. A frame may be animated
    // itself; a ring of animated textures showing one another stops after a bounded walk.
    TextureObject_t* shown = this;
    // An object that names itself as its frame ends the walk at once. In a ring of two, ten hops
    // lead back to the start, which then shows its own image.
    for (int hops = 0; hops < kAnimFrameHops && shown->animFrame && shown->animFrame != shown; ++hops)
        shown = shown->animFrame;
    if (shown != this) {
        // A colour-index frame carries its palette slot inside the GX object; moved to another map
        // without a rebuild it would look up the wrong palette.
        if (shown->mapSlot != mapSlot) {
            shown->mapSlot = mapSlot;
            shown->reload = 1;
        }
        return shown->FlushImage();
    }
    return FlushImage();
}

// The rebuild depends on reload, but the load calls run on every flush, because another texture
// may have taken the map since the last one.
int TextureObject_t::FlushImage() {
    if (format == GX_TF_C8 && numPalettes == 2) {
        if (reload) FlushPalettized8Bit32Entry();
        GXLoadTlut(&tlutObj[0], mapSlot);
        GXLoadTexObj(&texObj[0], (GXTexMapID)mapSlot);
        GXLoadTlut(&tlutObj[1], mapSlot + 1);
        GXLoadTexObj(&texObj[1], (GXTexMapID)(mapSlot + 1));
        return 2;
    }
    if (format == GX_TF_C8) {
        if (reload) {
            if (palette) DCStoreRange(palette, kPaletteBytes);
            InitCI(this, 0, palette);
            reload = 0;
        }
        GXLoadTlut(&tlutObj[0], mapSlot);
        GXLoadTexObj(&texObj[0], (GXTexMapID)mapSlot);
        return 1;
    }
    if (reload) {
        GXInitTexObj(&texObj[0], image, width, height, (GXTexFmt)format, (GXTexWrapMode)wrapS,
                     (GXTexWrapMode)wrapT, mipmap);
        GXInitTexObjLOD(&texObj[0], (GXTexFilter)minFilter, (GXTexFilter)magFilter, 0.0f, 0.0f, 0.0f, 0, 0,
                        GX_ANISO_1);
        reload = 0;
    }
    GXLoadTexObj(&texObj[0], (GXTexMapID)mapSlot);
    return 1;
}

TextureObject_t* GL_CurrentTexture() {
    return static_cast<TextureObject_t*>(GLTextureMgr::GetCurrentTexture());
}

// ---- GL texture calls ---------------------------------------------------------------------------

void glGenTextures(unsigned long n, unsigned long* ids) {
    // Names are only chosen here; a name becomes a texture when glBindTexture first sees it.
    for (unsigned long i = 0; i < n; ++i) {
        // Random names until a free one turns up; names already handed out by this call count as
        // taken. After a bounded search the first free name from 5 up is taken.
        auto taken = [&](u32 name) {
            if (GLTextureMgr::FindTexture(name)) return true;
            for (unsigned long j = 0; j < i; ++j)
                if (ids[j] == name) return true;
            return false;
        };
        u32 name = 0;
        bool found = false;
        for (int tries = 0; tries < 4096 && !found; ++tries) {
            name = (u32)eng::rand();
            found = !taken(name);
        }
        // Starting at 5 keeps the search clear of the reserved names 1 to 4.
        for (u32 k = 5; !found && k < 0x10000; ++k)
            if (!taken(k)) name = k, found = true;
        // A failed search stores 0 for this entry, and the loop still goes on to the next.
        if (!found) {
            OSReport("glGenTextures: no free texture name\n");
            name = 0;
        }
        ids[i] = name;
    }
}

// An unknown name gets its object here. Reload is raised even if the texture was already current,
// so the next flush also writes a colour-index palette out of the cache again, and a palette
// edited in place shows after a bind.
void glBindTexture(unsigned long, unsigned long id) {
    auto* t = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture((u32)id));
    if (!t) t = static_cast<TextureObject_t*>(GLTextureMgr::AddTexture((u32)id, nullptr));
    GLTextureMgr::SetCurrentTexture(t);
    t->reload = 1;
}

// An object that still tracks texture records is kept; it goes through GL_RemoveTex when its
// records do. Unknown names are passed over.
void glDeleteTextures(unsigned long n, unsigned long* ids) {
    for (unsigned long i = 0; i < n; ++i) {
        GLTexture* t = GLTextureMgr::FindTexture((u32)ids[i]);
        if (t && t->mTracker.count == 0) GLTextureMgr::DeleteTexture((u32)ids[i], nullptr);
    }
}

unsigned char glIsTexture(unsigned long id) {
    return GLTextureMgr::FindTexture((u32)id) ? 1 : 0;
}

// The pixels are kept by pointer, not copied, so they must outlive their use by the texture. A
// mipcount of 0 or 1 both mean a single level and are stored as 0.
void glTexImage2D(unsigned long, int level, int, unsigned long width, unsigned long height, int,
                  unsigned long format, unsigned long type, void* pixels, unsigned int mipcount) {
    TextureObject_t* t = GL_CurrentTexture();
    if (!t) {
        OSReport("glTexImage2D: no current texture\n");
        return;
    }
    t->format = (u32)format;
    t->width = (u16)width;
    t->height = (u16)height;
    t->image = pixels;
    // The room is worked out from the same size, format and levels the image is given with; a null
    // image has room 0, so later copies into it are refused.
    t->imageBytes = pixels ? GXGetTexBufferSize((u16)width, (u16)height, (u32)format, mipcount > 1 ? 1 : 0,
                                                (u8)(mipcount > 1 ? mipcount : 0))
                           : 0;
    t->mipmap = level != 0;
    t->reload = 1;
    // Has to follow the width and height assignments, since SetTexPalette measures the image with
    // them. Other formats or types leave the palette pointer as it was.
    if (format == GX_TF_C8 && type == 1) t->SetTexPalette(pixels, mipcount);
    t->mipCount = mipcount > 1 ? mipcount : 0;
}

// Values are GX filter and wrap constants, stored unchanged. Other parameter names are ignored.
void glTexParameteri(unsigned long, unsigned long pname, int value) {
    TextureObject_t* t = GL_CurrentTexture();
    if (!t) return;
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
        SetParam(&t->magFilter, (u32)value, t);
        break;
    case GL_TEXTURE_MIN_FILTER:
        SetParam(&t->minFilter, (u32)value, t);
        break;
    case GL_TEXTURE_WRAP_S:
        SetParam(&t->wrapS, (u32)value, t);
        break;
    case GL_TEXTURE_WRAP_T:
        SetParam(&t->wrapT, (u32)value, t);
        break;
    default:
        break;
    }
}

// Reload is needed because the second texture and TLUT object are built only on the two-palette
// path.
void wiiglSetNumPalettes(unsigned char n) {
    if (TextureObject_t* t = GL_CurrentTexture()) t->numPalettes = n, t->reload = 1;
}

void wiiglSetTLUTFormat(GXTlutFmt f) {
    if (TextureObject_t* t = GL_CurrentTexture()) t->paletteFormat = f, t->reload = 1;
}

// Call it after glTexImage2D, which may point the palette behind the image and so overwrite this
// one. The memory must hold 512 bytes for each palette in use.
void wiiglSetTexPalette(void* palette) {
    if (TextureObject_t* t = GL_CurrentTexture()) t->palette = palette, t->reload = 1;
}

void glTexEnvi(unsigned long, unsigned long, int mode) {
    __gl.texEnvMode = (u32)mode;
}

void glActiveTexture(unsigned long) {}

void glCopyTexImage2D(unsigned long, int, int format, int x, int y, unsigned long width, unsigned long height,
                      int clear) {
    TextureObject_t* t = GL_CurrentTexture();
    if (!t) return;
    if (!t->image || t->image == GL_DefaultTextureImage()) {
        OSReport("glCopyTexImage2D: texture %u has no image buffer of its own; copy refused\n", t->id);
        return;
    }
    // The casts cut a width of 65600 down to 64, which would give a small size that seems to fit;
    // the range test on the full values below catches that.
    u32 need = GXGetTexBufferSize((u16)width, (u16)height, (u32)format, 0, 0);
    if (width > 0xFFFF || height > 0xFFFF || need == 0 || need > t->imageBytes) {
        OSReport("glCopyTexImage2D: a %lux%lu copy in format %d needs %u bytes; texture %u's image holds %u; "
                 "copy refused\n",
                 width, height, format, need, t->id, t->imageBytes);
        return;
    }
    // The object changes only after the checks have passed, so a refused copy leaves the texture
    // as it was.
    t->format = (u32)format;
    t->width = (u16)width;
    t->height = (u16)height;
    t->reload = 1;
    // A clearing copy resets depth only while depth writes are on, so the mask is set and
    // committed before GXCopyTex.
    glDepthMask(1);
    glState_Commit();
    const GXRenderModeObj* rm = __gl.renderMode;
    // Antialiasing and the vertical filter are off for the copy, so the texture gets unfiltered
    // pixels; the render mode's filter is set again afterwards.
    GXSetCopyFilter(0, rm ? rm->sample_pattern : nullptr, 0, rm ? rm->vfilter : nullptr);
    // GX counts rows from the top, so y is flipped: in a 480-line buffer, y=0 with height 100
    // starts at row 380.
    GXSetTexCopySrc((u16)x, (u16)((s32)_glFrameBufferHeight() - y - (s32)height), (u16)width, (u16)height);
    GXSetTexCopyDst((u16)width, (u16)height, (GXTexFmt)format, 0);
    GXCopyTex(t->image, clear != 0);
    // Makes later drawing wait for the copy, since the image is about to be used as a texture.
    GXPixModeSync();
    if (rm) GXSetCopyFilter(rm->aa, rm->sample_pattern, 1, rm->vfilter);
    // The texture comes back on map 0, so the flush below leaves it ready for the materials that
    // sample that map.
    if (t->mapSlot != 0) {
        t->mapSlot = 0;
        t->reload = 1;
    }
    t->Flush();
}

// ---- texture records ----------------------------------------------------------------------------

void GL_SetupTexRom(TexRom* t, unsigned int id) {
    // A record without a name takes the id it is set up under; one that already has a name keeps
    // it, which GL_RemoveTex allows for.
    if (t->textureName == 0) t->textureName = id;
    if (TexRom_isAnimated(t)) TexAnimMgr::AddTexRom(t);
    glBindTexture(8, id);
    glTexParameteri(8, GL_TEXTURE_WRAP_S, (t->flags & TEXROM_WRAP_S) ? GX_REPEAT : GX_CLAMP);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, (t->flags & TEXROM_WRAP_T) ? GX_REPEAT : GX_CLAMP);
    glTexParameteri(8, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
    // Done before the image size and the minifying filter are worked out, as both depend on the
    // level count.
    if (t->mipCount < 1) t->mipCount = 1;
    if (u8* img = TexRom_Image(t)) DCStoreRange(img, TexRom_SizeofMipMaps(t));
    glTexParameteri(8, GL_TEXTURE_MIN_FILTER, t->mipCount < 2 ? GX_LINEAR : GX_LIN_MIP_NEAR);
    u32 format;
    switch (PixType_Class(t->pixelType)) {
    case 1:
        format = GX_TF_I8;
        break;
    case 2:
        format = GX_TF_IA8;
        break;
    case 3:
        format = GX_TF_C8;
        break;
    case 5:
    case 8:
        format = GX_TF_RGBA8;
        break;
    default:
        format = GX_TF_RGB565;
        break;
    }
    // glTexImage2D tests only for type 1, which together with GX_TF_C8 puts the palette behind the
    // image.
    u32 type = 1;
    switch (t->pixelType & 0x0FFFFFFFu) {
    case 0x1044444:
        type = 8;
        break;
    case 0x1045551:
    case 0x528004:
        type = 9;
        break;
    case 0x1035650:
        type = 10;
        break;
    default:
        break;
    }
    glTexImage2D(8, 0, 0, t->width, t->height, 0, format, type, TexRom_Image(t), t->mipCount);
    // The record's own palette position wins over the rule of the palette behind the image.
    if (format == GX_TF_C8 && t->palette) wiiglSetTexPalette(t->palette.get());
    // Either one-palette flag gives a single palette, and the RGB565 flag also decides its format.
    // A record with neither flag gets two IA8 palettes, which take up two maps when flushed.
    wiiglSetNumPalettes((t->flags & (TEXROM_ONE_PALETTE_RGB565 | TEXROM_ONE_PALETTE_IA8)) ? 1 : 2);
    wiiglSetTLUTFormat((t->flags & TEXROM_ONE_PALETTE_RGB565) ? GX_TL_RGB565 : GX_TL_IA8);
}

// GL_RemoveTex skips records by the same flag, so it must not change between adding and removing a
// record.
void GL_AddTexRom(TexRom* t, unsigned int id) {
    if (t->flags & TEXROM_NOT_REGISTERED) return;
    GLTexture* tex = GLTextureMgr::FindTexture(id);
    // A name not yet known counts as 0 records, so a count still at 0 after AddTexture also means
    // the record was not tracked.
    const u32 before = tex ? tex->mTracker.count : 0;
    tex = GLTextureMgr::AddTexture(id, t);
    // A record the object could not track (no memory for its list) is not shown: nothing would
    // take it off the object when it goes.
    if (tex->mTracker.count == before) {
        OSReport("GL_AddTexRom: no room to track a record of texture 0x%08X: not shown\n", id);
        return;
    }
    GL_SetupTexRom(t, id);
}

void GL_RemoveTex(TexRom* t, unsigned int id) {
    if (t->flags & TEXROM_NOT_REGISTERED) return;
    // The last record gone: no animation of the name is left, whichever record registered it.
    if (GLTextureMgr::DeleteTexture(id, t) == 0) TexAnimMgr::RemoveTexRom(id);
    // A record that names another texture animated that name: its animation goes with the record.
    if (t->textureName != id) {
        // Another record may have registered the animation of that name since, so it is removed
        // only if the helper still points at this record.
        const TexRomAnimHelper* h = TexAnimMgr::FindHelper(t->textureName);
        if (h && h->mpTexRom == t) TexAnimMgr::RemoveTexRom(t->textureName);
    }
}

// ---- start-up -----------------------------------------------------------------------------------

void _glTextureManager_Init() {
    FillDefaultImage();
    if (!GLTextureMgr::mpInstance) GLTextureMgr::Create();
    Mem_SetHeap(__gl.heap);
    for (u32 name = 0; name <= 2; ++name) {
        if (GLTextureMgr::FindTexture(name)) continue;
        auto* t = static_cast<TextureObject_t*>(GLTextureMgr::AddTexture(name, nullptr));
        t->reload = 1;
    }
    GLTextureMgr::SetCurrentTexture(GLTextureMgr::FindTexture(2));
    Mem_SetHeap(nullptr);
}

void _glTexturing_Init() {
    __gl.texture2D = 0;
    _glTextureManager_Init();
    GXSetNumIndStages(0);
    GXSetNumChans(1);
    glForceFixedAlphaEXT(1.0f);
    // Table 0 passes colours through; tables 1 to 3 spread one channel over all three and keep
    // alpha, so (10, 20, 30) read through table 2 becomes (20, 20, 20). The first four stages
    // start on table 0.
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
    for (u32 i = 0; i < 4; ++i)
        GXSetTevSwapMode((GXTevStageID)i, GX_TEV_SWAP0, GX_TEV_SWAP0);
    _glMatrix_UpdateTextureMatrix();
}
