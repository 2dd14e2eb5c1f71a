/*
 * Turns RGBA8 images, index arrays and palettes into byte vectors laid out tile by tile.
 * GxTextureWriter_Encode and GxTextureWriter_EncodeIndices both take the tile size from LayoutOf,
 * round the image up to whole tiles and fill a zeroed buffer; compressed tiles go through
 * CmprBlock instead of the per-texel switch. GxTextureWriter_EncodeMips alternates encoding and
 * halving, feeding each halved image into the next round. Rejected input gives an empty vector.
 */
#include "tools/lib/gx_texture_writer.h"

#include <algorithm>

#include "host/gx/gx_enum.h"

namespace {
struct Layout {
    u32 tileW, tileH, tileBytes;
};

// Covers the colour-index formats too, so true does not mean that the format suits the caller: the
// two encoders each filter further. On false, l is left unwritten.
bool LayoutOf(u32 format, Layout* l) {
    switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR:
        *l = {8, 8, 32};
        return true;
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8:
        *l = {8, 4, 32};
        return true;
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_C14X2:
        *l = {4, 4, 32};
        return true;
    case GX_TF_RGBA8:
        *l = {4, 4, 64};
        return true;
    default:
        return false;
    }
}

// Scales 0..255 to 0..2^bits - 1, rounded to nearest by the added 127. For 5 bits, 128 gives (3968
// + 127) / 255 = 16, and 255 gives 31.
u32 Bits(u8 v, u32 bits) {
    u32 max = (1u << bits) - 1;
    return (v * max + 127) / 255;
}

// The weights add up to 1000, so white stays 255; the 500 rounds to nearest in integer arithmetic.
u8 Lum(const u8* p) {
    return (u8)((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
}

u16 Pack565(const u8* p) {
    return (u16)(Bits(p[0], 5) << 11 | Bits(p[1], 6) << 5 | Bits(p[2], 5));
}

// The top bit tells the two forms apart. Only alpha 255 takes the opaque form with 5 bits per
// channel; alpha 254 rounds to 7 of 7, yet is stored with 4-bit colours and the top bit clear.
u16 Pack5A3(const u8* p) {
    if (p[3] == 255) return (u16)(0x8000 | Bits(p[0], 5) << 10 | Bits(p[1], 5) << 5 | Bits(p[2], 5));
    return (u16)(Bits(p[3], 3) << 12 | Bits(p[0], 4) << 8 | Bits(p[1], 4) << 4 | Bits(p[2], 4));
}

void Put16(std::vector<u8>& out, size_t at, u16 v) {
    out[at] = (u8)(v >> 8);
    out[at + 1] = (u8)v;
}

// The 565 colour as 8-bit channels (bit replication).
void Expand565(u16 v, int* c) {
    // Copying the top bits into the empty low bits lets the full range reach 255: red 31 becomes
    // 248 | 7.
    u32 r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
    c[0] = (int)(r << 3 | r >> 2), c[1] = (int)(g << 2 | g >> 4), c[2] = (int)(b << 3 | b >> 2);
}

// One 4x4 block of the compressed format: end points are the block's darkest and brightest
// opaque colours; a block with any texel below alpha 128 uses the three-colour mode, whose
// fourth entry is transparent.
void CmprBlock(const GxImage& img, u32 x0, u32 y0, u8* out) {
    const u8* px[16] = {};
    bool transparent = false;
    // lo and hi are both set by the first opaque texel, so testing lo covers both; they stay -1
    // when the whole block is transparent. loL starts above the largest possible luminance,
    // 255000.
    int lo = -1, hi = -1, loL = 1 << 30, hiL = -1;
    for (u32 i = 0; i < 16; ++i) {
        // A block that overhangs the image repeats its last column and row, so the padding brings
        // in no new colours. x0 and y0 themselves must lie inside the image.
        u32 x = std::min(x0 + i % 4, img.width - 1), y = std::min(y0 + i / 4, img.height - 1);
        px[i] = &img.rgba[((size_t)y * img.width + x) * 4];
        if (px[i][3] < 128) {
            transparent = true;
            continue;
        }
        int l = 299 * px[i][0] + 587 * px[i][1] + 114 * px[i][2];
        if (l < loL) loL = l, lo = (int)i;
        if (l > hiL) hiL = l, hi = (int)i;
    }
    u16 a = lo >= 0 ? Pack565(px[hi]) : 0, b = lo >= 0 ? Pack565(px[lo]) : 0;
    u16 c0, c1;
    // The order of the end points selects the mode: c0 > c1 gives four colours, otherwise three
    // plus transparent. Luminance order cannot stand in for it, because packed values sort
    // differently: pure green is brighter than pure red but packs to 0x07E0 against 0xF800.
    if (transparent)
        c0 = std::min(a, b), c1 = std::max(a, b);
    else if (a == b)
        c0 = a, c1 = a; // one colour: index 0 everywhere
    else
        c0 = std::max(a, b), c1 = std::min(a, b);
    int pal[4][3];
    Expand565(c0, pal[0]);
    Expand565(c1, pal[1]);
    for (int k = 0; k < 3; ++k) {
        if (c0 > c1) {
            pal[2][k] = (2 * pal[0][k] + pal[1][k]) / 3;
            pal[3][k] = (pal[0][k] + 2 * pal[1][k]) / 3;
        } else {
            pal[2][k] = (pal[0][k] + pal[1][k]) / 2;
            pal[3][k] = 0;
        }
    }
    out[0] = (u8)(c0 >> 8), out[1] = (u8)c0, out[2] = (u8)(c1 >> 8), out[3] = (u8)c1;
    // In three-colour mode an opaque texel must not be matched with entry 3, which would make it
    // transparent.
    int choices = c0 > c1 ? 4 : 3;
    for (u32 y = 0; y < 4; ++y) {
        u8 row = 0;
        for (u32 x = 0; x < 4; ++x) {
            const u8* p = px[y * 4 + x];
            int best = 0;
            if (c0 <= c1 && p[3] < 128) {
                best = 3;
            } else {
                int bestD = 1 << 30;
                for (int k = 0; k < choices; ++k) {
                    int d = 0;
                    for (int ch = 0; ch < 3; ++ch)
                        d += (p[ch] - pal[k][ch]) * (p[ch] - pal[k][ch]);
                    // The strict comparison keeps the lowest index on a tie, which is how a
                    // one-colour block gets index 0 throughout.
                    if (d < bestD) bestD = d, best = k;
                }
            }
            // Two bits per texel, the leftmost in the top bits: x = 0 shifts by 6, x = 3 by 0.
            row = (u8)(row | best << (6 - 2 * x));
        }
        out[4 + y] = row;
    }
}
} // namespace

std::vector<u8> GxTextureWriter_Encode(const GxImage& img, u32 format) {
    Layout l;
    // LayoutOf is tested first because it fills l. Colour-index formats are turned away since
    // their texels are palette indices, which GxTextureWriter_EncodeIndices takes. The pixel
    // buffer may be larger than needed but not smaller.
    if (!LayoutOf(format, &l) || img.width == 0 || img.height == 0 || format == GX_TF_C4 ||
        format == GX_TF_C8 || format == GX_TF_C14X2 || img.rgba.size() < (size_t)img.width * img.height * 4)
        return {};
    // Rounds up to whole tiles: 10 texels across 8-wide tiles take (10 + 7) / 8 = 2.
    u32 tilesX = (img.width + l.tileW - 1) / l.tileW, tilesY = (img.height + l.tileH - 1) / l.tileH;
    // The zero fill matters twice: texels beyond the image are skipped below, and the 4-bit case
    // ORs its halves into the byte.
    std::vector<u8> out((size_t)tilesX * tilesY * l.tileBytes, 0);
    for (u32 ty = 0; ty < tilesY; ++ty) {
        for (u32 tx = 0; tx < tilesX; ++tx) {
            size_t base = ((size_t)ty * tilesX + tx) * l.tileBytes;
            if (format == GX_TF_CMPR) {
                for (u32 k = 0; k < 4; ++k) {
                    // An 8x8 tile holds four 8-byte blocks: top left, top right, bottom left,
                    // bottom right. One that starts outside the image is skipped and stays zero,
                    // as CmprBlock needs a start inside.
                    u32 x0 = tx * 8 + (k & 1) * 4, y0 = ty * 8 + (k >> 1) * 4;
                    if (x0 < img.width && y0 < img.height) CmprBlock(img, x0, y0, &out[base + k * 8]);
                }
                continue;
            }
            for (u32 y = 0; y < l.tileH; ++y) {
                for (u32 x = 0; x < l.tileW; ++x) {
                    u32 px = tx * l.tileW + x, py = ty * l.tileH + y;
                    if (px >= img.width || py >= img.height) continue;
                    const u8* p = &img.rgba[((size_t)py * img.width + px) * 4];
                    u32 i = y * l.tileW + x;
                    switch (format) {
                    case GX_TF_I4: {
                        u8 v = (u8)Bits(Lum(p), 4);
                        // Two texels share a byte, the even one in the high half.
                        out[base + i / 2] |= (u8)(i % 2 ? v : v << 4);
                        break;
                    }
                    case GX_TF_I8:
                        out[base + i] = Lum(p);
                        break;
                    case GX_TF_IA4:
                        out[base + i] = (u8)(Bits(p[3], 4) << 4 | Bits(Lum(p), 4));
                        break;
                    case GX_TF_IA8:
                        out[base + 2 * i] = p[3];
                        out[base + 2 * i + 1] = Lum(p);
                        break;
                    case GX_TF_RGB565:
                        Put16(out, base + 2 * i, Pack565(p));
                        break;
                    case GX_TF_RGB5A3:
                        Put16(out, base + 2 * i, Pack5A3(p));
                        break;
                    default: // RGBA8: 16 alpha-red pairs, then 16 green-blue pairs
                        out[base + 2 * i] = p[3];
                        out[base + 2 * i + 1] = p[0];
                        out[base + 32 + 2 * i] = p[1];
                        out[base + 32 + 2 * i + 1] = p[2];
                        break;
                    }
                }
            }
        }
    }
    return out;
}

GxImage GxTextureWriter_Halve(const GxImage& img) {
    GxImage h;
    h.width = std::max(img.width / 2, 1u);
    h.height = std::max(img.height / 2, 1u);
    h.rgba.resize((size_t)h.width * h.height * 4);
    for (u32 y = 0; y < h.height; ++y)
        for (u32 x = 0; x < h.width; ++x)
            for (u32 c = 0; c < 4; ++c) {
                u32 sum = 0;
                for (u32 k = 0; k < 4; ++k) {
                    // The clamp takes effect when a side is 1 texel long: the sample at 1 falls
                    // back to 0, so that side adds nothing to the average.
                    u32 sx = std::min(2 * x + (k & 1), img.width - 1),
                        sy = std::min(2 * y + (k >> 1), img.height - 1);
                    sum += img.rgba[((size_t)sy * img.width + sx) * 4 + c];
                }
                // Adding 2 rounds to nearest: 0, 0, 255, 255 gives 512 / 4 = 128.
                h.rgba[((size_t)y * h.width + x) * 4 + c] = (u8)((sum + 2) / 4);
            }
    return h;
}

std::vector<u8> GxTextureWriter_EncodeMips(const GxImage& img, u32 format, u32 levels) {
    std::vector<u8> out;
    GxImage level = img;
    for (u32 l = 0; l < levels; ++l) {
        std::vector<u8> bytes = GxTextureWriter_Encode(level, format);
        // One failed level empties the whole chain. Testing before the halving also keeps images
        // with a zero side away from GxTextureWriter_Halve here.
        if (bytes.empty()) return {};
        out.insert(out.end(), bytes.begin(), bytes.end());
        // The chain can end before levels is reached: 4x4 with 10 levels asked for gives 4x4, 2x2
        // and 1x1.
        if (level.width == 1 && level.height == 1) break;
        level = GxTextureWriter_Halve(level);
    }
    return out;
}

std::vector<u8> GxTextureWriter_EncodeIndices(const std::vector<u16>& indices, u32 width, u32 height,
                                              u32 format) {
    Layout l;
    if ((format != GX_TF_C4 && format != GX_TF_C8 && format != GX_TF_C14X2) || !LayoutOf(format, &l) ||
        width == 0 || height == 0 || indices.size() < (size_t)width * height)
        return {};
    u32 tilesX = (width + l.tileW - 1) / l.tileW, tilesY = (height + l.tileH - 1) / l.tileH;
    std::vector<u8> out((size_t)tilesX * tilesY * l.tileBytes, 0);
    for (u32 ty = 0; ty < tilesY; ++ty)
        for (u32 tx = 0; tx < tilesX; ++tx) {
            size_t base = ((size_t)ty * tilesX + tx) * l.tileBytes;
            for (u32 i = 0; i < l.tileW * l.tileH; ++i) {
                u32 px = tx * l.tileW + i % l.tileW, py = ty * l.tileH + i / l.tileW;
                if (px >= width || py >= height) continue;
                // An index too large for the format loses its high bits: 17 in GX_TF_C4 is stored
                // as 1.
                u16 v = indices[(size_t)py * width + px];
                if (format == GX_TF_C4)
                    out[base + i / 2] |= (u8)(i % 2 ? (v & 15) : (v & 15) << 4);
                else if (format == GX_TF_C8)
                    out[base + i] = (u8)v;
                else
                    Put16(out, base + 2 * i, (u16)(v & 0x3FFF));
            }
        }
    return out;
}

std::vector<u8> GxTextureWriter_EncodePalette(const std::vector<u8>& rgbaColours, u32 tlutFormat) {
    // A trailing colour of fewer than 4 bytes is dropped.
    size_t n = rgbaColours.size() / 4;
    std::vector<u8> out(n * 2);
    for (size_t i = 0; i < n; ++i) {
        const u8* p = &rgbaColours[i * 4];
        switch (tlutFormat) {
        case GX_TL_IA8:
            out[i * 2] = p[3];
            out[i * 2 + 1] = Lum(p);
            break;
        case GX_TL_RGB565:
            Put16(out, i * 2, Pack565(p));
            break;
        case GX_TL_RGB5A3:
            Put16(out, i * 2, Pack5A3(p));
            break;
        default:
            return {};
        }
    }
    return out;
}
