#include "render/shadow_map.h"

void ShadowMapList::Clear() {
    mShadows = 0;
    mProjTextures = 0;
}

int ShadowMapList::AddShadow(ShadowMap*) {
    return mShadows++;
}

int ShadowMapList::AddProjTexture(ShadowMap*) {
    return mProjTextures++;
}

void ShadowMapList::Apply_TextureAndLightMatrix() {}
