#include "render/shadow_map.h"

#include <cstring>

class ShadowMap {
  public:
    s16 type = 0;
    int active = 0;
    Frustum6 frustum{};
};

namespace {
ShadowMap* gMaps[kShadowMapsMax];
int gNumMaps;
} // namespace

ShadowMap* ShadowMap_New(int type) {
    if (gNumMaps >= kShadowMapsMax) return nullptr;
    auto* m = new ShadowMap;
    m->type = s16(type);
    gMaps[gNumMaps++] = m;
    return m;
}

void ShadowMap_Delete(ShadowMap* map) {
    for (int i = 0; i < gNumMaps; ++i)
        if (gMaps[i] == map) {
            std::memmove(&gMaps[i], &gMaps[i + 1], sizeof(gMaps[0]) * size_t(gNumMaps - i - 1));
            --gNumMaps;
            break;
        }
    delete map;
}

s16 ShadowMap_GetType(const ShadowMap* map) {
    return map->type;
}

const Frustum6* ShadowMap_GetFrustum6(const ShadowMap* map) {
    return &map->frustum;
}

int ShadowMap_IsRendered(const ShadowMap* map) {
    return map->active;
}

int ShadowMapMgr_GetNumMaps() {
    return gNumMaps;
}

ShadowMap* ShadowMapMgr_GetMap(int i) {
    return i >= 0 && i < gNumMaps ? gMaps[i] : nullptr;
}

void ShadowMap_HostAim(ShadowMap* map, const Frustum6& frustum, int active) {
    map->frustum = frustum;
    map->active = active;
}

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
