// Light manager and light states. Stand-in with the final entry points the lit objects call, until
// the light manager lands: a state records its position and what was asked of it.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

struct Mesh3dData_Wii;

class LightState {
  public:
    void Update(const Mtx_t* matrix, float dt);
    void Update(const V_t* position, float dt);
    // Switches the hardware lights that reach the state on for the next draw.
    void EnableLightsForRendering();
    // Switches lighting off.
    void DisableLightsForRendering();

    // Stand-in record.
    int mvMoving = 0;
    V_t mvPosition{};
    f32 mvRadius = 0;
    const Mesh3dData_Wii* mpMeshData = nullptr;
    int mvUpdates = 0;
    int mvEnables = 0;
};

class LightMgr {
  public:
    static LightState* NewLightState(int moving, const V_t* position, float radius,
                                     const Mesh3dData_Wii* meshData);
    static void DeleteLightState(LightState* state);
    // Once per viewport before the objects draw.
    static void Update(float dt);
    // Stand-in: light states in use; updates counted.
    static int NumLightStates();
    static int UpdateCountForTest();
    static void ResetForTest();
};
