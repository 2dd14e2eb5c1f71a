#include "platform/movie_textures.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/heap.h"
#include "host/gx/gx.h"
#include "host/gx/gx_enum.h"
#include "render/gl/gl_material.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"

namespace {
constexpr u32 kMaxPitch = 1024;

u32 Align128(u32 n) {
    return (n + 127) & ~127u;
}

// The conversion in whole numbers: each channel is 2 (k + a Y + b C) / 255 of full scale with the
// texel bytes as Y and C in 0..1, i.e. n / 255 with n = 255 * 2k + 2a y + 2b c; clamped and rounded
// to the nearest byte (n / 255 never lies halfway).
inline u8 Channel(int n) {
    const u32 c = u32(n < 0 ? 0 : n > 255 * 255 ? 255 * 255 : n) + 127; // + 127: to the nearest
    return u8((c + 1 + (c >> 8)) >> 8);                                  // c / 255 for c < 65535
}
constexpr int LumaTerm(int y) {
    return 2 * 149 * y;
}
constexpr int RedChroma(int cr) {
    return -2 * 111 * 255 + 2 * 204 * cr;
}
constexpr int GreenChroma(int cr, int cb) {
    return 2 * 68 * 255 - 2 * 50 * cb - 2 * 104 * cr;
}
constexpr int BlueChroma(int cb) {
    return -2 * 137 * 255 + 2 * 255 * cb;
}

// The same in 16 bits, for a picture at a time: with a chroma term split as 255 a + b (b >= 0),
// n / 255 rounded is y + a + (43 y + b + 127) / 255 rounded down. The division is
// (x + 1) * 257 >> 16, exact for x < 65535, so a column keeps a and b + 128:
//   red   a = cr - 222,       b = 153 cr
//   green a = 136 - cb - cr,  b = 155 cb + 47 cr   (43 y + b + 128 stays below 62,603)
//   blue  a = 2 cb - 274,     b = 0
inline u8 Channel16(int y, int a, int b) {
    const int v = y + a + (((43 * y + b) * 257) >> 16);
    return u8(v < 0 ? 0 : v > 255 ? 255 : v);
}

typedef u8 ChannelRow[kMaxPitch + 16];
// A chroma row's terms for each column: a of red, green and blue, b + 128 of red and green.
struct ColumnTerms {
    alignas(16) s16 a[3][kMaxPitch + 16];
    alignas(16) u16 b[2][kMaxPitch + 16];
};
constexpr u16 kBlueB = 128;

// A row's texels: red, green and blue from its luma and the columns' chroma terms, alpha from its
// plane (opaque without one), clear past n. Sixteen at a time go straight into the tiles' row when
// there is one (line); the rest, or all without a line, into rgba. Returns the columns left in rgba
// from (a multiple of 16).
u32 RowChannels(const u8* y, const u8* alpha, const ColumnTerms& terms, u32 n, u32 outW, ChannelRow* rgba,
                u8* line) {
    u32 col = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), k43 = _mm_set1_epi16(43), k257 = _mm_set1_epi16(257);
    const __m128i blueB = _mm_set1_epi16(kBlueB), opaque = _mm_set1_epi8(-1);
    for (; col + 16 <= n; col += 16) {
        const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + col));
        const __m128i y16[2] = {_mm_unpacklo_epi8(y8, zero), _mm_unpackhi_epi8(y8, zero)};
        const __m128i q[2] = {_mm_mullo_epi16(y16[0], k43), _mm_mullo_epi16(y16[1], k43)};
        __m128i c[4];
        for (int ch = 0; ch < 3; ++ch) {
            __m128i v[2];
            for (int h = 0; h < 2; ++h) {
                const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(terms.a[ch] + col + 8 * h));
                const __m128i b =
                    ch < 2 ? _mm_load_si128(reinterpret_cast<const __m128i*>(terms.b[ch] + col + 8 * h))
                           : blueB;
                const __m128i d = _mm_mulhi_epu16(_mm_add_epi16(q[h], b), k257);
                v[h] = _mm_add_epi16(_mm_add_epi16(y16[h], a), d);
            }
            c[ch] = _mm_packus_epi16(v[0], v[1]);
        }
        c[3] = alpha ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + col)) : opaque;
        if (!line) {
            for (int ch = 0; ch < 4; ++ch)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba[ch] + col), c[ch]);
            continue;
        }
        // four tiles: per tile row four alpha-red pairs, and 32 bytes on four green-blue pairs
        const __m128i ar[2] = {_mm_unpacklo_epi8(c[3], c[0]), _mm_unpackhi_epi8(c[3], c[0])};
        const __m128i gb[2] = {_mm_unpacklo_epi8(c[1], c[2]), _mm_unpackhi_epi8(c[1], c[2])};
        for (int h = 0; h < 2; ++h) {
            u8* t = line + col * 16 + 128 * h;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(t), ar[h]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(t + 32), gb[h]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(t + 64), _mm_srli_si128(ar[h], 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(t + 96), _mm_srli_si128(gb[h], 8));
        }
    }
#endif
    const u32 from = line ? col : 0;
    for (; col < n; ++col) {
        for (int ch = 0; ch < 3; ++ch)
            rgba[ch][col] = Channel16(y[col], terms.a[ch][col], ch < 2 ? terms.b[ch][col] : kBlueB);
        rgba[3][col] = alpha ? alpha[col] : 255;
    }
    for (u32 i = 0; i < 4; ++i)
        if (outW > col) std::memset(rgba[i] + col, 0, outW - col);
    return from;
}

// A chroma row's terms for the n columns, each column taking chroma column chromaCol[col] (the
// usual half-size chroma, column col / 2, is spread sixteen columns at a time).
void ChromaRowTerms(const u8* crRow, const u8* cbRow, const u16* chromaCol, bool halved, u32 n,
                    ColumnTerms* t) {
    alignas(16) u8 cr[kMaxPitch + 16], cb[kMaxPitch + 16];
    u32 col = 0;
#if defined(__SSE2__)
    if (halved)
        for (; col + 16 <= n; col += 16) {
            const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crRow + col / 2));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbRow + col / 2));
            _mm_store_si128(reinterpret_cast<__m128i*>(cr + col), _mm_unpacklo_epi8(r, r));
            _mm_store_si128(reinterpret_cast<__m128i*>(cb + col), _mm_unpacklo_epi8(b, b));
        }
#endif
    for (; col < n; ++col)
        cr[col] = crRow[chromaCol[col]], cb[col] = cbRow[chromaCol[col]];
    col = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto k = [](int v) { return _mm_set1_epi16(s16(v)); };
    for (; col + 8 <= n; col += 8) {
        const __m128i r =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + col)), zero);
        const __m128i b =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + col)), zero);
        const auto store = [&](auto* row, __m128i v) {
            _mm_store_si128(reinterpret_cast<__m128i*>(row + col), v);
        };
        store(t->a[0], _mm_sub_epi16(r, k(222)));
        store(t->a[1], _mm_sub_epi16(k(136), _mm_add_epi16(r, b)));
        store(t->a[2], _mm_sub_epi16(_mm_add_epi16(b, b), k(274)));
        store(t->b[0], _mm_add_epi16(_mm_mullo_epi16(r, k(153)), k(128)));
        store(t->b[1],
              _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(b, k(155)), _mm_mullo_epi16(r, k(47))), k(128)));
    }
#endif
    for (; col < n; ++col) {
        const int r = cr[col], b = cb[col];
        t->a[0][col] = s16(r - 222), t->a[1][col] = s16(136 - b - r), t->a[2][col] = s16(2 * b - 274);
        t->b[0][col] = u16(153 * r + 128), t->b[1][col] = u16(155 * b + 47 * r + 128);
    }
}

// A row of channels from column from (a multiple of 4) into the tiles' row.
void TileRow(const ChannelRow* rgba, u32 from, u32 outW, u8* line) {
    line += from * 16;
    for (u32 col = from; col < outW; col += 4, line += 64)
        for (u32 k = 0; k < 4; ++k) {
            line[2 * k] = rgba[3][col + k], line[2 * k + 1] = rgba[0][col + k];
            line[32 + 2 * k] = rgba[1][col + k], line[32 + 2 * k + 1] = rgba[2][col + k];
        }
}

// One frame set's planes converted into a GX RGBA8 image (4x4 tiles: 16 alpha-red pairs, then
// 16 green-blue pairs), or row by row. Texels past the planes (the tiles' rounding) are clear.
template <bool kTiled> void Convert(const BinkTextures* t, u32 set, u8* out) {
    const BINKFRAMEBUFFERS& fb = t->frameBuffers;
    const BINKFRAMEPLANESET& s = fb.Frames[set];
    const u8* Y = static_cast<const u8*>(s.YPlane.Buffer);
    const u8* Cr = static_cast<const u8*>(s.cRPlane.Buffer);
    const u8* Cb = static_cast<const u8*>(s.cBPlane.Buffer);
    const u8* A = static_cast<const u8*>(s.APlane.Buffer);
    const u32 w = fb.YABufferWidth, h = fb.YABufferHeight;
    const u32 cw = fb.cRcBBufferWidth, ch = fb.cRcBBufferHeight;
    const u32 outW = kTiled ? t->pictureWidth : w, outH = kTiled ? t->pictureHeight : h;
    const u32 tileRowBytes = t->pictureWidth / 4 * 64;
    if (outW > kMaxPitch) { // planes this wide are refused when made: nothing to show
        std::memset(out, 0, size_t(outW) * outH * 4);
        return;
    }
    const u32 used = Y && Cr && Cb && w && cw && ch ? w : 0;
    // each column's chroma column once a frame; a chroma row's terms, one a column, once a row;
    // a row's texels, written out
    u16 chromaCol[kMaxPitch];
    ColumnTerms terms;
    alignas(16) ChannelRow rgba[4];
    bool halved = true;
    for (u32 col = 0; col < used; ++col) {
        chromaCol[col] = u16(col * cw / w);
        halved = halved && chromaCol[col] == col / 2;
    }
    u32 termsRow = ~0u;
    for (u32 row = 0; row < outH; ++row) {
        const u32 n = row < h ? used : 0;
        if (n) {
            const u32 cr = row * ch / h;
            if (cr != termsRow) {
                termsRow = cr;
                ChromaRowTerms(Cr + cr * s.cRPlane.BufferPitch, Cb + cr * s.cBPlane.BufferPitch, chromaCol,
                               halved, n, &terms);
            }
        }
        const u8* y = n ? Y + row * s.YPlane.BufferPitch : nullptr;
        const u8* alpha = n && A ? A + row * s.APlane.BufferPitch : nullptr;
        if constexpr (kTiled) {
            u8* line = out + (row / 4) * tileRowBytes + (row % 4) * 8;
            TileRow(rgba, RowChannels(y, alpha, terms, n, outW, rgba, line), outW, line);
        } else {
            RowChannels(y, alpha, terms, n, outW, rgba, nullptr);
            u8* line = out + row * w * 4;
            for (u32 col = 0; col < outW; ++col)
                for (u32 i = 0; i < 4; ++i) line[col * 4 + i] = rgba[i][col];
        }
    }
}
} // namespace

BinkLayout Bink_CalcLayout(const BINKFRAMEBUFFERS& fb) {
    BinkLayout l{};
    const BINKFRAMEPLANESET& s = fb.Frames[0];
    l.yPitch = s.YPlane.Allocate || s.APlane.Allocate ? fb.YABufferWidth : 0;
    l.cPitch = s.cRPlane.Allocate ? fb.cRcBBufferWidth : 0;
    l.ySize = s.YPlane.Allocate ? Align128(fb.YABufferWidth * fb.YABufferHeight) : 0;
    l.aSize = s.APlane.Allocate ? Align128(fb.YABufferWidth * fb.YABufferHeight) : 0;
    l.cSize = Align128(l.cPitch * fb.cRcBBufferHeight);
    l.yOffset = 0;
    l.aOffset = l.ySize;
    l.crOffset = l.ySize + l.aSize;
    l.cbOffset = l.crOffset + l.cSize;
    l.setSize = l.crOffset + 2 * l.cSize;
    return l;
}

u32 Bink_SwizzleWidth(u32 planeWidth) {
    u32 s = ((planeWidth / 8) + 3) & ~3u;
    u32 p = 1;
    while (p < s)
        p <<= 1;
    return p;
}

void Bink_YCbCrToRgb(u8 y, u8 cr, u8 cb, u8* rgb) {
    rgb[0] = Channel(LumaTerm(y) + RedChroma(cr));
    rgb[1] = Channel(LumaTerm(y) + GreenChroma(cr, cb));
    rgb[2] = Channel(LumaTerm(y) + BlueChroma(cb));
}

u8 Bink_AlphaByte(float alphaLevel) {
    if (alphaLevel >= 0.99f) return 255;
    if (!(alphaLevel > 0.01f)) return 0;
    return u8(int(255.0f * alphaLevel + 0.5f));
}

void Bink_BlendFactors(int premultiplied, int hasAlpha, u8 alpha, int* src, int* dst) {
    if (hasAlpha || alpha < 255) {
        *src = premultiplied ? GX_BL_ONE : GX_BL_SRCALPHA;
        *dst = GX_BL_INVSRCALPHA;
    } else {
        *src = GX_BL_ONE;
        *dst = GX_BL_ZERO;
    }
}

int Create_Bink_textures(BinkTextures* t) {
    BINKFRAMEBUFFERS& fb = t->frameBuffers;
    const BinkLayout l = Bink_CalcLayout(fb);
    if (l.yPitch > kMaxPitch || fb.YABufferHeight > kMaxPitch || fb.TotalFrames < 1 || fb.TotalFrames > 2) return 0;
    t->ySwizzleWidth = Bink_SwizzleWidth(fb.YABufferWidth);
    t->cSwizzleWidth = Bink_SwizzleWidth(fb.cRcBBufferWidth);
    t->ySwizzleHeight = t->cSwizzleHeight = 4;
    const u32 swizzleBytes = Align128(t->ySwizzleWidth * 8) + Align128(t->cSwizzleWidth * 8);
    t->pictureWidth = (fb.YABufferWidth + 3) & ~3u;
    t->pictureHeight = (fb.YABufferHeight + 3) & ~3u;
    const u32 pictureBytes = t->pictureWidth * t->pictureHeight * 4;
    const u32 sets = u32(fb.TotalFrames);
    const u32 total = l.setSize * sets + swizzleBytes + pictureBytes * sets + 127;
    Free_Bink_textures(t);
    t->block = static_cast<u8*>(_Mem2_AllocAlign(total, ALIGN_32));
    if (!t->block) return 0;
    std::memset(t->block, 0, total);
    t->setSize = l.setSize;
    for (u32 i = 0; i < sets; ++i) {
        u8* base = t->block + i * l.setSize;
        BINKFRAMEPLANESET& s = fb.Frames[i];
        auto place = [&](BINKPLANE& p, u32 offset, u32 pitch) {
            if (!p.Allocate) return;
            p.Buffer = base + offset;
            p.BufferPitch = pitch;
        };
        place(s.YPlane, l.yOffset, l.yPitch);
        place(s.APlane, l.aOffset, l.yPitch);
        place(s.cRPlane, l.crOffset, l.cPitch);
        place(s.cBPlane, l.cbOffset, l.cPitch);
        t->picture[i] = t->block + l.setSize * sets + swizzleBytes + i * pictureBytes;
        t->converted[i] = false;
        if (!t->texture[i]) glGenTextures(1, &t->texture[i]);
    }
    // neutral grey until the first frame arrives
    for (u32 i = 0; i < sets; ++i) {
        BINKFRAMEPLANESET& s = fb.Frames[i];
        if (s.cRPlane.Buffer) std::memset(s.cRPlane.Buffer, 128, l.cSize);
        if (s.cBPlane.Buffer) std::memset(s.cBPlane.Buffer, 128, l.cSize);
    }
    return 1;
}

void Free_Bink_textures(BinkTextures* t) {
    if (t->block) Mem_Free(t->block);
    t->block = nullptr;
    t->picture[0] = t->picture[1] = nullptr;
    for (unsigned long& name : t->texture)
        if (name) {
            glDeleteTextures(1, &name);
            name = 0;
        }
}

void Bink_FrameDecoded(BinkTextures* t) {
    const u32 set = t->frameBuffers.FrameNum;
    if (set < 2) t->converted[set] = false;
}

void Bink_ConvertFrameSet(const BinkTextures* t, u32 set, u8* rgba) {
    if (t->block && set < 2) Convert<false>(t, set, rgba);
}

void Draw_Bink_textures(BinkTextures* t, u32 width, u32 height, int premultiplied, int hasAlpha, float x, float y,
                        float z, float xScale, float yScale, float alphaLevel) {
    if (!t->block) return;
    const u32 set = t->frameBuffers.FrameNum < 2 ? t->frameBuffers.FrameNum : 0;
    if (!t->picture[set]) return;
    // the frame programs the graphics state its own way: the next mesh sets its material up again
    SetCurrentMaterialType(0);
    const s16 w = s16(int(float(width) * xScale)), h = s16(int(float(height) * yScale));
    if (w == 0 || h == 0) return;
    // once per decoded frame: a frame shown for several draws (a paused movie) is not made again
    const bool fresh = !t->converted[set];
    if (fresh) {
        Convert<true>(t, set, t->picture[set]);
        t->converted[set] = true;
        ++t->conversions;
    }
    if (!t->texture[set]) return;
    const u8 a = Bink_AlphaByte(alphaLevel);
    const float level = premultiplied ? a / 255.0f : 1.0f;
    glBindTexture(8, t->texture[set]);
    glTexImage2D(8, 0, 0, t->pictureWidth, t->pictureHeight, 0, GX_TF_RGBA8, 1, t->picture[set], 0);
    glTexParameteri(8, GL_TEXTURE_WRAP_S, 0);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, 0);
    int src, dst;
    Bink_BlendFactors(premultiplied, hasAlpha, a, &src, &dst);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(src, dst);
    const float u1 = float(t->frameBuffers.YABufferWidth) / float(t->pictureWidth);
    const float v1 = float(t->frameBuffers.YABufferHeight) / float(t->pictureHeight);
    glColor4f(level, level, level, a / 255.0f);
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, v1);
    glVertex3f(x, y, z);
    glTexCoord2f(u1, v1);
    glVertex3f(x + w, y, z);
    glTexCoord2f(0, 0);
    glVertex3f(x, y + h, z);
    glTexCoord2f(u1, 0);
    glVertex3f(x + w, y + h, z);
    glEnd();
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}
