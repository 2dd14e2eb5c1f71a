// Shadow maps and projected textures. Stand-in with the final entry points the mesh records and
// their drawing use, until the shadow maps land: the per-mesh list only counts what falls on it.
#pragma once
#include "core/geometry.h"
#include "host/os/types.h"

class ShadowMap;

class ShadowMapList {
  public:
    ShadowMapList() = default;
    ~ShadowMapList() = default;

    void Clear();                       // both counts to 0
    int AddShadow(ShadowMap* map);      // answers the index it was added at
    int AddProjTexture(ShadowMap* map); // answers the index it was added at
    int GetShadowCount() const { return mShadows; }
    int GetProjTextureCount() const { return mProjTextures; }
    void Apply_TextureAndLightMatrix();

  private:
    int mShadows = 0;
    int mProjTextures = 0;
};

// Shadow maps and the manager's array of them. Stand-in: a map only carries its type, active flag and
// culling frustum; it is aimed by setting those (ShadowMap_HostAim).
enum : s16 { SHADOWMAP_DEPTH = 0, SHADOWMAP_PROJECTED = 3 };
constexpr int kShadowMapsMax = 30;

// An inactive map of type 0 or 3; null when 30 maps exist.
ShadowMap* ShadowMap_New(int type);
void ShadowMap_Delete(ShadowMap* map);
s16 ShadowMap_GetType(const ShadowMap* map);
const Frustum6* ShadowMap_GetFrustum6(const ShadowMap* map);
int ShadowMap_IsRendered(const ShadowMap* map); // the active flag
int ShadowMapMgr_GetNumMaps();
ShadowMap* ShadowMapMgr_GetMap(int i);
// Stand-in control: the map's culling frustum and active flag.
void ShadowMap_HostAim(ShadowMap* map, const Frustum6& frustum, int active);
