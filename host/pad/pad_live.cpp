#include "host/pad/pad_live.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "host/os/os.h"
#include "host/pad/kpad.h"
#include "host/pad/pad_bindings.h"
#include "host/pad/pad_motion.h"

namespace {
constexpr f32 kStickRange = 32767.0f;
constexpr int kShakeFrames = 8;

struct Controller {
    SDL_GameController* pad = nullptr;
    SDL_JoystickID id = -1;
    int channel = -1;
    bool accel = false;
    bool gyro = false;
    PadMotion motion;
};

bool sStarted = false;
bool sKeyboard = false;
// Set when SDL reports a device added or removed (from whichever thread pumps its events): the
// controllers are opened and closed then, not by a scan every frame.
std::atomic<bool> sDevicesChanged{false};

int WatchDevices(void*, SDL_Event* e) {
    switch (e->type) {
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        sDevicesChanged = true;
        break;
    default:
        break;
    }
    return 1;
}
Controller sPads[KPAD_MAX_CHANNELS];
bool sShakeWasDown[KPAD_MAX_CHANNELS][2];
Uint64 sLastPoll = 0;

bool EnableSensor(SDL_GameController* pad, SDL_SensorType type) {
    return SDL_GameControllerHasSensor(pad, type) &&
           SDL_GameControllerSetSensorEnabled(pad, type, SDL_TRUE) == 0;
}

f32 Axis(SDL_GameController* pad, SDL_GameControllerAxis a) {
    return std::clamp(SDL_GameControllerGetAxis(pad, a) / kStickRange, -1.0f, 1.0f);
}

bool Down(const PadBinding& b, const Uint8* keys, Uint32 mouse, SDL_GameController* pad) {
    switch (b.kind) {
    case PadBinding::Key:
        return keys && b.code < SDL_NUM_SCANCODES && keys[b.code];
    case PadBinding::Mouse:
        return (mouse & SDL_BUTTON(b.code)) != 0;
    case PadBinding::Pad:
        return pad && SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)b.code);
    case PadBinding::Trigger:
        return pad && Axis(pad, (SDL_GameControllerAxis)b.code) > 0.5f;
    }
    return false;
}

bool ChannelTaken(int ch) {
    for (const Controller& c : sPads)
        if (c.pad && c.channel == ch) return true;
    return false;
}

// Opens controllers that came, closes those that went; each takes the first free channel from the
// settings' controller channel on.
void UpdateControllers() {
    for (Controller& c : sPads) {
        if (c.pad && !SDL_GameControllerGetAttached(c.pad)) {
            OSReport("controllers: %s left channel %d\n", SDL_GameControllerName(c.pad), c.channel);
            SDL_GameControllerClose(c.pad);
            if (c.channel != 0 || !sKeyboard) PadHost_SetConnected(c.channel, false);
            c = Controller{};
        }
    }
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool open = false;
        for (const Controller& c : sPads)
            open |= c.pad && c.id == id;
        if (open) continue;
        int channel = -1;
        for (int k = 0; k < KPAD_MAX_CHANNELS && channel < 0; ++k) {
            int ch = (PadBindings_ControllerChannel() + k) % KPAD_MAX_CHANNELS;
            if (!ChannelTaken(ch)) channel = ch;
        }
        Controller* slot = nullptr;
        for (Controller& c : sPads)
            if (!c.pad && !slot) slot = &c;
        if (channel < 0 || !slot) return;
        SDL_GameController* pad = SDL_GameControllerOpen(i);
        if (!pad) continue;
        slot->pad = pad;
        slot->id = id;
        slot->channel = channel;
        slot->accel = EnableSensor(pad, SDL_SENSOR_ACCEL);
        slot->gyro = EnableSensor(pad, SDL_SENSOR_GYRO);
        OSReport("controllers: %s on channel %d%s%s\n", SDL_GameControllerName(pad), channel,
                 slot->accel ? ", accelerometer" : "", slot->gyro ? ", gyro" : "");
        PadHost_SetConnected(channel, true);
    }
}
} // namespace

void PadLive_Start(bool window) {
    sKeyboard = window;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        OSReport("controllers: no game controllers (%s)\n", SDL_GetError());
    } else {
        sStarted = true;
        SDL_AddEventWatch(WatchDevices, nullptr);
        sDevicesChanged = false;
        UpdateControllers();
    }
    if (sKeyboard) PadHost_SetConnected(0, true);
}

void PadLive_Stop() {
    for (Controller& c : sPads) {
        if (c.pad) SDL_GameControllerClose(c.pad);
        c = Controller{};
    }
    if (sStarted) {
        SDL_DelEventWatch(WatchDevices, nullptr);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    sStarted = sKeyboard = false;
    sLastPoll = 0;
}

void PadLive_Poll() {
    if (sStarted) {
        SDL_GameControllerUpdate(); // notices devices added or removed
        if (sDevicesChanged.exchange(false)) UpdateControllers();
    }
    const Uint8* keys = sKeyboard ? SDL_GetKeyboardState(nullptr) : nullptr;
    const Uint64 now = SDL_GetPerformanceCounter();
    const f32 dt = sLastPoll ? f32(double(now - sLastPoll) / double(SDL_GetPerformanceFrequency())) : 0.0f;
    sLastPoll = now;
    int mx = 0, my = 0;
    const Uint32 mouse = sKeyboard ? SDL_GetMouseState(&mx, &my) : 0;
    for (int ch = 0; ch < KPAD_MAX_CHANNELS; ++ch) {
        Controller* ctl = nullptr;
        for (Controller& c : sPads)
            if (c.pad && c.channel == ch) ctl = &c;
        SDL_GameController* pad = ctl ? ctl->pad : nullptr;
        const bool kb = sKeyboard && ch == 0;
        if (!pad && !kb) continue;
        PadChannelState& s = PadHost_Channel(ch);
        u32 hold = 0;
        f32 sx = 0, sy = 0;
        bool shake[2] = {};
        for (int r = 0; r < PadBindings_NumRoles(); ++r) {
            bool down = false;
            for (const PadBinding& b : PadBindings_For(r))
                down |= Down(b, kb ? keys : nullptr, kb ? mouse : 0, pad);
            if (!down) continue;
            const PadRole& role = PadBindings_Role(r);
            hold |= role.button;
            switch (role.special) {
            case PAD_STICK_UP:
                sy += 1;
                break;
            case PAD_STICK_DOWN:
                sy -= 1;
                break;
            case PAD_STICK_LEFT:
                sx -= 1;
                break;
            case PAD_STICK_RIGHT:
                sx += 1;
                break;
            case PAD_SHAKE:
                shake[0] = true;
                break;
            case PAD_SHAKE_NUNCHUK:
                shake[1] = true;
                break;
            }
        }
        s.hold = hold;
        if (pad) {
            // the left stick unless keys move it; SDL's y runs down, the Nunchuk's up
            f32 px = Axis(pad, SDL_CONTROLLER_AXIS_LEFTX), py = -Axis(pad, SDL_CONTROLLER_AXIS_LEFTY);
            if (sx == 0 && sy == 0) sx = px, sy = py;
            f32 rx = Axis(pad, SDL_CONTROLLER_AXIS_RIGHTX), ry = Axis(pad, SDL_CONTROLLER_AXIS_RIGHTY);
            if (!kb || std::fabs(rx) > 0.2f || std::fabs(ry) > 0.2f) {
                s.pointer = {rx, ry};
                s.pointerOn = true;
            }
            // the motion sensors, where the controller has them
            float a[3], g[3];
            const bool haveAccel =
                ctl->accel && SDL_GameControllerGetSensorData(pad, SDL_SENSOR_ACCEL, a, 3) == 0;
            const bool haveGyro =
                ctl->gyro && SDL_GameControllerGetSensorData(pad, SDL_SENSOR_GYRO, g, 3) == 0;
            if (haveAccel || haveGyro)
                PadMotion_Step(&ctl->motion, haveGyro ? g : nullptr, haveAccel ? a : nullptr, dt, &s.acc,
                               &s.horizon);
        }
        f32 len = std::sqrt(sx * sx + sy * sy);
        if (len > 1) sx /= len, sy /= len;
        s.stick = {sx, sy};
        if (kb) {
            SDL_Window* w = SDL_GetMouseFocus();
            int ww = 0, wh = 0;
            if (w) SDL_GetWindowSize(w, &ww, &wh);
            if (w && ww > 0 && wh > 0) {
                s.pointer = {2.0f * mx / ww - 1, 2.0f * my / wh - 1};
                s.pointerOn = true;
            } else if (!pad) {
                s.pointerOn = false;
            }
        }
        // a shake starts when its key goes down
        for (int k = 0; k < 2; ++k) {
            if (shake[k] && !sShakeWasDown[ch][k]) (k ? s.nunchukShake : s.remoteShake) = kShakeFrames;
            sShakeWasDown[ch][k] = shake[k];
        }
    }
}

void PadLive_Motor(int channel, bool on) {
    for (const Controller& c : sPads)
        if (c.pad && c.channel == channel)
            SDL_GameControllerRumble(c.pad, on ? 0xC000 : 0, on ? 0xC000 : 0, on ? 1000 : 0);
}
