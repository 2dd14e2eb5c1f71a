// The lighting record of one lit object (a mesh, a skinned mesh, a person). It keeps the lights
// that reach the object in short lists sorted by how far inside each light's range the object lies,
// and programs the graphics layer's hardware lights for the object just before it is drawn.
//
// Use from an object that is lit:
//   LightState* s = LightMgr::NewLightState(moving, &centre, radius, meshData); // null: pool full
//   each update:  s->Update(&worldMatrix, dt)   (needs mesh data: its bounding sphere is the centre)
//             or  s->Update(&centre, dt)
//   when drawn:   s->EnableLightsForRendering(); draw with lighting; s->DisableLightsForRendering();
//   when gone:    LightMgr::DeleteLightState(s);
// The hardware lights then hold the nearest reaching lights (at most 7, light i in hardware light i),
// each falling off linearly from its inner to its outer radius at the object's distance, and the
// ambient colour is the manager's global ambient (or a zone's ambient texture colour). With no light
// reaching it, lighting is off for the draw. A moving object (moving != 0) takes every light into its
// dynamic list; see SetMoving.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

struct Light;
struct Mesh3dData_Wii;
struct TexRom;
class LightTrigger;
class LightMgrHkBroadPhaseHandle;
class ZoneComponent;

// A zone's ambient colour laid over the lit object: a texture of palette indices over the zone's box,
// or a plain colour, with a fade between colours.
struct LightAmbientTexture {
    const TexRom* texture;     // null until resident, or for a plain colour
    const ZoneComponent* zone; // whose box the texture covers
    f32 fadeTime;
    f32 timeLeft;
    s16 lastIndex;  // -1: none
    s16 removing;   // non-zero once fading out
    f32 current[3]; // red, green, blue in 0..1
    f32 fadeStart[3];
    f32 fadeTarget[3];
    f32 zoneColour[3];
};

class LightState {
  public:
    static constexpr int kMaxStatics = 15, kMaxDynamics = 15, kMaxApplied = 7;
    enum : s16 { MOVING = 2 };

    explicit LightState(short index = 0);
    // Position, radius and mesh data; empties the three lists.
    void Init(const V_t* position, float radius, const Mesh3dData_Wii* meshData);
    // Init, then enters the manager's broadphase (enter calls for the lights already reaching it).
    void Create(const V_t* position, float radius, const Mesh3dData_Wii* meshData);
    // Leaves the broadphase (exit calls) and frees the ambient texture record.
    void Remove();

    void CallEnter(LightTrigger* trigger);
    void CallExit(LightTrigger* trigger);
    void AddStaticsLight(Light* light);
    void SubStaticsLight(Light* light);
    void AddDynamicLight(Light* light);
    void SubDynamicLight(Light* light);
    void AddAppliedLight(Light* light);

    // Moves the object (its box follows), runs the ambient fade and rebuilds the applied list: up to 6
    // static lights, then the nearest dynamic ones, 7 at most. Nothing happens when dt <= 0.
    void Update(const V_t* position, float dt);
    // The matrix applied to the centre of the mesh data's bounding sphere; without mesh data, the
    // matrix's translation.
    void Update(const Mtx_t* matrix, float dt);

    void SetMoving(int moving);
    void SetFlags(short f) { mvFlags = s16(mvFlags | f); }
    void ClrFlags(short f) { mvFlags = s16(mvFlags & ~f); }

    // Zone ambient colour: the ambient texture zone component calls these as a person enters and
    // leaves its zone.
    void SetupAmbientTextureParams(V_t& zoneColour, float fadeTime, ZoneComponent* zone);
    void SetupAmbientTexture(const TexRom* texture);
    void MarkAmbientTextureForDeletion();
    // The zone's box (minimum, maximum corner); installed by the zone component.
    static void (*mpZoneBox)(const ZoneComponent* zone, V_t* min, V_t* max);

    // Programs ambient colour, hardware lights 0..7 and the specular lights for the next draw.
    void EnableLightsForRendering();
    // Lighting off.
    void DisableLightsForRendering();
    // Fixed lights for the heads-up character frame: `count` lights from 4 floats each (null: zero).
    static void RenderFixedLighting(int count, const float* positions, const float* colours);

    // Read access for owners and tests.
    const V_t& Position() const { return mvPosition; }
    float Radius() const { return mvRadius; }
    int NumStatics() const { return mnStatics; }
    int NumDynamics() const { return mnDynamics; }
    int NumApplied() const { return mnApplied; }
    Light* Static(int i) const { return mapStatics[i]; }
    Light* Dynamic(int i) const { return mapDynamics[i]; }
    Light* Applied(int i) const { return mapApplied[i]; }
    u16 StaticKey(int i) const { return maStaticKeys[i]; }
    short Flags() const { return mvFlags; }
    short Index() const { return mvIndex; }
    void SetIndex(short i) { mvIndex = i; }
    LightMgrHkBroadPhaseHandle* Entry() const { return mpEntry; }
    const LightAmbientTexture* AmbientTexture() const { return mpAmbient; }
    // The 8.8 distance key of a light from the state.
    u16 DistanceKey(const Light* light) const;

  private:
    float Distance(const Light* light) const;
    void Insert(Light** lights, u16* keys, s8& count, int limit, Light* light);
    static void Sub(Light** lights, u16* keys, s8& count, Light* light);
    void FadeTo(const float target[3]);

    V_t mvPosition{};
    f32 mvRadius = 0;
    u16 maStaticKeys[kMaxStatics + 1]{};
    u16 maDynamicKeys[kMaxDynamics + 1]{};
    u16 maAppliedKeys[kMaxApplied + 1]{};
    Light* mapStatics[kMaxStatics + 1]{};
    Light* mapDynamics[kMaxDynamics + 1]{};
    Light* mapApplied[kMaxApplied + 1]{};
    const Mesh3dData_Wii* mpMeshData = nullptr;
    LightMgrHkBroadPhaseHandle* mpEntry = nullptr;
    s8 mnStatics = 0, mnDynamics = 0, mnApplied = 0;
    s16 mvFlags = 0;
    s16 mvIndex = 0;
    LightAmbientTexture* mpAmbient = nullptr;
};
