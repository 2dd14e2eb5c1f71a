// Host replacement of the console's remote libraries: four channels of remote + Nunchuk, read once
// per frame. The channels are fed by one source: an input script (--input) or the live devices
// (keyboard, mouse, SDL game controllers); tests write the channel states directly.
#pragma once
#include <string>
#include <vector>

#include "host/os/types.h"

constexpr int KPAD_MAX_CHANNELS = 4;
constexpr int KPAD_MAX_SAMPLES = 16;

// Held-word bits of a sample.
enum : u32 {
    KPAD_BUTTON_LEFT = 0x0001,
    KPAD_BUTTON_RIGHT = 0x0002,
    KPAD_BUTTON_DOWN = 0x0004,
    KPAD_BUTTON_UP = 0x0008,
    KPAD_BUTTON_PLUS = 0x0010,
    KPAD_BUTTON_2 = 0x0100,
    KPAD_BUTTON_1 = 0x0200,
    KPAD_BUTTON_B = 0x0400,
    KPAD_BUTTON_A = 0x0800,
    KPAD_BUTTON_MINUS = 0x1000,
    KPAD_BUTTON_Z = 0x2000,
    KPAD_BUTTON_C = 0x4000,
    KPAD_BUTTON_HOME = 0x8000,
};

// Device types of a sample.
enum : u8 {
    KPAD_DEV_CORE = 0,    // remote alone
    KPAD_DEV_NUNCHUK = 1, // remote with Nunchuk
    KPAD_DEV_CLASSIC = 2, // classic controller
    KPAD_DEV_UNSUPPORTED = 252,
    KPAD_DEV_UNKNOWN = 253,
};

// Read and connection status codes.
enum : s32 {
    KPAD_ERR_NONE = 0,
    KPAD_ERR_NO_CONTROLLER = -1,
    KPAD_ERR_BUSY = -2,
    KPAD_ERR_TRANSFER = -3,
    KPAD_ERR_INVALID = -4,
    KPAD_ERR_CORRUPTED = -7,
};

struct KPADVec2 {
    f32 x, y;
};
struct KPADVec3 {
    f32 x, y, z;
};

// One reading of a remote. Acceleration in g: x to the remote's right, y down through its
// underside, z along it toward the player (a level remote at rest reads (0, -1, 0)). Pointer
// from (-1, -1) top left to (1, 1) bottom right of the screen. Stick in [-1, 1], up positive.
struct KPADStatus {
    u32 hold;
    KPADVec3 acc;
    f32 accValue;    // magnitude of the acceleration
    f32 accVertical; // acceleration along gravity beyond rest (0 at rest)
    KPADVec2 pos;
    KPADVec2 horizon;
    f32 dist; // metres from the pointer bar
    u8 devType;
    s8 wpadErr;
    s8 dpdValid; // > 0: the pointer is on the screen
    KPADVec2 stick;
    KPADVec3 nunAcc;
};

using KPADConnectCallback = void (*)(s32 channel, s32 status);

void KPADInit();
void KPADReset();
// The samples since the last read, newest first, at most max; the count, or a status code < 0.
s32 KPADRead(s32 channel, KPADStatus* samples, u32 max);
void KPADSetConnectCallback(s32 channel, KPADConnectCallback cb);
void KPADEnableDPD(s32 channel);
void KPADDisableDPD(s32 channel);
void KPADSetPosParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADSetHoriParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADSetDistParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADSetAccParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADSetObjInterval(f32 metres);

void WPADRegisterAllocator(void* (*alloc)(unsigned long), int (*free)(void*));
void WPADDisconnect(s32 channel);
void WPADControlMotor(s32 channel, u32 on);
int WPADIsMotorEnabled();
u8 WPADGetSpeakerVolume();
s32 WPADSendStreamData(s32 channel, const void* data, u16 length);

// Host side.

// What a channel reports; the sources write it, KPADRead makes a sample of it.
struct PadChannelState {
    bool connected = false;
    u32 hold = 0;
    KPADVec2 stick{};
    KPADVec2 pointer{};
    bool pointerOn = false;
    KPADVec3 acc{0, -1, 0};
    KPADVec3 nunAcc{0, -1, 0};
    KPADVec2 horizon{1, 0}; // the roll seen by the pointer: (cos r, sin r), r to the right
    u8 devType = KPAD_DEV_NUNCHUK;
    int remoteShake = 0; // frames of shake left
    int nunchukShake = 0;
};

// The channel's state; changing connected queues the connect callback for the next poll.
PadChannelState& PadHost_Channel(int channel);
void PadHost_SetConnected(int channel, bool connected);

// Starts the source: the input script when a path is given (false with a message naming the file
// and line when it cannot be used), else the live devices with the bindings of the settings file.
bool PadHost_Start(const std::string& script, std::string* error);
// The live devices with the bindings of the settings file; keyboard and mouse only when asked
// (PadHost_Start asks for them when a window is open).
void PadHost_StartLive(bool keyboardAndMouse);
// Once per frame on the main thread: advances the source one frame, then delivers the queued
// connect callbacks.
void PadHost_Poll();
// Back to no source, channels disconnected, logs emptied.
void PadHost_Reset();

// The frame the source is at (0 after the start). A program started again by a reset goes on at the
// frame it left: an input script's presses keep their frames.
int PadHost_Frame();
void PadHost_SetFrame(int frame);

// Tuning values and the motor and speaker calls, as made.
struct PadTuning {
    KPADVec2 pos{0, 1}, hori{0, 1}, dist{0, 1}, acc{0, 1};
    bool dpd = false;
};
const PadTuning& PadHost_Tuning(int channel);
f32 PadHost_ObjInterval();
// The call log (disconnect, motor and speaker calls) is kept only while switched on (tests).
void PadHost_SetLogging(bool on);
std::vector<std::string> PadHost_TakeLog();
