// Decoding of GX's tiled texture formats. Images are rows of tiles, left to right and top to
// bottom; texels inside a tile are rows, left to right; 16-bit values are big-endian.
#include "host/gx/gx_enum.h"
#include "host/gx/gx_texture.h"

namespace {
// Multiplying by 17 copies the four bits into both halves of the byte, so 0 stays 0, 10 becomes
// 0xAA and 15 reaches 255. The argument must already be masked to four bits, as the callers do.
inline u8 X4(u32 v) {
    return (u8)(v * 17);
}
// The top bits are repeated below the value so that the range ends at 255 and not at 248: 31 gives
// 248 | 7 = 255, and 16 gives 128 | 4 = 132.
inline u8 X5(u32 v) {
    return (u8)(v << 3 | v >> 2);
}
inline u8 X6(u32 v) {
    return (u8)(v << 2 | v >> 4);
}
// Three bits are repeated until the byte is full: 5 (binary 101) gives 160 | 20 | 2 = 182, and 7
// gives 255.
inline u8 X3(u32 v) {
    return (u8)(v << 5 | v << 2 | v >> 1);
}
// Put together byte by byte, so the result depends on neither the host's byte order nor the
// pointer's alignment.
inline u16 Be16(const u8* p) {
    return (u16)(p[0] << 8 | p[1]);
}

inline void Put(u8* o, u8 r, u8 g, u8 b, u8 a) {
    o[0] = r, o[1] = g, o[2] = b, o[3] = a;
}

void Rgb565(u16 v, u8* o) {
    Put(o, X5(v >> 11 & 31), X6(v >> 5 & 63), X5(v & 31), 255);
}

// The top bit picks the layout of each texel: set, five bits a channel and opaque; clear, three
// bits of alpha and four a channel. 0x3F00 has it clear and gives red 255, green and blue 0, alpha
// X3(3) = 109.
void Rgb5a3(u16 v, u8* o) {
    if (v & 0x8000)
        Put(o, X5(v >> 10 & 31), X5(v >> 5 & 31), X5(v & 31), 255);
    else
        Put(o, X4(v >> 8 & 15), X4(v >> 4 & 15), X4(v & 15), X3(v >> 12 & 7));
}

// A palette entry: IA8 entries are the alpha byte, then the intensity byte.
void Entry(const u8* tlut, u32 n, u32 fmt, u32 index, u8* o) {
    // A missing palette or an index past its loaded entries gives transparent black, and this is
    // tested before the entry's address is formed.
    if (!tlut || index >= n) {
        Put(o, 0, 0, 0, 0);
        return;
    }
    const u8* e = tlut + index * 2;
    switch (fmt) {
    case GX_TL_IA8:
        Put(o, e[1], e[1], e[1], e[0]);
        break;
    case GX_TL_RGB565:
        Rgb565(Be16(e), o);
        break;
    // A palette format that is neither of the two above is read as RGB5A3.
    default:
        Rgb5a3(Be16(e), o);
        break;
    }
}

// Colours of one 4x4 block of the compressed format (two RGB565 end points and 2-bit indices).
void CmprBlock(const u8* b, u8* out, u32 w, u32 h, u32 x0, u32 y0) {
    // The eight bytes are two big-endian end points, then one byte of indices for each of the four
    // rows.
    u16 c0 = Be16(b), c1 = Be16(b + 2);
    u8 pal[4][4];
    Rgb565(c0, pal[0]);
    Rgb565(c1, pal[1]);
    for (int k = 0; k < 3; ++k) {
        // The order of the raw 16-bit end points selects the mode. With c0 greater, the other two
        // colours lie at thirds: channels 255 and 0 give 170 and 85. Otherwise, equal end points
        // included, the third colour is the midpoint (127) and the fourth is transparent black.
        if (c0 > c1) {
            pal[2][k] = (u8)((2 * pal[0][k] + pal[1][k]) / 3);
            pal[3][k] = (u8)((pal[0][k] + 2 * pal[1][k]) / 3);
        } else {
            pal[2][k] = (u8)((pal[0][k] + pal[1][k]) / 2);
            pal[3][k] = 0;
        }
    }
    pal[2][3] = 255;
    pal[3][3] = c0 > c1 ? 255 : 0;
    for (u32 y = 0; y < 4; ++y) {
        u8 row = b[4 + y];
        for (u32 x = 0; x < 4; ++x) {
            u32 px = x0 + x, py = y0 + y;
            // Blocks may reach past the image's right or bottom edge; writing those texels would
            // spill into the next row or beyond the output.
            if (px >= w || py >= h) continue;
            // The leftmost texel sits in the top two bits: a row byte of 0x1B picks colours 0, 1,
            // 2, 3.
            const u8* c = pal[row >> (6 - 2 * x) & 3];
            u8* o = out + ((size_t)py * w + px) * 4;
            Put(o, c[0], c[1], c[2], c[3]);
        }
    }
}
} // namespace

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
    // The tile is left unwritten here, so callers must test the result before they use it.
    default:
        return false;
    }
}

u32 GXTexture_LevelSize(u32 format, u32 w, u32 h) {
    GXTexTile t;
    if (!GXTexture_TileOf(format, &t)) return 0;
    // Sizes round up to whole tiles: a 5x5 I8 image takes 1 x 2 tiles, 64 bytes, and a 1x1 level
    // still takes a full tile. This matches how far the decoder advances, so it also gives the
    // offset of the next level.
    return ((w + t.w - 1) / t.w) * ((h + t.h - 1) / t.h) * t.bytes;
}

// Copy-only formats are read with the texture layout of their size: 4-bit ones as I4, 8-bit
// ones as I8, two-channel ones as IA8 (first byte as alpha), depth as intensity.
bool GXTexture_Decode(const u8* src, u32 w, u32 h, u32 format, const u8* tlut, u32 numEntries, u32 tlutFormat,
                      u8* rgba) {
    GXTexTile tile;
    if (!GXTexture_TileOf(format, &tile)) return false;
    if (format == GX_TF_CMPR) {
        // An 8x8 tile is four 4x4 blocks: bit 0 of k moves right and bit 1 moves down, so k = 2 is
        // the lower left one. The source advances 32 bytes even when part of the tile is outside
        // the image.
        for (u32 ty = 0; ty < h; ty += 8)
            for (u32 tx = 0; tx < w; tx += 8, src += 32)
                for (u32 k = 0; k < 4; ++k)
                    CmprBlock(src + k * 8, rgba, w, h, tx + (k & 1) * 4, ty + (k >> 1) * 4);
        return true;
    }
    if (format == GX_TF_RGBA8 || format == GX_TF_Z24X8 || format == GX_CTF_YUVA8) {
        // a tile holds the alpha-red pairs of its 16 texels, then the green-blue pairs; a tile row at a time
        for (u32 ty = 0; ty < h; ty += 4)
            for (u32 tx = 0; tx < w; tx += 4, src += 64) {
                // At the right edge only the texels inside the image are written: with w = 6, the
                // second tile gives 2 per row.
                const u32 across = w - tx < 4 ? w - tx : 4;
                for (u32 y = 0; y < 4 && ty + y < h; ++y) {
                    const u8* ar = src + y * 8;
                    const u8* gb = ar + 32;
                    u8* o = rgba + ((size_t)(ty + y) * w + tx) * 4;
                    for (u32 x = 0; x < across; ++x, o += 4)
                        o[0] = ar[2 * x + 1], o[1] = gb[2 * x], o[2] = gb[2 * x + 1], o[3] = ar[2 * x];
                }
            }
        return true;
    }
    for (u32 ty = 0; ty < h; ty += tile.h) {
        for (u32 tx = 0; tx < w; tx += tile.w, src += tile.bytes) {
            for (u32 y = 0; y < tile.h; ++y) {
                for (u32 x = 0; x < tile.w; ++x) {
                    u32 px = tx + x, py = ty + y;
                    if (px >= w || py >= h) continue;
                    // The index counts the tile's padding texels too, since rows in the source are
                    // as long as the tile, not the image.
                    u32 i = y * tile.w + x;
                    u8* o = rgba + ((size_t)py * w + px) * 4;
                    switch (format) {
                    case GX_TF_I4:
                    case GX_CTF_R4:
                    case GX_CTF_Z4: {
                        // Two texels share a byte, the even one in the high half: 0x3C gives 51,
                        // then 204. The intensity also serves as alpha.
                        u8 v = X4(src[i / 2] >> (i & 1 ? 0 : 4) & 15);
                        Put(o, v, v, v, v);
                        break;
                    }
                    case GX_TF_C4:
                        Entry(tlut, numEntries, tlutFormat, src[i / 2] >> (i & 1 ? 0 : 4) & 15, o);
                        break;
                    case GX_TF_IA4:
                    case GX_CTF_RA4: {
                        u8 v = src[i], in = X4(v & 15);
                        Put(o, in, in, in, X4(v >> 4));
                        break;
                    }
                    case GX_TF_C8:
                        Entry(tlut, numEntries, tlutFormat, src[i], o);
                        break;
                    case GX_TF_IA8:
                    case GX_CTF_RA8:
                    case GX_CTF_RG8:
                    case GX_CTF_GB8:
                    case GX_TF_Z16:
                    case GX_CTF_Z16L: {
                        u8 a = src[i * 2], in = src[i * 2 + 1];
                        Put(o, in, in, in, a);
                        break;
                    }
                    case GX_TF_RGB565:
                        Rgb565(Be16(src + i * 2), o);
                        break;
                    case GX_TF_RGB5A3:
                        Rgb5a3(Be16(src + i * 2), o);
                        break;
                    case GX_TF_C14X2:
                        // The top two bits are no part of the index, which therefore stays below
                        // 16384.
                        Entry(tlut, numEntries, tlutFormat, Be16(src + i * 2) & 0x3FFF, o);
                        break;
                    case GX_TF_RGBA8:
                    case GX_TF_Z24X8:
                    case GX_CTF_YUVA8:
                        // a tile holds the alpha-red pairs of its 16 texels, then the green-blue pairs
                        Put(o, src[i * 2 + 1], src[32 + i * 2], src[32 + i * 2 + 1], src[i * 2]);
                        break;
                    default: { // the 8-bit formats
                        u8 v = src[i];
                        Put(o, v, v, v, v);
                        break;
                    }
                    }
                }
            }
        }
    }
    return true;
}
