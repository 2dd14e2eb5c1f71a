#include "render/tex_swizzle.h"

namespace {
// Offset in the tiled layout of texel (x, y); a band holds whole tiles, the last one padded.
inline unsigned int TiledAt(unsigned int w, unsigned int x, unsigned int y) {
    const unsigned int tilesPerBand = (w + 7) / 8;
    return ((y / 4) * tilesPerBand + x / 8) * 32 + (y % 4) * 8 + x % 8;
}
} // namespace

void SwizzleI8(unsigned int w, unsigned int h, unsigned char* linear, unsigned char* tiled) {
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x)
            tiled[TiledAt(w, x, y)] = linear[y * w + x];
}

void SwizzlePalettizedRGB565(unsigned int w, unsigned int h, char* a, char* b, int toTiled) {
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x) {
            if (toTiled)
                b[TiledAt(w, x, y)] = a[y * w + x];
            else
                b[y * w + x] = a[TiledAt(w, x, y)];
        }
}
