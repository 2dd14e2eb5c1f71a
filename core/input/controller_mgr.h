// Controller manager: owns the four controller channels, reads each enabled remote once per frame
// into its input record, binds players to channels, runs the rumble pulse and the swing detector.
#pragma once
#include "core/math_types.h"
#include "host/pad/kpad.h"
#include "core/input/input.h"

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
    struct ControllerStatus {
        s32 player;
        s32 channel;
        u32 status;
    };
    // Status keys of CheckAllPlayerControllers.
    static constexpr u32 kNotConnected = 0x7217C468;
    static constexpr u32 kUnsupported = 0x76DA9C7B;
    static constexpr u32 kWrongAttachment = 0xE83C0B09;

    static ControllerMgr* mpInstance;

    static void CreateInstance();
    static void DestroyInstance();
    void CreateInternal(void* nunchukFlag, void* spare);
    void DestroyInternal();
    void Update(float dt);
    void CalcSwingDir(int channel, int sampleCount);

    // The record of a channel (0..3), or null.
    Input* GetInput(int channel);
    Input* GetPlayerInput(int index) const {
        return index >= 0 && index < 4 ? maPlayerInput[index] : nullptr;
    }
    Input* GetPrimaryInput() const { return mpPrimaryInput; }
    Input* GetSpareInput() const { return mpSpareInput; }

    void EnableChannel(int channel);
    void EnableAllChannels();
    void DisableChannel(int channel);
    void DisableDisabledChannels();
    void DisableUnusedChannels();
    int IsChannelConnected(int channel);
    int GetNumConnectedControllers();
    void AssignPlayerToChannel(int player, int channel);
    bool AutoAssignPlayersToChannels(int count);
    void UnassignPlayerInputs();
    void UnassignPlayerInput(int index);
    void SetNunchukEnable(int index, int on);
    int CheckAllPlayerControllers(ControllerStatus& status);
    void MapAnalogControl(int channel, int slot, int source, int negative);
    void ResetAnalogControls(int channel);

    void TurnWiiPointerOn(Input* in);
    void TurnWiiPointerOff(Input* in);
    void TurnAllWiiPointersOff();

    void StopRumbling();
    u32 isVibrationOn() const { return mOptions & 8; }
    void VibrationSet(unsigned on, unsigned buzz);
    int GetRumbleStatus();
    int GetSpeakerStatus();

    // Applies the tuning values to all four channels; a missing descriptor is reported and the
    // creation values stay.
    void WiiControllerDescriptorReady(WiiInputDesc* desc);

    static void ConnectCallback(s32 channel, s32 status);

    u32 mOptions = 0;
    u32 mAssignedChannels = 0;
    u32 mEnabledChannels = 0;
    u32 mNunchukChannels = 0;
    V_t maSwingDelta[4] = {};
    V_t maSwingPrev[4] = {};
    V_t maSwingAccum[4] = {};
    V_t maSwingDir[4] = {};
    f32 maSwingPeak[4] = {};
    s32 maSwingStart[4] = {};
    s32 maConnectStatus[4] = {};
    s32 maPlayerChannel[4] = {-1, -1, -1, -1};
    s32 maChannelPlayer[4] = {};
    Input* maInput[4] = {};
    Input* maPlayerInput[4] = {};
    Input* mpPrimaryInput = nullptr;
    Input* mpSpareInput = nullptr;
    Keyboard* mpKeyboard = nullptr;
    u8 mPrimaryPlayer = 0;
    static constexpr s8 kMaxAssigned = 127;
    s8 mNumAssigned = 0; // assignments since the last reset, stopping at kMaxAssigned
    s32 maConnected[4] = {};
    u32 maInvalidCount[4] = {};
    u32 maCorruptCount[4] = {};
    u32 maEmptyReadCount[4] = {};
    s32 maWasConnected[4] = {};
    u32 maSinceConnect[4] = {};
    u32 maTransferCount[4] = {};
    KPADStatus maSamples[4][KPAD_MAX_SAMPLES] = {};
    u32 maAnalogMap[4][4] = {};

  private:
    void MapSlots(int channel, const KPADStatus& newest, u32 buttons, f32* sticks, f32* polar);
    ControllerMgr();
    ~ControllerMgr();
};
