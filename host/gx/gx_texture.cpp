// Texture and palette objects, the eight texture maps and the sixteen (+4 large) palette slots,
// and texture buffer sizes. Images stay in the caller's memory; decoded copies live in the
// texture cache (gx_tex_cache.cpp) until GXInvalidateTexAll.
#include <cmath>
#include <cstring>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_texture.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
// Counts halvings of the larger side until it reaches 1, which is the index of the smallest mipmap
// level: 640x480 goes 640, 320 and so on down to 5, 2, 1, giving 9. A size of 0 or 1 gives 0.
u8 MaxLodOf(u16 w, u16 h) {
    u32 m = w > h ? w : h;
    u8 lod = 0;
    while (m > 1) {
        m >>= 1;
        ++lod;
    }
    return lod;
}
} // namespace

namespace {
// Shared by the direct and colour-index initialisers. The whole object is zeroed first, so user
// data, palette, anisotropy and LOD settings made earlier are lost: the other setters must come
// after this.
void InitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, u32 format, GXTexWrapMode wrapS,
                GXTexWrapMode wrapT, u8 mipmap) {
    std::memset(obj, 0, sizeof *obj);
    obj->image = image;
    obj->width = width;
    obj->height = height;
    obj->format = (u8)format;
    // An out-of-range wrap mode falls back to clamping, so the getters hand back only modes below
    // GX_MAX_TEXWRAPMODE.
    obj->wrapS = (u8)(wrapS < GX_MAX_TEXWRAPMODE ? wrapS : GX_CLAMP);
    obj->wrapT = (u8)(wrapT < GX_MAX_TEXWRAPMODE ? wrapT : GX_CLAMP);
    obj->mipmap = mipmap ? 1 : 0;
    obj->minFilter = mipmap ? (u8)GX_LIN_MIP_LIN : (u8)GX_LINEAR;
    obj->magFilter = GX_LINEAR;
    obj->minLod = 0;
    // Without mipmaps the range is 0 to 0, which keeps sampling on the base level.
    obj->maxLod = mipmap ? (f32)MaxLodOf(width, height) : 0.0f;
    obj->lodBias = 0;
    obj->edgeLod = 1;
}

} // namespace

void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, u8 mipmap) {
    GX_LOG("GXInitTexObj(%ux%u,%u,%u,%u,%u)", width, height, (u32)format, (u32)wrapS, (u32)wrapT,
           mipmap ? 1 : 0);
    InitTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap);
}

void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, GXCITexFmt format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, u8 mipmap, u32 tlutName) {
    GX_LOG("GXInitTexObjCI(%ux%u,%u,%u,%u,%u,%u)", width, height, (u32)format, (u32)wrapS, (u32)wrapT,
           mipmap ? 1 : 0, tlutName);
    InitTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap);
    // Must follow InitTexObj, whose memset clears both fields. The palette is only named here; its
    // entries come from GXLoadTlut.
    obj->colorIndex = 1;
    obj->tlutName = tlutName;
}

void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilt, GXTexFilter magFilt, f32 minLod, f32 maxLod,
                     f32 lodBias, u8 biasClamp, u8 doEdgeLod, GXAnisotropy maxAniso) {
    GX_LOG("GXInitTexObjLOD(%u,%u,%g,%g,%g)", (u32)minFilt, (u32)magFilt, minLod, maxLod, lodBias);
    obj->minFilter = (u8)(minFilt <= GX_LIN_MIP_LIN ? minFilt : GX_LINEAR);
    // Magnification has no mipmap variants, so only the low bit counts: GX_LIN_MIP_LIN (5) is kept
    // as 1, linear.
    obj->magFilter = (u8)(magFilt & 1);
    // the hardware holds LODs in 4.4 fixed point (0 .. 10) and the bias in s2.5 (-4 .. 3.99)
    auto clampf = [](f32 v, f32 lo, f32 hi) { return v < lo ? lo : v > hi ? hi : v; };
    obj->minLod = clampf(minLod, 0, 10);
    obj->maxLod = clampf(maxLod, 0, 10);
    obj->lodBias = clampf(lodBias, -4, 3.99f);
    obj->biasClamp = biasClamp ? 1 : 0;
    obj->edgeLod = doEdgeLod ? 1 : 0;
    obj->maxAniso = (u8)(maxAniso < GX_MAX_ANISOTROPY ? maxAniso : GX_ANISO_1);
}

// Swaps only the pointer; size, format and sampling stay. A map already loaded keeps its old
// image, since GXLoadTexObj copies the object.
void GXInitTexObjData(GXTexObj* obj, void* image) {
    obj->image = image;
}

void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT) {
    obj->wrapS = (u8)(wrapS < GX_MAX_TEXWRAPMODE ? wrapS : GX_CLAMP);
    obj->wrapT = (u8)(wrapT < GX_MAX_TEXWRAPMODE ? wrapT : GX_CLAMP);
}

void GXInitTexObjFilter(GXTexObj* obj, GXTexFilter minFilt, GXTexFilter magFilt) {
    obj->minFilter = (u8)(minFilt <= GX_LIN_MIP_LIN ? minFilt : GX_LINEAR);
    obj->magFilter = (u8)(magFilt & 1);
}

// Changes the palette name alone and does not turn a direct-colour object into a colour-index one.
void GXInitTexObjTlut(GXTexObj* obj, u32 tlutName) {
    obj->tlutName = tlutName;
}

void GXInitTexObjUserData(GXTexObj* obj, void* userData) {
    obj->userData = userData;
}

void* GXGetTexObjUserData(const GXTexObj* obj) {
    return obj->userData;
}

void* GXGetTexObjData(const GXTexObj* obj) {
    return const_cast<void*>(obj->image);
}

u16 GXGetTexObjWidth(const GXTexObj* obj) {
    return obj->width;
}

u16 GXGetTexObjHeight(const GXTexObj* obj) {
    return obj->height;
}

GXTexFmt GXGetTexObjFmt(const GXTexObj* obj) {
    return (GXTexFmt)obj->format;
}

GXTexWrapMode GXGetTexObjWrapS(const GXTexObj* obj) {
    return (GXTexWrapMode)obj->wrapS;
}

GXTexWrapMode GXGetTexObjWrapT(const GXTexObj* obj) {
    return (GXTexWrapMode)obj->wrapT;
}

u8 GXGetTexObjMipMap(const GXTexObj* obj) {
    return obj->mipmap;
}

// True only when every border texel has zero alpha. With both axes clamped, coordinates outside
// the image repeat those texels, so nothing shows there. False also covers every case that cannot
// be decided cheaply.
bool GXHost_TexObjClearBeyondEdge(const GXTexObj* obj) {
    // larger images are not decoded for this: answered as not certain
    constexpr u32 kMaxSide = 256;
    if (!obj || !obj->image || obj->colorIndex || obj->mipmap || obj->wrapS != GX_CLAMP ||
        obj->wrapT != GX_CLAMP)
        return false;
    const u32 w = obj->width, h = obj->height;
    // Zero sides must go before the h - 1 and w - 1 below, which would wrap. The index formats are
    // tested here too, because GXInitTexObj can store one without setting colorIndex, and no
    // palette is passed to the decoder.
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || obj->format == GX_TF_C4 ||
        obj->format == GX_TF_C8 || obj->format == GX_TF_C14X2)
        return false;
    // A copy kept on the graphics side may not be in memory yet, so decoding these bytes could
    // judge an old picture.
    if (GXCopyTargets_Over(obj->image, GXTexture_LevelSize(obj->format, w, h))) return false;
    // Kept between calls to reuse its allocation, at most 256 x 256 x 4 = 262144 bytes. Calls
    // share it, so two must not run at once.
    static std::vector<u8> rgba;
    rgba.resize((size_t)w * h * 4);
    if (!GXTexture_Decode(static_cast<const u8*>(obj->image), w, h, obj->format, nullptr, 0, 0, rgba.data()))
        return false;
    // Alpha is the fourth byte of a texel: with w = 8, texel (7, 1) reads byte (8 + 7) * 4 + 3 =
    // 63.
    auto alpha = [&](u32 x, u32 y) { return rgba[((size_t)y * w + x) * 4 + 3]; };
    for (u32 x = 0; x < w; ++x)
        if (alpha(x, 0) || alpha(x, h - 1)) return false;
    for (u32 y = 0; y < h; ++y)
        if (alpha(0, y) || alpha(w - 1, y)) return false;
    return true;
}

void GXLoadTexObj(const GXTexObj* obj, GXTexMapID id) {
    GX_LOG("GXLoadTexObj(%u,%ux%u,%u)", (u32)id, obj->width, obj->height, obj->format);
    if (id >= GX_MAX_TEXMAP) {
        OSReport("GXLoadTexObj: texture map %u is out of range\n", (u32)id);
        return;
    }
    GXTexMapSlot& m = GXState_Get().texMaps[id];
    m.loaded = true;
    // Copied by value, so later changes to the caller's object need another load. The image itself
    // is still only pointed to and must outlive its use.
    m.obj = *obj;
    GXState_Get().dirty |= kGXDirtyTextures;
    GXFifo_Write(35);
}

void GXInitTlutObj(GXTlutObj* obj, void* lut, GXTlutFmt format, u16 numEntries) {
    GX_LOG("GXInitTlutObj(%u,%u)", (u32)format, numEntries);
    std::memset(obj, 0, sizeof *obj);
    obj->lut = lut;
    obj->format = (u8)(format < GX_MAX_TLUTFMT ? format : GX_TL_IA8);
    obj->numEntries = numEntries;
}

// The palette's entries are copied at the load, as the hardware copies them into its texture
// memory: later writes to the palette show only after the next load.
void GXLoadTlut(const GXTlutObj* obj, u32 tlutName) {
    GX_LOG("GXLoadTlut(%u,%u,%u)", tlutName, obj->format, obj->numEntries);
    if (tlutName > GX_BIGTLUT3) {
        OSReport("GXLoadTlut: palette %u is out of range\n", tlutName);
        return;
    }
    GXTexture_LoadTlut(tlutName, static_cast<const u8*>(obj->lut), obj->numEntries, obj->format);
    // Maps already loaded may use this palette, so textures are marked dirty although no map
    // changed.
    GXState_Get().dirty |= kGXDirtyTextures;
    GXFifo_Write(15);
}

void GXInvalidateTexAll() {
    GX_LOG("GXInvalidateTexAll()");
    // Decoded copies are marked for a check of their bytes at the next use, not thrown away.
    GXTexture_InvalidateAll();
    GXFifo_Write(10);
}

// Adds up the levels in whole tiles, or answers 0 for an unknown format. With 4x4 tiles of 32
// bytes, an 8x8 image of four levels takes 128 + 32 + 32 + 32 = 224.
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, u8 mipmap, u8 maxLod) {
    GXTexTile tile;
    if (!GXTexture_TileOf(format, &tile)) return 0;
    u32 w = width, h = height, size = 0;
    // maxLod is used as a count of levels, not the index of the last; 0 counts as one level.
    u32 levels = mipmap ? (maxLod ? maxLod : 1u) : 1u;
    for (u32 l = 0; l < levels; ++l) {
        size += ((w + tile.w - 1) / tile.w) * ((h + tile.h - 1) / tile.h) * tile.bytes;
        // Ends the chain at 1x1 even when maxLod asks for more, so no repeated 1x1 levels are
        // added.
        if (w == 1 && h == 1) break;
        // Each side halves on its own and stops at 1: 16x4 goes to 8x2, 4x1, 2x1, 1x1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return size;
}
