// Rain around the player: a fixed pool of falling streaks respawned in a ring at a steady rate, and a
// small pool of splashes where streaks cross a ground plane. It fades in and out, switches the render
// manager's fog set for rainy weather and is driven by the scripts ("rainmgr") and the environment
// zones. One of the game managers; its look is one "rain" descriptor record.
#pragma once
#include "core/math_types.h"

// The "rain" descriptor record (88 bytes).
struct RainDesc {
    u32 fallTexture;
    u32 hitTexture;
    f32 dropWidth;
    f32 dropHeight;
    f32 startHeight;
    f32 alphaFactor; // not used
    f32 splashWidth;
    f32 splashHeight;
    f32 planeHeight;
    f32 splashLife;
    f32 fallDir[3];
    f32 maxPerSec;
    f32 fallDirRand[3];
    f32 speed;
    f32 innerRadius;
    f32 outerRadius;
    s32 splashMax;
    s32 dropMax;
};
static_assert(sizeof(RainDesc) == 88, "a rain descriptor is 88 bytes");

void RainDesc_Register();

class RainMgr {
  public:
    struct Drop {
        V_t position; // relative to the rain centre
        u32 hit;      // it has made its splash
        V_t direction;
    };
    struct Splash {
        f32 position[3]; // world space
        f32 life;        // seconds
    };

    static constexpr float kFadeRate = 0.25f;
    static constexpr float kFullIntensity = 0.5f;

    // From the rain record with that id, or the record named "default" for 0 or an unknown id;
    // nothing when a manager exists. Without any record the manager is not made (reported).
    static void Create(int descriptorId);
    static void Destroy();
    static RainMgr* GetInstance() { return mpMgr; }

    static void Init() {}
    static void Update(float t);
    static void Render();
    static void Enable();
    static void Disable();
    static void TurnOffAndDisable();
    // As the script functions do.
    static void TurnOn();
    static void TurnOff();
    static bool IsRaining();
    static void SetFog(int numbers, const float* values);

    static void RenderCB(void* mgr);

    RainDesc mDesc{};
    Drop* mpDrops = nullptr;
    Splash* mpSplashes = nullptr;
    s32 mnSplashes = 0;
    u32 mDescriptorId = 0;
    u32 mbEnabled = 0;
    u32 mbFirstCycle = 1;
    u32 mbOn = 0;
    u32 mbTurningOff = 0;
    u32 mbDisableAfterFade = 0;
    u32 mbUpdated = 0;
    f32 mvCycleTime = 0;
    f32 mvIntensity = kFullIntensity;
    f32 mvFadeRate = 0;
    f32 mvCycleLength = 0;

    void UpdateInternal(float t);
    void RenderInternal();
    // Drop i's place in the cycle, or false when it is not shown now.
    bool DropAge(int i, float* age) const;
    // The splash of drop i at its current place, as the drawing makes it (centre in world space).
    void HitTest(int i, const V_t& centre, const V_t& drift);

  private:
    void Spawn(int i);
    static RainMgr* mpMgr;
};
