// 8-bit images between row-major order and the graphics hardware's tiled layout: tiles of 8 x 4
// texels (32 bytes, the four rows one after another), left to right along bands of 4 rows, bands
// top to bottom. Sides that are not whole tiles are padded to them on the tiled side, which holds
// ceil(w / 8) x ceil(h / 4) tiles.
#pragma once

void SwizzleI8(unsigned int w, unsigned int h, unsigned char* linear, unsigned char* tiled);
// Colour-index images, both ways: toTiled non-zero from row-major a into tiled b, 0 from tiled a
// into row-major b.
void SwizzlePalettizedRGB565(unsigned int w, unsigned int h, char* a, char* b, int toTiled);
