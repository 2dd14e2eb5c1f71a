// The light manager: which placed lights reach which lit object. Every light that is switched on
// owns a trigger, a box as large as its range; every lit object owns a light state (render/
// light_state.h), a box round its bounding sphere. Both kinds of box live in the manager's own
// broadphase; the pairs that begin and stop overlapping become enter and exit calls on the states.
// Specular lights stay out of the broadphase and apply to every lit object. The manager also keeps
// the global ambient colour. One manager at a time; its pools are made once with it.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"
#include "host/physkit/hk_broadphase.h"
#include "render/light_state.h"

// A placed light: the payload of a light entry of a placed instance record, used in place.
struct Light {
    enum : u32 {
        EXTERNAL = 0x4,     // baked into mesh colour sets, switched through the external light manager
        W_SET = 0x8,        // position w given; otherwise adding the light sets it to 1
        MOVING = 0x10,      // lit objects keep it in their dynamic lists
        SPOT_ALWAYS = 0x20, // a spot light added even when dark
        SPOT = 0x80,
        SPECULAR = 0x100,
        SLOT_SHIFT = 16,
        SLOT_MASK = 0x7FFF0000u, // the trigger slot while added
    };
    u32 flags;
    f32 pos[4]; // x, y, z, w (w 0: a direction)
    u32 unread20[4];
    f32 color[4]; // r, g, b, intensity
    u32 unread52[4];
    f32 innerRadius; // full strength up to here
    f32 outerRadius; // the range
    f32 target[3];   // a specular light shines from its position towards it

    int Slot() const { return int((flags & SLOT_MASK) >> SLOT_SHIFT); }
};
static_assert(sizeof(Light) == 88, "a light entry's payload is 88 bytes");

// One box in the manager's broadphase.
class LightMgrHkBroadPhaseHandle : public hkpBroadPhaseHandle {
  public:
    enum : s16 { STATE = 1, TRIGGER = 2 };
    // Takes the next free entry of the pool for the owner; null when all are in use (reported).
    static LightMgrHkBroadPhaseHandle* Create(int kind, void* owner);
    // Leaves the broadphase (exit calls for its pairs) and goes back to the pool.
    void Destroy();
    // Enters the broadphase with its box (enter calls for the pairs it makes).
    void AddToBroadPhase();
    hkAabb* GetAABB();

    s16 mvKind = 0;
    s16 mvSlot = 0;
    void* mpOwner = nullptr;
};

class LightTrigger {
  public:
    void AttachLight(Light* light);
    void DetachLight(Light* light);
    // The box from the light's position and outer radius.
    void Update();

    Light* mpLight = nullptr;
    LightMgrHkBroadPhaseHandle* mpEntry = nullptr;
};

class LightMgr {
  public:
    static constexpr int kMaxEntries = 768, kMaxTriggers = 256, kMaxStates = 512, kMaxSpecular = 4;

    static LightMgr* Create();
    static void Destroy();
    static LightMgr* GetInstance() { return spLightMgr; }
    static void Flush() {}

    // Moves every box and turns the changed pairs into enter and exit calls. Once per active
    // viewport; nothing happens without a manager or when dt <= 0.
    static void Update(float dt);

    // A light state for a lit object, in the broadphase; null without a manager or when all 512 are
    // in use (reported).
    static LightState* NewLightState(int moving, const V_t* position, float radius,
                                     const Mesh3dData_Wii* meshData);
    static void DeleteLightState(LightState* state);

    // Switch a light on and off as far as lighting goes. A light that is not added is not removed.
    static void AddLight(Light* light);
    static void RemoveLight(Light* light);
    // Moves an added light (w becomes 1); its box follows at the next Update.
    static void UpdateLight(Light* light, const V_t* position);

    // Red, green, blue, alpha; kept across managers.
    static float* GetAmbientColorPtr() { return saGlobalAmbient; }
    static void SetAmbientColor(const float* rgb);

    // Read access for lit objects and tests.
    static int NumTriggers() { return snTriggers; }
    // Updates that stepped the broadphase since the manager was made.
    static int NumUpdates() { return spLightMgr ? spLightMgr->mnUpdates : 0; }
    static int NumStates() { return snListeners; }
    static int NumEntries() { return snBroadPhaseObjects; }
    static int NumSpecularLights() { return snSpecularLights; }
    static Light* SpecularLight(int i) { return sapSpecularLights[i]; }
    static LightTrigger* Trigger(int i) { return sapTriggers[i]; }
    static LightState* State(int i) { return sapListeners[i]; }

  private:
    friend class LightMgrHkBroadPhaseHandle;
    friend class LightTrigger;
    friend class LightState;
    LightMgr();
    ~LightMgr();
    static bool IsDarkSpot(const Light* light);
    static void Enter(const hkArray<hkpBroadPhaseHandlePair>& pairs);
    static void Exit(const hkArray<hkpBroadPhaseHandlePair>& pairs);

    hkpBroadPhase* mpBroadPhase = nullptr; // the manager's own world of boxes
    hkArray<hkpBroadPhaseHandlePair> maNewPairs, maLostPairs;
    int mnUpdates = 0;

    static float saGlobalAmbient[4];
    static hkpBroadPhaseHandle** sapBroadPhaseObjects; // LightMgrHkBroadPhaseHandle each
    static hkAabb* saBroadPhaseAABBs;
    static LightTrigger** sapTriggers;
    static LightState** sapListeners;
    static Light* sapSpecularLights[kMaxSpecular];
    static LightMgr* spLightMgr;
    static hkpBroadPhase* spBroadPhase;
    static s16 snBroadPhaseObjects, snTriggers, snListeners, snSpecularLights;
};
