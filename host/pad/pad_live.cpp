#include "host/pad/pad_live.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "host/app/surface.h"
#include "host/os/os.h"
#include "host/pad/kpad.h"
#include "host/pad/pad_bindings.h"
#include "host/pad/pad_motion.h"
#include "host/vi/vi.h"

namespace {
constexpr f32 kStickRange = 32767.0f;
constexpr int kShakeFrames = 8;
constexpr f32 kPointerStickDeadZone = 0.2f;
constexpr f32 kPointerStickSpeed = 0.035f; // of the screen's half width a frame at full tilt
constexpr f32 kStickDirection = 0.5f;      // the Nunchuk stick tilted this far is a direction
constexpr Uint16 kRumble = 0xC000;
// SDL stops a rumble after this long without a poll: the game turns the motor off by its own
// clock, and this ends it should the game stop polling
constexpr Uint32 kRumbleHoldMs = 1000;

struct Controller {
    SDL_GameController* pad = nullptr;
    SDL_JoystickID id = -1;
    int channel = -1;
    bool accel = false;
    bool gyro = false;
    PadMotion motion;
};

// What SDL's events told since the last poll. The watch runs on the thread that pushes an event
// (the main thread's event pump, or whoever calls SDL_PushEvent): kept under a lock.
struct Seen {
    bool keyDown[SDL_NUM_SCANCODES];
    bool keyPressed[SDL_NUM_SCANCODES]; // went down since the last poll
    Uint32 mouseDown, mousePressed;     // SDL_BUTTON masks
    Uint32 window;                      // the window the mouse is over, 0 for none
    int mx, my;                         // where, in the window's coordinates
    bool moved;                         // the mouse moved over the window since the last poll
    bool placing;                       // it just came into the window: its first position is no move
};
std::mutex sSeenLock;
Seen sSeen;

// The pointer of a channel.
struct Pointer {
    bool shown = false;
    int idle = 0;      // polls since it last moved
    KPADVec2 pos{};    // -1 to 1, y downward
    bool byMouse = false; // the mouse moved it last
    u32 dirs = 0;      // the directions held at the last poll
    u32 keys = 0;      // the buttons held on keys or a controller at the last poll
    u32 heldBack = 0;  // buttons pressed as the pointer went, for the next poll
};

bool sStarted = false;
bool sWatching = false;
bool sKeyboard = false;
// Set when SDL reports a device added or removed: the controllers are opened and closed then, not
// by a scan every frame.
std::atomic<bool> sDevicesChanged{false};
Controller sPads[KPAD_MAX_CHANNELS];
Pointer sPointers[KPAD_MAX_CHANNELS];
bool sShakeWasDown[KPAD_MAX_CHANNELS][2];
bool sMotorOn[KPAD_MAX_CHANNELS]; // the game has the channel's motor on
Uint32 sDelayedClicks = 0; // mouse presses held back a poll, for the pointer to arrive first
OSTime sLastPoll = 0;
f32 sPollSeconds = 0;

void SeeKey(const SDL_KeyboardEvent& k) {
    const int sc = k.keysym.scancode;
    if (sc <= SDL_SCANCODE_UNKNOWN || sc >= SDL_NUM_SCANCODES) return;
    const bool down = k.state == SDL_PRESSED;
    // Alt+Enter switches full screen (host/app): no Enter for the game
    if (down && (k.keysym.mod & KMOD_ALT) && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)) return;
    std::lock_guard<std::mutex> lock(sSeenLock);
    if (down && !sSeen.keyDown[sc]) sSeen.keyPressed[sc] = true;
    sSeen.keyDown[sc] = down;
}

void SeeMouseAt(Uint32 window, int x, int y, bool motion) {
    if (motion && !sSeen.placing && (sSeen.window != window || x != sSeen.mx || y != sSeen.my)) sSeen.moved = true;
    sSeen.window = window;
    sSeen.mx = x;
    sSeen.my = y;
    sSeen.placing = false;
}

int WatchEvents(void*, SDL_Event* e) {
    switch (e->type) {
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        sDevicesChanged = true;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        SeeKey(e->key);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e->button.which == SDL_TOUCH_MOUSEID || e->button.button < 1 || e->button.button > 32) break;
        std::lock_guard<std::mutex> lock(sSeenLock);
        const Uint32 bit = SDL_BUTTON(e->button.button);
        if (e->type == SDL_MOUSEBUTTONDOWN) {
            if (!(sSeen.mouseDown & bit)) sSeen.mousePressed |= bit;
            sSeen.mouseDown |= bit;
        } else {
            sSeen.mouseDown &= ~bit;
        }
        SeeMouseAt(e->button.windowID, e->button.x, e->button.y, false);
        break;
    }
    case SDL_MOUSEMOTION: {
        if (e->motion.which == SDL_TOUCH_MOUSEID) break;
        std::lock_guard<std::mutex> lock(sSeenLock);
        SeeMouseAt(e->motion.windowID, e->motion.x, e->motion.y, true);
        break;
    }
    case SDL_WINDOWEVENT: {
        std::lock_guard<std::mutex> lock(sSeenLock);
        if (e->window.event == SDL_WINDOWEVENT_ENTER) {
            sSeen.window = e->window.windowID;
            sSeen.placing = true;
        } else if (e->window.event == SDL_WINDOWEVENT_LEAVE && sSeen.window == e->window.windowID) {
            sSeen.window = 0;
        } else if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            sSeen.mouseDown = 0; // its releases go to another window
        }
        break;
    }
    default:
        break;
    }
    return 1;
}

bool EnableSensor(SDL_GameController* pad, SDL_SensorType type) {
    return SDL_GameControllerHasSensor(pad, type) &&
           SDL_GameControllerSetSensorEnabled(pad, type, SDL_TRUE) == 0;
}

f32 Axis(SDL_GameController* pad, SDL_GameControllerAxis a) {
    return std::clamp(SDL_GameControllerGetAxis(pad, a) / kStickRange, -1.0f, 1.0f);
}

bool Down(const PadBinding& b, const Seen* keys, Uint32 mouse, SDL_GameController* pad) {
    switch (b.kind) {
    case PadBinding::Key:
        return keys && b.code > 0 && b.code < SDL_NUM_SCANCODES && (keys->keyDown[b.code] || keys->keyPressed[b.code]);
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
            sPointers[c.channel] = Pointer{};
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

// The mouse's place on the picture shown in its window (-1 to 1 each way, y downward); false when
// it is over no window of ours or over the bars beside the picture.
bool MouseOnPicture(const Seen& s, KPADVec2* at) {
    SDL_Window* w = s.window ? SDL_GetWindowFromID(s.window) : nullptr;
    int ww = 0, wh = 0;
    if (w) SDL_GetWindowSize(w, &ww, &wh);
    const SurfaceRect r = Surface_FitPicture(ww, wh, VIHost_DisplayWidth(), VIHost_DisplayHeight());
    if (r.w <= 0 || r.h <= 0 || s.mx < r.x || s.my < r.y || s.mx >= r.x + r.w || s.my >= r.y + r.h) return false;
    *at = {2.0f * (s.mx - r.x + 0.5f) / r.w - 1, 2.0f * (s.my - r.y + 0.5f) / r.h - 1};
    return true;
}

u32 Directions(u32 hold, f32 sx, f32 sy) {
    u32 d = hold & (KPAD_BUTTON_UP | KPAD_BUTTON_DOWN | KPAD_BUTTON_LEFT | KPAD_BUTTON_RIGHT);
    if (sy > kStickDirection) d |= 1u << 16;
    if (sy < -kStickDirection) d |= 1u << 17;
    if (sx < -kStickDirection) d |= 1u << 18;
    if (sx > kStickDirection) d |= 1u << 19;
    return d;
}
} // namespace

void PadLive_Start(bool keyboardAndMouse) {
    sKeyboard = keyboardAndMouse;
    {
        std::lock_guard<std::mutex> lock(sSeenLock);
        std::memset(&sSeen, 0, sizeof sSeen);
    }
    sDelayedClicks = 0;
    for (Pointer& p : sPointers)
        p = Pointer{};
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        OSReport("controllers: no game controllers (%s)\n", SDL_GetError());
    } else {
        sStarted = true;
    }
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_AddEventWatch(WatchEvents, nullptr);
        sWatching = true;
    }
    sDevicesChanged = false;
    if (sStarted) UpdateControllers();
    if (sKeyboard) PadHost_SetConnected(0, true);
}

void PadLive_Stop() {
    for (Controller& c : sPads) {
        if (c.pad) SDL_GameControllerClose(c.pad);
        c = Controller{};
    }
    if (sWatching) SDL_DelEventWatch(WatchEvents, nullptr);
    if (sStarted) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    sStarted = sWatching = sKeyboard = false;
    sLastPoll = 0;
    sPollSeconds = 0;
    std::memset(sShakeWasDown, 0, sizeof sShakeWasDown);
    std::memset(sMotorOn, 0, sizeof sMotorOn);
}

void PadLive_Poll() {
    if (sStarted) {
        // a rumble lasts while the game has the motor on, however long its frames take
        for (const Controller& c : sPads)
            if (c.pad && sMotorOn[c.channel]) SDL_GameControllerRumble(c.pad, kRumble, kRumble, kRumbleHoldMs);
        SDL_GameControllerUpdate(); // notices devices added or removed
        if (sDevicesChanged.exchange(false)) UpdateControllers();
    }
    Seen seen;
    {
        std::lock_guard<std::mutex> lock(sSeenLock);
        seen = sSeen;
        std::memset(sSeen.keyPressed, 0, sizeof sSeen.keyPressed);
        sSeen.mousePressed = 0;
        sSeen.moved = false;
    }
    // without a window nobody empties SDL's queue; the watch has seen what it holds
    if (!sKeyboard && sWatching) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // the game's clock: a fixed-step run's frames, else the wall clock
    const OSTime now = OSGetTime();
    const f32 dt = sLastPoll ? f32(OSTicksToSeconds(now - sLastPoll)) : 0.0f;
    sLastPoll = now;
    sPollSeconds = dt;
    for (int ch = 0; ch < KPAD_MAX_CHANNELS; ++ch) {
        Controller* ctl = nullptr;
        for (Controller& c : sPads)
            if (c.pad && c.channel == ch) ctl = &c;
        SDL_GameController* pad = ctl ? ctl->pad : nullptr;
        const bool kb = sKeyboard && ch == 0;
        if (!pad && !kb) continue;
        PadChannelState& s = PadHost_Channel(ch);
        Pointer& p = sPointers[ch];

        // the pointer: the mouse over the picture, the pointer stick
        const bool wasShown = p.shown;
        bool moved = false;
        KPADVec2 mouseAt{};
        const bool mouseOn = kb && MouseOnPicture(seen, &mouseAt);
        if (kb && seen.moved && mouseOn) {
            p.pos = mouseAt;
            p.byMouse = moved = true;
        }
        if (pad) {
            const f32 rx = Axis(pad, SDL_CONTROLLER_AXIS_RIGHTX), ry = Axis(pad, SDL_CONTROLLER_AXIS_RIGHTY);
            if (std::fabs(rx) > kPointerStickDeadZone || std::fabs(ry) > kPointerStickDeadZone) {
                p.pos = {std::clamp(p.pos.x + rx * kPointerStickSpeed, -1.0f, 1.0f),
                         std::clamp(p.pos.y + ry * kPointerStickSpeed, -1.0f, 1.0f)};
                p.byMouse = false;
                moved = true;
            }
        }
        // a click brings the pointer where the mouse is; it reaches the game a poll after the
        // pointer whenever the pointer came or moved in this one
        Uint32 mouse = 0;
        if (kb) {
            const Uint32 clicks = seen.mousePressed;
            if (clicks && mouseOn && !moved && !(wasShown && p.byMouse)) {
                p.pos = mouseAt;
                p.byMouse = moved = true;
            }
            const Uint32 delay = moved || !wasShown ? clicks : 0;
            mouse = ((seen.mouseDown | clicks) & ~delay) | sDelayedClicks;
            sDelayedClicks = delay;
        }

        u32 hold = 0, keys = 0;
        f32 sx = 0, sy = 0;
        bool shake[2] = {};
        for (int r = 0; r < PadBindings_NumRoles(); ++r) {
            bool down = false, byKey = false;
            for (const PadBinding& b : PadBindings_For(r)) {
                const bool d = Down(b, kb ? &seen : nullptr, mouse, pad);
                down |= d;
                byKey |= d && b.kind != PadBinding::Mouse;
            }
            if (!down) continue;
            const PadRole& role = PadBindings_Role(r);
            hold |= role.button;
            if (byKey) keys |= role.button;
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
        // a button pressed on the keys or a controller sends the pointer away (that player chooses
        // with them); while the pointer was on the screen the press reaches the game a poll after
        // it has gone, so that it takes what the keys or the pointer had chosen, not what lies
        // under the resting pointer
        const u32 kDirs = KPAD_BUTTON_UP | KPAD_BUTTON_DOWN | KPAD_BUTTON_LEFT | KPAD_BUTTON_RIGHT;
        const u32 keyPresses = keys & ~p.keys & ~kDirs;
        p.keys = keys;
        const u32 heldBack = wasShown && keyPresses ? keyPresses : 0;
        s.hold = (hold & ~heldBack) | p.heldBack;
        p.heldBack = heldBack;
        if (pad) {
            // the left stick unless keys move it; SDL's y runs down, the Nunchuk's up
            f32 px = Axis(pad, SDL_CONTROLLER_AXIS_LEFTX), py = -Axis(pad, SDL_CONTROLLER_AXIS_LEFTY);
            if (sx == 0 && sy == 0) sx = px, sy = py;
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

        // the pointer shows while it is used: a new direction, the mouse off the picture or a still
        // pointer takes it off the screen
        const u32 dirs = Directions(hold, sx, sy), newDirs = dirs & ~p.dirs;
        p.dirs = dirs;
        if (moved && !keyPresses) {
            p.shown = true;
            p.idle = 0;
        } else if (newDirs || keyPresses || (p.byMouse && !mouseOn) || (p.shown && ++p.idle >= kPointerIdleFrames)) {
            p.shown = false;
        }
        s.pointer = p.pos;
        s.pointerOn = p.shown;

        // a shake starts when its key goes down
        for (int k = 0; k < 2; ++k) {
            if (shake[k] && !sShakeWasDown[ch][k]) (k ? s.nunchukShake : s.remoteShake) = kShakeFrames;
            sShakeWasDown[ch][k] = shake[k];
        }
    }
}

f32 PadLive_PollSeconds() {
    return sPollSeconds;
}

void PadLive_Motor(int channel, bool on) {
    if (channel < 0 || channel >= KPAD_MAX_CHANNELS) return;
    sMotorOn[channel] = on;
    for (const Controller& c : sPads)
        if (c.pad && c.channel == channel)
            SDL_GameControllerRumble(c.pad, on ? kRumble : 0, on ? kRumble : 0, on ? kRumbleHoldMs : 0);
}
