// Controller manager: reads the remotes into the per-channel input records. Stand-in until the
// player subsystem lands: no controllers, rumble calls are recorded in the call log.
#pragma once
#include "host/os/types.h"

// The per-channel input record the controller manager fills each frame; readers never write it.
struct Input {
    u32 held;      // buttons held
    u32 pressed;   // buttons newly pressed this frame
    f32 analog[4]; // analogue values: [0], [1] the stick's x and y, [2], [3] the pointer's x and y
};

constexpr int kControllerChannels = 4;

class ControllerMgr {
  public:
    // The "wiiinput" descriptor: the remote's tuning values.
    struct WiiInputTuning {
        f32 playRadius;
        f32 sensitivity;
        s32 mode;
    };
    struct WiiInputDesc {
        WiiInputTuning accel, cursor, horizon, distance;
        f32 emitterDistance;
    };

    static ControllerMgr* mpInstance;

    static void CreateInstance();
    static void DestroyInstance();
    void CreateInternal(void* a, void* b);
    void DestroyInternal();
    void Update(float dt);
    void StopRumbling();
    // The input record of a channel (0..3), or null.
    Input* GetInput(int channel);
    // Applies the tuning values to all four channels.
    void WiiControllerDescriptorReady(WiiInputDesc* desc);
    const WiiInputDesc& Tuning(int channel) const { return mTuning[channel]; }

    Input mInputs[kControllerChannels] = {};
    WiiInputDesc mTuning[kControllerChannels] = {};
};
