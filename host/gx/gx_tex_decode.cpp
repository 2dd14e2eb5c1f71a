// Decoding of GX's tiled texture formats.
#include "host/gx/gx_enum.h"
#include "host/gx/gx_texture.h"

bool GXTexture_TileOf(u32 format, GXTexTile* tile) {
    switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR:
    case GX_CTF_R4:
    case GX_CTF_Z4:
        *tile = {8, 8, 32};
        return true;
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8:
    case GX_CTF_RA4:
    case GX_CTF_A8:
    case GX_CTF_R8:
    case GX_CTF_G8:
    case GX_CTF_B8:
    case GX_TF_Z8:
    case GX_CTF_Z8M:
    case GX_CTF_Z8L:
        *tile = {8, 4, 32};
        return true;
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_C14X2:
    case GX_CTF_RA8:
    case GX_CTF_RG8:
    case GX_CTF_GB8:
    case GX_TF_Z16:
    case GX_CTF_Z16L:
        *tile = {4, 4, 32};
        return true;
    case GX_TF_RGBA8:
    case GX_TF_Z24X8:
    case GX_CTF_YUVA8:
        *tile = {4, 4, 64};
        return true;
    default:
        return false;
    }
}

u32 GXTexture_LevelSize(u32 format, u32 w, u32 h) {
    GXTexTile t;
    if (!GXTexture_TileOf(format, &t)) return 0;
    return ((w + t.w - 1) / t.w) * ((h + t.h - 1) / t.h) * t.bytes;
}

bool GXTexture_Decode(const u8* src, u32 w, u32 h, u32 format, const u8* tlut, u32 numEntries, u32 tlutFormat,
                      u8* rgba) {
    return false;
}
