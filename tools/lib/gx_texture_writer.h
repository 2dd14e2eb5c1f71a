// Writes texture images in the graphics hardware's tiled formats from RGBA8 images: the texel
// data GXInitTexObj points at, and palettes for the colour-index formats. Images are rows of
// tiles, left to right, top to bottom; 16-bit values are big-endian.
#pragma once
#include <vector>

#include "host/os/types.h"

struct GxImage {
    u32 width = 0, height = 0;
    std::vector<u8> rgba; // rows top first, 4 bytes per texel
};

// One level of an image in a texture format (GX_TF_I4, I8, IA4, IA8, RGB565, RGB5A3, RGBA8,
// CMPR). Intensity formats take the luminance (0.299 R + 0.587 G + 0.114 B); values are rounded
// to the format's bits. Empty for another format or a size of 0.
std::vector<u8> GxTextureWriter_Encode(const GxImage& img, u32 format);

// A mip chain: the image, then each level the 2x2 box filter of the one before, down to levels
// levels or 1x1; levels are concatenated, each a whole number of tiles.
std::vector<u8> GxTextureWriter_EncodeMips(const GxImage& img, u32 format, u32 levels);

// Palette indices (rows top first) in a colour-index format (GX_TF_C4, C8, C14X2).
std::vector<u8> GxTextureWriter_EncodeIndices(const std::vector<u16>& indices, u32 width, u32 height,
                                              u32 format);

// Palette entries from RGBA colours (4 bytes each) in a palette format: GX_TL_IA8 (alpha byte,
// then intensity byte), GX_TL_RGB565, GX_TL_RGB5A3.
std::vector<u8> GxTextureWriter_EncodePalette(const std::vector<u8>& rgbaColours, u32 tlutFormat);

// The image halved with a 2x2 box filter (odd edges repeat their last texel).
GxImage GxTextureWriter_Halve(const GxImage& img);
