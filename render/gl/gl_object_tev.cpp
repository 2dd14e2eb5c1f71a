#include "render/gl/gl_object_tev.h"

#include "render/gl/gl_material.h"

namespace {
Mtx_t sObjectMatrix, sObjectMatrixT;
bool sHasObjectMatrix = false;
} // namespace

void wiiglSetCurrentObjectMatrix(const Mtx_t* m) {
    sHasObjectMatrix = m != nullptr;
    if (!m) return;
    sObjectMatrix = *m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            sObjectMatrixT.m[r][c] = m->m[c][r];
}

const Mtx_t* wiiglGetCurrentObjectMatrixTransposed() {
    return sHasObjectMatrix ? &sObjectMatrixT : nullptr;
}

void ClearProjTextureCount() {}
void SetupEnvMapTexMat(TextureObject_t*, TextureObject_t*, unsigned int) {}
int SetupEnvMapShadersConstantAlpha(GXTevColorArg, GXChannelID) {
    return (int)gCurrentNumTexCoordGens;
}
int SetupEnvMapShadersIA8(GXTevColorArg, GXChannelID) {
    return (int)gCurrentNumTexCoordGens;
}
int SetupEnvMapShadersMask(bool) {
    return (int)gCurrentNumTexCoordGens;
}
int SetupEnvMapShadersMask_IA8(bool) {
    return (int)gCurrentNumTexCoordGens;
}
void SetupProjectedTextureTev(int) {}
void SetupDepthShadowMapTextures() {}
void SetupDepthShadowMapMatrices() {}
void SetupDepthShadowMapTev() {}
