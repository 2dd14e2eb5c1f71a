// Stages appended to a material's texture environment for environment maps, projected textures and
// depth shadows, and the current object matrix. Stand-in with the final entry points the mesh
// drawing and the render passes call, until these effects land: only the object matrix is kept;
// the set-ups append nothing.
#pragma once
#include "core/math_types.h"
#include "host/gx/gx_enum.h"
#include "host/os/types.h"

class TextureObject_t;

// Stores m (null clears it), and its transpose.
void wiiglSetCurrentObjectMatrix(const Mtx_t* m);
// The transpose of the current object matrix, or null when none is set.
const Mtx_t* wiiglGetCurrentObjectMatrixTransposed();

void ClearProjTextureCount();
void SetupEnvMapTexMat(TextureObject_t* env, TextureObject_t* mask, unsigned int strength);
// Each answers the index of the first texture-coordinate generator it used.
int SetupEnvMapShadersConstantAlpha(GXTevColorArg add, GXChannelID chan);
int SetupEnvMapShadersIA8(GXTevColorArg add, GXChannelID chan);
int SetupEnvMapShadersMask(bool vertexAlpha);
int SetupEnvMapShadersMask_IA8(bool vertexAlpha);
void SetupProjectedTextureTev(int index);
void SetupDepthShadowMapTextures();
void SetupDepthShadowMapMatrices();
void SetupDepthShadowMapTev();
