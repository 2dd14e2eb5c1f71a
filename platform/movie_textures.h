// Movie frame textures: the planes the codec decodes into (Y, Cr, Cb and A, one block for both
// frame sets) and the drawing of the last decoded frame set, converted from YCbCr to RGB.
#pragma once
#include "host/movie/bink.h"
#include "host/os/types.h"

// Where each plane of a frame set lies (bytes, 128-aligned sizes).
struct BinkLayout {
    u32 yPitch, cPitch;
    u32 ySize, aSize, cSize;
    u32 yOffset, aOffset, crOffset, cbOffset;
    u32 setSize;
};
BinkLayout Bink_CalcLayout(const BINKFRAMEBUFFERS& fb);
// Texels across of the offset table of a plane W wide (height 4).
u32 Bink_SwizzleWidth(u32 planeWidth);
// The colour conversion of one texel (bytes in, bytes out).
void Bink_YCbCrToRgb(u8 y, u8 cr, u8 cb, u8* rgb);
// The alpha byte of an alpha level (>= 0.99 opaque, <= 0.01 clear).
u8 Bink_AlphaByte(float alphaLevel);
// The blend factors of a frame: premultiplied or straight alpha when there is any, else (one, zero).
void Bink_BlendFactors(int premultiplied, int hasAlpha, u8 alpha, int* src, int* dst);

struct BinkTextures {
    BINKFRAMEBUFFERS frameBuffers; // first: what the codec is given
    u8* block = nullptr;           // every plane of both frame sets
    u32 setSize = 0;
    u32 ySwizzleWidth = 0, ySwizzleHeight = 0;
    u32 cSwizzleWidth = 0, cSwizzleHeight = 0;
    // The host draws each frame set as an RGBA8 texture made from its planes.
    u8* picture[2] = {nullptr, nullptr};
    u32 pictureWidth = 0, pictureHeight = 0; // rounded up to whole 4x4 tiles
    unsigned long texture[2] = {0, 0};
    bool converted[2] = {false, false}; // the set's picture holds what its planes hold
    u32 conversions = 0;                // pictures made so far
};

// 1 when made (frame buffers filled in), 0 when the planes are too wide or memory is short.
int Create_Bink_textures(BinkTextures* t);
void Free_Bink_textures(BinkTextures* t);
// The codec has decoded a frame into the frame set it names: its picture is made again at its next draw.
void Bink_FrameDecoded(BinkTextures* t);
void Draw_Bink_textures(BinkTextures* t, u32 width, u32 height, int premultiplied, int hasAlpha, float x, float y,
                        float z, float xScale, float yScale, float alphaLevel);
// The RGBA8 picture of a frame set, row by row (for tests): rgba gets width x height x 4 bytes.
void Bink_ConvertFrameSet(const BinkTextures* t, u32 set, u8* rgba);
