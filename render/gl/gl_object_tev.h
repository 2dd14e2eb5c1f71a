// Stages appended to a material's texture environment after its preset: the sphere environment map
// (with or without a mask), projected textures and the depth shadow map; and the current object
// matrix they project from. Each set-up takes the next free stage and texture-coordinate generator
// (gCurrentNumTevStages, gCurrentNumTexCoordGens), advances them and sets GX's counts.
#pragma once
#include "core/math_types.h"
#include "host/gx/gx_enum.h"
#include "host/os/types.h"

class TextureObject_t;

// Texture maps of the appended stages.
enum : u32 {
    kEnvTexMap = 2,
    kEnvMaskTexMap = 3,
    kProjTexMapFirst = 4,
    kShadowTargetTexMap = 6,
    kDepthRampTexMap = 7,
};
// Projected-texture indices the tables hold; distinct projected textures get maps 4 and 5 only,
// since maps 6 and 7 carry the depth shadow.
constexpr int kProjTexIndices = 7;
constexpr int kProjTexMaps = 2;

// Stores m (null clears it), and its transpose.
void wiiglSetCurrentObjectMatrix(const Mtx_t* m);
// The transpose of the current object matrix, or null when none is set.
const Mtx_t* wiiglGetCurrentObjectMatrixTransposed();

// Zero distinct projected textures (per mesh).
void ClearProjTextureCount();
void SetupEnvMapTexMat(TextureObject_t* env, TextureObject_t* mask, unsigned int strength);
// Each answers the index of the first texture-coordinate generator it used.
int SetupEnvMapShadersConstantAlpha(GXTevColorArg add, GXChannelID chan);
int SetupEnvMapShadersIA8(GXTevColorArg add, GXChannelID chan);
int SetupEnvMapShadersMask(bool vertexAlpha);
int SetupEnvMapShadersMask_IA8(bool vertexAlpha);
// Index 7 and above change nothing. A texture that a lower index already names shares its map; a
// third distinct texture since the last clear gets no map, and its stage is left out.
void SetupProjectedTexture(unsigned int texture, int index);
// view: world to projector (row-vector); projection: the projector's texture projection (hardware
// layout, 3x4).
void SetupProjectedTextureMatrices(const Mtx_t* view, const Mtx_t* projection, int index);
void SetupProjectedTextureColor(unsigned int, unsigned int, unsigned int, int);
void SetupProjectedTextureTev(int index);
void SetupDepthShadowMapTextures();
void SetupDepthShadowMapMatrices();
void SetupDepthShadowMapTev();

// Whether the projected texture, as its set-up would load it now, samples alpha 0 wherever its
// coordinates fall beyond the image (its stage then leaves the colour as it is there). False when
// that is not certain: not loaded, an animation's frame, a palette, mipmaps, no clamp, a large image.
bool wiiglProjectedTextureClearBeyondImage(unsigned int texture);

// The texture map of a projected-texture index (GX_TEXMAP_NULL when it has none).
u32 wiiglGetProjectedTextureMap(int index);
