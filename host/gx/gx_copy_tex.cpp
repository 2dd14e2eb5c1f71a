// Copies from the embedded frame buffer into textures: the copy source and destination, and
// GXCopyTex, which draws the source rectangle (colour or depth), halved with a box filter when the
// destination asks for it, into a GL texture kept for the destination address (gx_copy_targets.cpp);
// and the tiled layout of each copy format, which the destination memory gets when the processor
// reads it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_texture.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
bool sThroughMemory = false;

bool IsDepthFormat(u32 f) {
    return f == GX_TF_Z8 || f == GX_TF_Z16 || f == GX_TF_Z24X8 || f == GX_CTF_Z4 || f == GX_CTF_Z8M ||
           f == GX_CTF_Z8L || f == GX_CTF_Z16L;
}

// Luma of the copy formats without colour (the hardware's RGB to Y conversion).
u8 Luma(const u8* p) {
    int y = (66 * p[0] + 129 * p[1] + 25 * p[2] + 128) / 256 + 16;
    return (u8)std::min(y, 255);
}

u16 To565(const u8* p) {
    return (u16)((p[0] * 31 + 127) / 255 << 11 | (p[1] * 63 + 127) / 255 << 5 | (p[2] * 31 + 127) / 255);
}

u16 To5A3(const u8* p) {
    if (p[3] == 255)
        return (u16)(0x8000 | (p[0] * 31 + 127) / 255 << 10 | (p[1] * 31 + 127) / 255 << 5 |
                     (p[2] * 31 + 127) / 255);
    return (u16)((p[3] * 7 + 127) / 255 << 12 | (p[0] * 15 + 127) / 255 << 8 | (p[1] * 15 + 127) / 255 << 4 |
                 (p[2] * 15 + 127) / 255);
}

// The bytes of texel i (0 .. tile texels - 1) of a tile, from an RGBA texel (colour copies) or
// the 24-bit depth in r, g, b order (depth copies, z >> 16 in p[0]).
void PutTexel(u8* tile, u32 i, u32 fmt, const u8* p) {
    auto put4 = [&](u8 v4) {
        u8& b = tile[i / 2];
        b = (i & 1) ? (u8)((b & 0xF0) | v4) : (u8)((b & 0x0F) | v4 << 4);
    };
    auto put16 = [&](u16 v) {
        tile[i * 2] = (u8)(v >> 8);
        tile[i * 2 + 1] = (u8)v;
    };
    switch (fmt) {
    case GX_TF_I4:
        put4((u8)(Luma(p) >> 4));
        break;
    case GX_CTF_R4:
    case GX_CTF_Z4:
        put4((u8)(p[0] >> 4));
        break;
    case GX_TF_I8:
        tile[i] = Luma(p);
        break;
    case GX_TF_IA4:
        tile[i] = (u8)((p[3] & 0xF0) | Luma(p) >> 4);
        break;
    case GX_CTF_RA4:
        tile[i] = (u8)((p[3] & 0xF0) | p[0] >> 4);
        break;
    case GX_TF_IA8:
        tile[i * 2] = p[3], tile[i * 2 + 1] = Luma(p);
        break;
    case GX_CTF_RA8:
        tile[i * 2] = p[3], tile[i * 2 + 1] = p[0];
        break;
    case GX_CTF_RG8:
        tile[i * 2] = p[0], tile[i * 2 + 1] = p[1];
        break;
    case GX_CTF_GB8:
        tile[i * 2] = p[1], tile[i * 2 + 1] = p[2];
        break;
    case GX_CTF_A8:
        tile[i] = p[3];
        break;
    case GX_CTF_R8:
    case GX_TF_Z8:
        tile[i] = p[0];
        break;
    case GX_CTF_G8:
    case GX_CTF_Z8M:
        tile[i] = p[1];
        break;
    case GX_CTF_B8:
    case GX_CTF_Z8L:
        tile[i] = p[2];
        break;
    case GX_TF_Z16:
        tile[i * 2] = p[0], tile[i * 2 + 1] = p[1];
        break;
    case GX_CTF_Z16L:
        tile[i * 2] = p[1], tile[i * 2 + 1] = p[2];
        break;
    case GX_TF_RGB565:
        put16(To565(p));
        break;
    case GX_TF_RGB5A3:
        put16(To5A3(p));
        break;
    default: // RGBA8, Z24X8, YUVA8: alpha-red pairs, then green-blue pairs
        tile[i * 2] = p[3], tile[i * 2 + 1] = p[0];
        tile[32 + i * 2] = p[1], tile[32 + i * 2 + 1] = p[2];
        break;
    }
}

} // namespace

void GXSetTexCopySrc(u16 left, u16 top, u16 wd, u16 ht) {
    GX_LOG("GXSetTexCopySrc(%u,%u,%u,%u)", left, top, wd, ht);
    GXState& s = GXState_Get();
    s.texCopySrc[0] = left;
    s.texCopySrc[1] = top;
    s.texCopySrc[2] = wd;
    s.texCopySrc[3] = ht;
    GXFifo_Write(10);
}

void GXSetTexCopyDst(u16 wd, u16 ht, GXTexFmt format, u8 mipmap) {
    GX_LOG("GXSetTexCopyDst(%u,%u,%u,%u)", wd, ht, (u32)format, mipmap ? 1 : 0);
    GXState& s = GXState_Get();
    s.texCopyDstW = wd;
    s.texCopyDstH = ht;
    s.texCopyFmt = format;
    s.texCopyMip = mipmap != 0;
    GXFifo_Write(15);
}

void GXCopy_Encode(const u8* rgba, u32 w, u32 h, u32 fmt, u32 dw, u32 dh, u8* out) {
    GXTexTile tile;
    if (!GXTexture_TileOf(fmt, &tile)) return;
    std::memset(out, 0, GXTexture_LevelSize(fmt, dw, dh));
    u32 texels = tile.w * tile.h;
    for (u32 ty = 0, t = 0; ty < dh; ty += tile.h)
        for (u32 tx = 0; tx < dw; tx += tile.w, ++t) {
            u8* tb = out + (size_t)t * tile.bytes;
            for (u32 i = 0; i < texels; ++i) {
                u32 x = tx + i % tile.w, y = ty + i / tile.w;
                if (x >= w || y >= h || x >= dw || y >= dh) continue;
                PutTexel(tb, i, fmt, &rgba[((size_t)y * w + x) * 4]);
            }
        }
}

// The destination holds the source rectangle (halved with the mipmap flag) laid out at the
// destination's width and height; the EFB reads alpha 255 in the formats without alpha. The
// picture stays on the graphics side until the processor reads the destination.
void GXCopyTex(void* dest, u8 clear) {
    GX_LOG("GXCopyTex(%u)", clear ? 1 : 0);
    GXFifo_Write(20);
    GXState& s = GXState_Get();
    u32 fmt = s.texCopyFmt;
    GXTexTile tile;
    if (!GXTexture_TileOf(fmt, &tile) || fmt == GX_TF_CMPR || fmt == GX_TF_C4 || fmt == GX_TF_C8 ||
        fmt == GX_TF_C14X2) {
        OSReport("GXCopyTex: format 0x%X cannot be a copy destination\n", fmt);
        return;
    }
    if (!dest || !GXGL_Ready()) return;
    u32 left = std::min<u32>(s.texCopySrc[0], kGXEfbWidth),
        top = std::min<u32>(s.texCopySrc[1], kGXEfbHeight);
    u32 w = std::min<u32>(s.texCopySrc[2], kGXEfbWidth - left),
        h = std::min<u32>(s.texCopySrc[3], kGXEfbHeight - top);
    u32 dw = s.texCopyDstW, dh = s.texCopyDstH;
    if (w == 0 || h == 0 || dw == 0 || dh == 0) return;
    if (dw > 1024 || dh > 1024) {
        OSReport("GXCopyTex: a %ux%u destination is larger than a texture can be; not copied\n", dw, dh);
        return;
    }

    // write-backs before the copy are older than it
    GXTexture_ApplyWritten();
    u32 size = GXTexture_LevelSize(fmt, dw, dh);
    GXCopyTarget* t = GXCopyTargets_Make(dest, size, fmt, dw, dh);
    t->w = std::min(s.texCopyMip ? std::max(w / 2, 1u) : w, dw);
    t->h = std::min(s.texCopyMip ? std::max(h / 2, 1u) : h, dh);
    if (GXGL_Drawing())
        GXCopy_Draw(*t, left, top, w, h, s.texCopyMip, IsDepthFormat(fmt), !GXPixelFmt_HasAlpha(s.pixelFmt));
    GXTexture_InvalidateRange(dest, size);
    if (sThroughMemory) {
        DCInvalidateRange(dest, size);
        DCStoreRange(dest, size);
    }

    GXGL_BindEfb();
    if (clear)
        GXEfb_Clear(left, top, std::min<u32>(s.texCopySrc[2], kGXEfbWidth - left),
                    std::min<u32>(s.texCopySrc[3], kGXEfbHeight - top));
    GXStats_CountTexCopy();
}

void GXHost_SetCopiesThroughMemory(bool on) {
    sThroughMemory = on;
}
