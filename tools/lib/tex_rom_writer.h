// Writes texture records (TexRom) as the engine loads them: a 128-byte big-endian header, the
// texels of every mip level in the graphics hardware's tiled layout, and for colour-index records
// their palettes. Levels lie where the record's size rules put them (each level a whole number of
// the pixel type's smallest tiles); a colour-index record's palettes follow its levels and the
// palette offset.
//
// Pixel types and the texels written for them (the graphics layer's format of the type's class):
//   0x30818000  8-bit colour index (C8) with one IA8, one RGB565 or two IA8 palettes
//   0x41838880  RGB565           0x52048888  RGBA8
//   0x60434000  RGB565           0x70848000  RGB565
//   class 1 I8, class 2 IA8, class 8 RGBA8, any other class RGB565
#pragma once
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "host/os/types.h"
#include "tools/lib/gx_texture_writer.h"

namespace TexRomPixel {
constexpr u32 kC8 = 0x30818000;
constexpr u32 kRGB24 = 0x41838880;
constexpr u32 kRGBA32 = 0x52048888;
constexpr u32 kRGB4 = 0x60434000;
constexpr u32 kRGBA8Bit = 0x70848000;
} // namespace TexRomPixel

struct TexRomWriterOptions {
    u32 pixelType = TexRomPixel::kRGBA32;
    u16 flags = 0;    // 0x8 / 0x10 repeat, 0x400 not registered, 0x2000 one RGB565, 0x4000 one IA8 palette
    u32 mipCount = 1; // levels written (each the 2x2 box filter, or for indices every second texel)
    u32 paletteOffset = 0;
    u32 textureName = 0;
    f32 frame0Time = 0;
    std::vector<std::pair<f32, u32>> frames; // animation frames 1..9: display time, texture name
    // A zone's ambient map: up to 24 colours (red, green, blue bytes) from byte 52 of the header,
    // in place of the animation frames.
    std::vector<std::array<u8, 3>> ambientColours;
};

// The record of an RGBA image; a colour-index record takes the image's distinct colours (at most
// 256) as its palette. Empty, with the reason in *error, for what the record cannot hold.
std::vector<u8> TexRomWriter_Build(const GxImage& img, const TexRomWriterOptions& o,
                                   std::string* error = nullptr);
// A colour-index record from palette indices (rows top first) and palette colours (RGBA bytes).
std::vector<u8> TexRomWriter_BuildIndexed(const std::vector<u16>& indices, u32 width, u32 height,
                                          const std::vector<u8>& paletteRgba, const TexRomWriterOptions& o,
                                          std::string* error = nullptr);
// Bytes of one level of a pixel type by the record's size rule (smallest tile, bits per texel).
u32 TexRomWriter_LevelSize(u32 pixelType, u32 width, u32 height);
// An image of one colour.
GxImage TexRomWriter_Solid(u32 width, u32 height, u8 r, u8 g, u8 b, u8 a = 255);
