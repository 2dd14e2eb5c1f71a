// Heat haze: screen quads that sample the frame copy (texture 1) through indirect texturing with a
// scrolling wave texture as the offset source, so the scene behind them shimmers. Users call
// glEffectResetFrameBufferEXT, glEffectAcquireFameBufferEXT (or wglCopyToEffectBuffer),
// wglSetupIndirectTexturing, any number of glEffectRenderHeatQuadEXT, then wglResetIndirectTexturing.
#pragma once
#include "host/gx/gx.h"
#include "host/os/types.h"

constexpr u32 kHeatTextureSize = 256;
constexpr int kHeatWaveSize = 26;

extern u8* pIndirectData;           // the heat texture's IA8 image
extern GXTexObj* pIndirectTexObj;   // its GX texture object
extern double gHeatScroll;          // the shared scroll offset
extern GXVtxDescList* attr_list;    // GX's vertex descriptor list while heat quads draw

// The intensity of every texel of row r (0 top .. 255) of the heat texture: 16 to 42.
u8 Heat_RowValue(u32 row);
void CreateHeatIndirectTexture();
void Heat_InitAttrList();

// Copies the whole frame straight into texture 1's image (depth writes on, copy filter off).
void wglCopyToEffectBuffer();
void wglSetupIndirectTexturing();
// quad: four corners of three floats in model space; the second argument has no effect.
void glEffectRenderHeatQuadEXT(const float* quad, float unused);
void wglResetIndirectTexturing();
