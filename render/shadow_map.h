// Shadow maps and projected textures. Stand-in with the final entry points the mesh records and
// their drawing use, until the shadow maps land: the per-mesh list only counts what falls on it.
#pragma once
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
