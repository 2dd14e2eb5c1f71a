// External lights: lights baked into the vertex colour sets of the meshes they reach. A mesh that
// takes external lights lists their ids and holds one colour set per on/off combination; switching a
// light (from its light component or the script function "extlightmgr_setlight") selects the matching
// set in every resident mesh of that light. A light id is the key of the light's placed instance.
#pragma once
#include "host/os/types.h"

struct HashFixed;
struct Mesh3d_Wii;

class ExtLightContoller {
  public:
    enum : u16 { REGISTERED = 0x1, ON = 0x2 };
    static constexpr u32 kBuckets = 50, kMaxMeshes = 200;

    // Switches the light for every mesh of it. Switching off a light that is off does nothing.
    void SetState(int on) const;
    static void UpdateLightState(HashFixed* table, unsigned int key, void* meshEntry, void* state);

    HashFixed* mpMeshes = nullptr; // mesh entries by the mesh record's address
    mutable u16 mvFlags = 0;
    u32 mnClaims = 0; // light components that claim the id (one placed instance may have several containers)
};

class ExtLightMgr {
  public:
    static constexpr u32 kBuckets = 10, kMaxLights = 50;

    static void Create();
    static void Destroy();
    static ExtLightMgr* GetInstance() { return mpMgr; }
    // "extlightmgr_setlight"(light id as userdata, on).
    static void RegisterKestrelFunctions();

    // A resident mesh that lists external lights; the lights already registered are applied to it.
    static void AddMesh(Mesh3d_Wii* mesh);
    static void RemoveMesh(Mesh3d_Wii* mesh);
    // The controller of a light that a light component claims; null without a manager or when the
    // table is full (reported). The light stays registered until every claim is removed.
    static ExtLightContoller* AddLight(unsigned int id);
    static void RemoveLight(unsigned int id);
    static ExtLightContoller* Find(unsigned int id);
    static u32 NumControllers();

    static void DExtLightTweak(int nargs, int resultSlot);

    static ExtLightMgr* mpMgr;

  private:
    static ExtLightContoller* FindOrCreate(unsigned int id);
    static void Free(unsigned int id, ExtLightContoller* c);
    HashFixed* mpLights = nullptr;
};
