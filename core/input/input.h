// The per-channel input record: button words with edges, key repeat and a short press history,
// two sticks, the pointer, and the motion of the remote and the Nunchuk with the gestures measured
// from it. The controller manager writes it once per frame; everything else reads it.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

struct KPADStatus;

// Button word bits.
enum : u32 {
    INPUT_SHAKING_1 = 0x00000100, // Nunchuk shake (added by the player input)
    INPUT_SHAKING_2 = 0x00000200, // remote shake (added by the player input)
    INPUT_HOME = 0x00000400,
    INPUT_BTN_MINUS = 0x00001000,
    INPUT_BTN_PLUS = 0x00008000,
    INPUT_BTN_C = 0x00040000,
    INPUT_BTN_A = 0x00080000,
    INPUT_BTN_Z = 0x00100000,
    INPUT_BTN_B = 0x00200000,
    INPUT_BTN_TWO = 0x04000000,
    INPUT_BTN_ONE = 0x08000000,
    INPUT_DIR_DOWN = 0x10000000,
    INPUT_DIR_RIGHT = 0x20000000,
    INPUT_DIR_UP = 0x40000000,
    INPUT_DIR_LEFT = 0x80000000,
};

// Flags.
enum : s16 {
    INPUT_SUSPENDED = 0x01,
    INPUT_RUMBLE_ALLOWED = 0x02,
    INPUT_ATOD_X = 0x08,
    INPUT_ATOD_Y = 0x10,
    INPUT_POINTER_VALID = 0x20,
    INPUT_MOTOR_RUNNING = 0x40,
    INPUT_LEFT_HANDED = 0x80,
};

enum InputType_t : int { INPUT_TYPE_REMOTE = 0, INPUT_TYPE_NUNCHUK = 1, INPUT_TYPE_CLASSIC = 2 };

constexpr int kInputHistory = 128;
constexpr int kInputMaxWaves = 15;
constexpr int kInputSamples = 16;

// One half-wave of one axis of a history; indices count history entries (first < second).
struct waveData {
    f32 first, second;
    s16 firstIndex, secondIndex;
};

struct InputAxis {
    f32 previous, current, delta;
};

struct Input {
    s32 connected;
    s16 flags;
    s16 channel;
    // The stick conversions asked for in the last update (INPUT_ATOD_X, INPUT_ATOD_Y).
    s16 atodLast;
    f32 repeatPeriod;
    f32 repeatTimer;
    u32 prevRaw;
    u32 held;
    u32 pressed;
    u32 repeat;
    u32 recent;
    u32 released;
    u32 raw;
    // Buttons an interface took (a menu, the credits): kept from the game's world, its players and
    // vehicles, until they are let go. The interface itself reads the words above whole.
    u32 taken;
    f32 extra[12];
    InputAxis axes[4]; // stick-0 x, stick-0 y (positive down), stick-1 x, stick-1 y
    u8 analogBytes[4];
    u32 historyIndex;
    u32 pressHistory[6];
    f32 polar[4]; // stick-0 angle, magnitude, stick-1 angle, magnitude
    f32 prevPolar[4];
    f32 rumbleTime;
    f32 rumbleStrength;
    f32 deadZone;
    f32 motorTimer;
    u16 sampleCount;
    u16 deviceType;
    f32 pointerX, pointerY;
    V_t remoteAccel[3]; // smoothed, this update, previous update
    V_t remoteAccelFilter[5];
    V_t remoteAccelChange;
    f32 remoteShake[3];
    V_t nunchukAccel[3];
    V_t nunchukAccelChange;
    f32 nunchukShake[3];
    f32 sampleVertical[kInputSamples];
    f32 pointerDistance;
    V_t remoteGesture; // circling rate, x/z rotation rate, y/z rotation rate
    f32 historyMeanX, historyMeanY;
    V_t nunchukGesture;
    V_t sampleAccel[kInputSamples];
    V_t remoteHistory[kInputHistory];
    V_t nunchukHistory[kInputHistory];
    waveData waves[6][kInputMaxWaves]; // remote x, y, z, Nunchuk x, y, z

    // Stick 0 and 1 as the camera reads them: x, y of stick 0, then of stick 1.
    f32 Analog(int i) const { return axes[i].current; }
};

struct Keyboard {
    f32 repeatPeriod;
    u8 flag;
    u8 keys[256];
};

// A new record (null when memory runs out): neutral, flags rumble allowed and both
// analog-to-digital requests, the type (0 to 2, larger stored as 0) in connected.
Input* Input_New(InputType_t type, int channel);
void Input_Delete(Input* in);
// The base update: buttons, sticks, repeat, rumble time. Null arrays leave their fields.
void Input_Update(Input* in, int connected, float dt, const float* axes4, const char* bytes4,
                  unsigned buttons, const float* extra12, float angle0, float magnitude0, float angle1,
                  float magnitude1);
// The full update: the base update, then motion and gestures over the samples (newest first),
// then pointer and device type.
void Input_Update(Input* in, int connected, float dt, const float* axes4, const char* bytes4,
                  unsigned buttons, const float* extra12, float angle0, float magnitude0, float angle1,
                  float magnitude1, int pointerValid, float pointerX, float pointerY,
                  unsigned short deviceType, float pointerDistance, unsigned spare, const KPADStatus* samples,
                  int sampleCount);
void Input_UpdateEdgeOnly(Input* in);
// Takes the buttons of `buttons` that are down now from the world until they are let go.
void Input_Take(Input* in, u32 buttons);
// The held and newly pressed words as the world sees them: without the taken buttons.
inline u32 Input_WorldHeld(const Input* in) { return in->held & ~in->taken; }
inline u32 Input_WorldPressed(const Input* in) { return in->pressed & ~in->taken; }
void Input_ClearEdge(Input* in);
void Input_Clear(Input* in);
void Input_Rumble(Input* in, float duration, float strength);

Keyboard* Keyboard_New();
void Keyboard_Delete(Keyboard* k);

// Gesture measures (internal to the full update, open for tests).
int PopulateWaveData(Input* in, waveData* list, int component, const V_t* history);
int IsClockwise(const waveData* a, const waveData* b, char count);
float CalculateXYCosines(const V_t* history, float* cosines64);
void Input_ProcessGestureInput(Input* in, const V_t* history, V_t& rates, float fps);
