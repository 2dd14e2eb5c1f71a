// The textured-quad helpers, the texture-mode names and the number formats of element texts.
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "host/gx/gx_enum.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "ui/overlay_element.h"

namespace {
// Draws textured quads as triangle strips, and turns texture-mode hashes and number placeholders
// into what callers need. The draw functions set colour and texture through Begin and then send
// corners through Vert; how many points v must hold, and in which order, differs from one function
// to the next. They leave the colour and the texture bound and do not switch blending or texturing
// on, so the caller sets those first. ModeCrc2Enum and ParseString share no state with the
// drawing.
void Begin(int tex, const float* rgba) {
    glColor4fv(rgba);
    // The step through unsigned stops sign extension where unsigned long has 64 bits: an int of -1
    // becomes 0xFFFFFFFF, not sixteen F digits.
    glBindTexture(GL_TEXTURE_2D, (unsigned long)(unsigned)tex);
}

void Vert(const vec2f& p, float u, float v) {
    glTexCoord2f(u, v);
    glVertex3f(p.x, p.y, 0);
}

// One strip of four points with the coordinates (0,1), (1,1), (0,0), (1,0).
void Strip4(const vec2f& p0, const vec2f& p1, const vec2f& p2, const vec2f& p3) {
    glBegin(GX_TRIANGLESTRIP);
    Vert(p0, 0, 1);
    Vert(p1, 1, 1);
    Vert(p2, 0, 0);
    Vert(p3, 1, 0);
    glEnd();
}
} // namespace

// v holds two points of one edge, then the two of the opposite edge in the same direction; points
// in perimeter order would cross over.
void DrawQuad(int tex, const vec2f* v, const float* rgba) {
    Begin(tex, rgba);
    Strip4(v[0], v[1], v[2], v[3]);
}

// v[4] is no corner but the repeat counts: (10, 1) lays the texture ten times across and once up.
void DrawTiles(int tex, const vec2f* v, const float* rgba) {
    Begin(tex, rgba);
    // Repeat counts above 1 send coordinates past 1, so the wrap modes matter; they follow Begin
    // because they apply to the bound texture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 1);
    const float u = v[4].x, w = v[4].y;
    glBegin(GX_TRIANGLESTRIP);
    Vert(v[0], 0, w);
    Vert(v[1], u, w);
    Vert(v[2], 0, 0);
    Vert(v[3], u, 0);
    glEnd();
}

void DrawQuadMirror(int tex, const vec2f* v, const float* rgba) {
    // a 3 by 3 grid row by row; v is 0 on rows 0 and 2, 1 on row 1; u is 0, 1, 0 across
    Begin(tex, rgba);
    static const float kU[3] = {0, 1, 0};
    static const float kV[3] = {0, 1, 0};
    // One strip for each pair of columns: points 0,1,3,4,6,7, then 1,2,4,5,7,8, so the middle
    // column is shared and leaves no gap.
    for (int col = 0; col < 2; ++col) {
        glBegin(GX_TRIANGLESTRIP);
        for (int row = 0; row < 3; ++row)
            for (int c = col; c <= col + 1; ++c)
                Vert(v[row * 3 + c], kU[c], kV[row]);
        glEnd();
    }
}

void DrawVertMirror(int tex, const vec2f* v, const float* rgba) {
    // a 3 by 2 grid (three rows of two)
    Begin(tex, rgba);
    static const float kV[3] = {0, 1, 0};
    glBegin(GX_TRIANGLESTRIP);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 2; ++c)
            Vert(v[row * 2 + c], float(c), kV[row]);
    glEnd();
}

void DrawHorzMirror(int tex, const vec2f* v, const float* rgba) {
    // a 2 by 3 grid (two rows of three), row 1 before row 0 in each pair
    Begin(tex, rgba);
    static const float kU[3] = {0, 1, 0};
    glBegin(GX_TRIANGLESTRIP);
    for (int c = 0; c < 3; ++c) {
        Vert(v[3 + c], kU[c], 0);
        Vert(v[c], kU[c], 1);
    }
    glEnd();
}

// Six points in three rows of two: texB fills rows 0 and 1, texA rows 1 and 2, and v[2] and v[3]
// are the common seam.
void DrawTopBottomSeparate(int texA, int texB, const vec2f* v, const float* rgba) {
    Begin(texB, rgba);
    Strip4(v[0], v[1], v[2], v[3]);
    Begin(texA, rgba);
    Strip4(v[2], v[3], v[4], v[5]);
}

// Two rows of three points: texA takes the first two columns and texB the last two, meeting at
// v[1] and v[4].
void DrawLeftRightSeparate(int texA, int texB, const vec2f* v, const float* rgba) {
    auto half = [&](int tex, const vec2f& a, const vec2f& b, const vec2f& c, const vec2f& d) {
        Begin(tex, rgba);
        glBegin(GX_TRIANGLESTRIP);
        Vert(a, 0, 0);
        Vert(b, 0, 1);
        Vert(c, 1, 0);
        Vert(d, 1, 1);
        glEnd();
    };
    half(texA, v[3], v[0], v[4], v[1]);
    half(texB, v[4], v[1], v[5], v[2]);
}

int ModeCrc2Enum(int key) {
    switch (u32(key)) {
    case Cinder::Crc32("mode_default"):
        return 0;
    case Cinder::Crc32("quad_mirror"):
        return 1;
    case Cinder::Crc32("vert_mirror"):
        return 2;
    case Cinder::Crc32("horz_mirror"):
        return 3;
    case Cinder::Crc32("topbottom_separate"):
        return 4;
    case Cinder::Crc32("leftright_separate"):
        return 5;
    case Cinder::Crc32("tiles"):
        return 6;
    // An unknown name gives 7, which stays distinct from the 0 of mode_default.
    default:
        return 7;
    }
}

namespace {
// A four-character printf format of one number: "%" flags, width and precision, then a conversion.
// 'i' for an integer conversion, 'f' for a floating one, 0 for anything else.
char NumberFormat(const char* f) {
    if (f[0] != '%') return 0;
    // strchr also finds the terminating zero, so all four characters must be non-zero; ParseString
    // checks the length before it calls.
    for (int i = 1; i < 3; ++i)
        if (!std::strchr("0123456789.-+ #", f[i])) return 0;
    const char conv = f[3];
    if (std::strchr("fFeEgGaA", conv)) return 'f';
    if (std::strchr("diuxX", conv)) return 'i';
    return 0;
}
} // namespace

// Copies format to out, replacing each '@', digit and four-character format with that value:
// "@0%03d" with 7.0 gives "007". A placeholder that does not qualify is copied as plain text.
void ParseString(char* out, int outSize, const char* format, const float* values, int count) {
    if (!out || outSize <= 0) return;
    int n = 0;
    const char* p = format ? format : "";
    while (*p && n < outSize - 1) {
        if (p[0] == '@' && p[1] >= '0' && p[1] <= '9' && std::strlen(p + 2) >= 4) {
            const int d = p[1] - '0';
            char conversion[5] = {p[2], p[3], p[4], p[5], 0};
            const char kind = d < count && values ? NumberFormat(conversion) : 0;
            if (kind) {
                const int room = outSize - n;
                // Integer conversions drop the fraction, so 2.9 prints as 2.
                const int w = kind == 'f' ? std::snprintf(out + n, size_t(room), conversion, double(values[d]))
                                          : std::snprintf(out + n, size_t(room), conversion, int(values[d]));
                // snprintf returns the length it wanted, not what fitted: with room 3 and w 5, n
                // moves by 2, onto the terminator, and the loop ends.
                n += w < 0 ? 0 : (w >= room ? room - 1 : w);
                p += 6;
                continue;
            }
        }
        out[n++] = *p++;
    }
    out[n] = 0;
}
