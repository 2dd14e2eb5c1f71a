/*
 * Paints round, labelled buttons texel by texel into RGBA images, either the whole glyph table in
 * a row or one button alone. Both public functions size and clear the image, then leave the
 * painting to DrawCell, so a button looks the same in either picture.
 */
#include "tools/lib/sample_buttons.h"

#include <cmath>
#include <cstring>

namespace {
// 5 x 7 letters, a row a string, the top row first.
const char* const* Letter(char c) {
    static const char* const kA[] = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    static const char* const kB[] = {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."};
    static const char* const kC[] = {".####", "#....", "#....", "#....", "#....", "#....", ".####"};
    static const char* const kZ[] = {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"};
    static const char* const k1[] = {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."};
    static const char* const k2[] = {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"};
    static const char* const kPlus[] = {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."};
    static const char* const kMinus[] = {".....", ".....", ".....", "#####", ".....", ".....", "....."};
    switch (c) {
    case 'A': return kA;
    case 'B': return kB;
    case 'C': return kC;
    case 'Z': return kZ;
    case '1': return k1;
    case '2': return k2;
    case '+': return kPlus;
    // Takes '-' and also any character without a shape above.
    default: return kMinus;
    }
}

// Needs an image at least x0 + 32 wide and 32 high, already cleared, since texels outside the disc
// are left untouched.
void DrawCell(GxImage& img, u32 x0, const char* label) {
    const u32 n = kSampleButtonCell;
    // For 32 texels the centre is 15.5, between two texels, and the radius 15, so the outermost
    // texels stay clear and neighbouring buttons never touch.
    const float c = (float(n) - 1) / 2, r = float(n) / 2 - 1;
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            u8* p = &img.rgba[(y * img.width + x0 + x) * 4];
            const float d = std::hypot(float(x) - c, float(y) - c);
            if (d > r) continue; // clear round the button
            // The rim is the outer 2 texels: distances above 13, up to 15.
            const u8 v = d > r - 2 ? 40 : 235;
            p[0] = p[1] = p[2] = v, p[3] = 255;
        }
    // the label, each dot 3 x 3 texels, centred
    const char* const* rows = Letter(label[0]);
    // The label is 5 x 3 = 15 wide and 7 x 3 = 21 high, so it starts 8 texels in and 5 down; its
    // farthest corner is about 12.9 from the centre, just inside the rim.
    const u32 left = x0 + (n - 15) / 2, top = (n - 21) / 2;
    for (u32 row = 0; row < 7; ++row)
        for (u32 col = 0; col < 5; ++col) {
            if (rows[row][col] != '#') continue;
            for (u32 dy = 0; dy < 3; ++dy)
                for (u32 dx = 0; dx < 3; ++dx) {
                    u8* p = &img.rgba[((top + row * 3 + dy) * img.width + left + col * 3 + dx) * 4];
                    p[0] = p[1] = p[2] = 25, p[3] = 255;
                }
        }
}
} // namespace

GxImage SampleButtons_Page() {
    GxImage img;
    // The width follows the table: 8 glyphs make a page of 256 x 32.
    img.width = kSampleButtonCell * u32(sizeof kSampleButtonGlyphs / sizeof kSampleButtonGlyphs[0]);
    img.height = kSampleButtonCell;
    img.rgba.assign(size_t(img.width) * img.height * 4, 0);
    u32 x = 0;
    for (const SampleButtonGlyph& g : kSampleButtonGlyphs) {
        DrawCell(img, x, g.label);
        x += kSampleButtonCell;
    }
    return img;
}

GxImage SampleButtons_Glyph(u8 code) {
    GxImage img;
    img.width = img.height = kSampleButtonCell;
    img.rgba.assign(size_t(img.width) * img.height * 4, 0);
    // A code that is not in the table leaves the picture fully clear.
    for (const SampleButtonGlyph& g : kSampleButtonGlyphs)
        if (g.code == code) DrawCell(img, 0, g.label);
    return img;
}
