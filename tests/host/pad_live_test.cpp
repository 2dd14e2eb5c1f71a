// The player's own hands: keyboard and mouse events in SDL's queue and a virtual game controller,
// through the live controller layer into the remote and Nunchuk, on SDL's dummy video driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/pad/kpad.h"
#include "host/os/os.h"
#include "host/pad/pad_live.h"
#include "host/sc/sc.h"

namespace pad_live_test {

std::vector<std::pair<int, int>> sConnects;
void RecordConnect(s32 ch, s32 status) {
    sConnects.push_back({ch, status});
}

// A game controller plugged into SDL: every button and axis of SDL's game controller, in its order.
class VirtualPad {
  public:
    VirtualPad() {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        d.name = "test pad";
        d.userdata = this;
        d.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualPad*>(self)->mRumbling = low != 0 || high != 0;
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&d);
        if (index >= 0) mJoystick = SDL_JoystickOpen(index);
    }
    ~VirtualPad() { Unplug(); }
    bool Plugged() const { return mJoystick != nullptr; }
    bool Rumbling() const { return mRumbling; }
    void Button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(mJoystick, b, down); }
    void Axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(mJoystick, a, v); }
    void Unplug() {
        if (!mJoystick) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(mJoystick);
        SDL_JoystickClose(mJoystick);
        mJoystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }

  private:
    SDL_Joystick* mJoystick = nullptr;
    bool mRumbling = false;
};

class PadLiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        mHint = hint ? hint : "";
        mHadHint = hint != nullptr;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            RestoreHint();
            GTEST_SKIP() << "SDL cannot start its dummy video driver: " << SDL_GetError();
        }
        mVideo = true;
        // the dummy driver's window never has the keyboard's focus, without which SDL drops a
        // controller's presses (a game in the background)
        const char* background = SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
        mBackground = background ? background : "";
        mHadBackground = background != nullptr;
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        Open(640, 480);
        PadHost_Reset();
        SCHost_Reset();
    }
    void TearDown() override {
        PadHost_Reset();
        SCHost_Reset();
        sConnects.clear();
        if (mWindow) SDL_DestroyWindow(mWindow);
        if (mVideo) {
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            RestoreHint();
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, mHadBackground ? mBackground.c_str() : nullptr);
        }
    }
    void RestoreHint() { SDL_SetHint(SDL_HINT_VIDEODRIVER, mHadHint ? mHint.c_str() : nullptr); }
    void Open(int w, int h) {
        if (mWindow) SDL_DestroyWindow(mWindow);
        mWindow = SDL_CreateWindow("pad", 0, 0, w, h, 0);
        ASSERT_TRUE(mWindow) << SDL_GetError();
    }
    void Start() {
        PadHost_StartLive(true);
        for (int c = 0; c < KPAD_MAX_CHANNELS; ++c)
            KPADSetConnectCallback(c, RecordConnect);
    }
    // One frame: the layer reads what came, the game sees it; the queue is the window's to empty.
    PadChannelState& Frame(int channel = 0) {
        PadHost_Poll();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        return PadHost_Channel(channel);
    }
    void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    void Key(SDL_Scancode sc, bool down, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(mWindow);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        e.key.keysym.mod = mod;
        Push(e);
    }
    void Tap(SDL_Scancode sc) {
        Key(sc, true);
        Key(sc, false);
    }
    void Window(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(mWindow);
        e.window.event = event;
        Push(e);
    }
    void Motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(mWindow);
        e.motion.x = x;
        e.motion.y = y;
        Push(e);
    }
    void Mouse(Uint8 button, bool down, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = SDL_GetWindowID(mWindow);
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        Push(e);
    }
    // The mouse resting over the window as it opens: it comes in, and SDL tells where it is.
    void MouseRestsAt(int x, int y) {
        Window(SDL_WINDOWEVENT_ENTER);
        Motion(x, y);
    }

    SDL_Window* mWindow = nullptr;
    bool mVideo = false;
    std::string mHint, mBackground;
    bool mHadHint = false, mHadBackground = false;
};

// Each key and mouse button of the README's controls table reaches its remote or Nunchuk function.
TEST_F(PadLiveTest, KeysAndMouseButtonsAreTheRemoteAndNunchuk) {
    Start();
    const struct {
        SDL_Scancode key;
        u32 hold;
        KPADVec2 stick;
    } keys[] = {
        {SDL_SCANCODE_RETURN, KPAD_BUTTON_A, {}},   {SDL_SCANCODE_SPACE, KPAD_BUTTON_A, {}},
        {SDL_SCANCODE_LSHIFT, KPAD_BUTTON_B, {}},   {SDL_SCANCODE_1, KPAD_BUTTON_1, {}},
        {SDL_SCANCODE_2, KPAD_BUTTON_2, {}},        {SDL_SCANCODE_EQUALS, KPAD_BUTTON_PLUS, {}},
        {SDL_SCANCODE_MINUS, KPAD_BUTTON_MINUS, {}}, {SDL_SCANCODE_ESCAPE, KPAD_BUTTON_HOME, {}},
        {SDL_SCANCODE_UP, KPAD_BUTTON_UP, {}},      {SDL_SCANCODE_DOWN, KPAD_BUTTON_DOWN, {}},
        {SDL_SCANCODE_LEFT, KPAD_BUTTON_LEFT, {}},  {SDL_SCANCODE_RIGHT, KPAD_BUTTON_RIGHT, {}},
        {SDL_SCANCODE_C, KPAD_BUTTON_C, {}},        {SDL_SCANCODE_Z, KPAD_BUTTON_Z, {}},
        {SDL_SCANCODE_W, 0, {0, 1}},                {SDL_SCANCODE_S, 0, {0, -1}},
        {SDL_SCANCODE_A, 0, {-1, 0}},               {SDL_SCANCODE_D, 0, {1, 0}},
    };
    for (const auto& k : keys) {
        Key(k.key, true);
        PadChannelState& s = Frame();
        EXPECT_TRUE(s.connected);
        EXPECT_EQ(s.hold, k.hold) << SDL_GetScancodeName(k.key);
        EXPECT_FLOAT_EQ(s.stick.x, k.stick.x) << SDL_GetScancodeName(k.key);
        EXPECT_FLOAT_EQ(s.stick.y, k.stick.y) << SDL_GetScancodeName(k.key);
        EXPECT_EQ(Frame().hold, k.hold) << "held down: " << SDL_GetScancodeName(k.key);
        Key(k.key, false);
        EXPECT_EQ(Frame().hold, 0u) << SDL_GetScancodeName(k.key);
    }
    // W and D together: the stick up and right, no further than its rim
    Key(SDL_SCANCODE_W, true);
    Key(SDL_SCANCODE_D, true);
    PadChannelState& s = Frame();
    EXPECT_NEAR(s.stick.x * s.stick.x + s.stick.y * s.stick.y, 1.0f, 1e-5f);
    EXPECT_GT(s.stick.x, 0.5f);
    Key(SDL_SCANCODE_W, false);
    Key(SDL_SCANCODE_D, false);
    Frame();
    // the mouse's buttons, the pointer already on the screen
    Motion(100, 100);
    Frame();
    Mouse(SDL_BUTTON_LEFT, true, 100, 100);
    EXPECT_EQ(Frame().hold, (u32)KPAD_BUTTON_A);
    Mouse(SDL_BUTTON_LEFT, false, 100, 100);
    Mouse(SDL_BUTTON_RIGHT, true, 100, 100);
    EXPECT_EQ(Frame().hold, (u32)KPAD_BUTTON_B);
    Mouse(SDL_BUTTON_RIGHT, false, 100, 100);
    EXPECT_EQ(Frame().hold, 0u);
    // the shakes: a burst as the key goes down, one a press
    Key(SDL_SCANCODE_F, true);
    EXPECT_GT(Frame().remoteShake, 0);
    Key(SDL_SCANCODE_G, true);
    EXPECT_GT(Frame().nunchukShake, 0);
    Key(SDL_SCANCODE_F, false);
    Key(SDL_SCANCODE_G, false);
    PadHost_Channel(0).remoteShake = PadHost_Channel(0).nunchukShake = 0;
    EXPECT_EQ(Frame().remoteShake, 0) << "no new burst without a new press";
}

// A key tapped between two frames (down and up before the game looks) is held for one frame; Alt+Enter
// (full screen) is no A.
TEST_F(PadLiveTest, ATapBetweenTwoFramesIsHeldForOneFrame) {
    Start();
    Frame();
    Tap(SDL_SCANCODE_SPACE);
    EXPECT_EQ(Frame().hold, (u32)KPAD_BUTTON_A);
    EXPECT_EQ(Frame().hold, 0u);
    Key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    EXPECT_EQ(Frame().hold, 0u);
    Key(SDL_SCANCODE_RETURN, false, KMOD_LALT);
    Frame();
}

// The mouse points at the picture, which keeps its aspect in the window: over the bars beside it or
// outside the window the pointer is off the screen.
TEST_F(PadLiveTest, ThePointerIsTheMouseOverThePicture) {
    Open(1280, 480); // a 4:3 picture 640 wide in the middle, bars of 320 at each side
    Start();
    Motion(320, 0);
    PadChannelState& s = Frame();
    ASSERT_TRUE(s.pointerOn);
    EXPECT_NEAR(s.pointer.x, -1.0f, 0.01f);
    EXPECT_NEAR(s.pointer.y, -1.0f, 0.01f);
    Motion(959, 479);
    Frame();
    EXPECT_NEAR(s.pointer.x, 1.0f, 0.01f);
    EXPECT_NEAR(s.pointer.y, 1.0f, 0.01f);
    Motion(640, 240);
    Frame();
    EXPECT_NEAR(s.pointer.x, 0.0f, 0.01f);
    EXPECT_NEAR(s.pointer.y, 0.0f, 0.01f);
    Motion(100, 240);
    EXPECT_FALSE(Frame().pointerOn) << "over the bar";
    Motion(640, 200);
    EXPECT_TRUE(Frame().pointerOn);
    Window(SDL_WINDOWEVENT_LEAVE);
    EXPECT_FALSE(Frame().pointerOn) << "out of the window";
}

// The menus' rule: the pointer chooses only while it is used. A mouse resting over the window is no
// choice; a direction takes the pointer off the screen; a still pointer goes after a few seconds of
// frames; a click brings it and takes what is under it a frame later.
TEST_F(PadLiveTest, APointerChoosesOnlyWhileItIsUsed) {
    Start();
    MouseRestsAt(320, 240);
    Key(SDL_SCANCODE_RETURN, true);
    PadChannelState& s = Frame();
    EXPECT_EQ(s.hold, (u32)KPAD_BUTTON_A);
    EXPECT_FALSE(s.pointerOn) << "the mouse only rests where the window opened";
    Key(SDL_SCANCODE_RETURN, false);
    Frame();

    Motion(322, 300); // moved: the pointer is on the screen
    ASSERT_TRUE(Frame().pointerOn);
    EXPECT_NEAR(s.pointer.y, 0.25f, 0.01f);
    int x = 322;
    for (SDL_Scancode dir : {SDL_SCANCODE_DOWN, SDL_SCANCODE_S}) {
        Key(dir, true);
        EXPECT_FALSE(Frame().pointerOn) << SDL_GetScancodeName(dir) << " chooses: the pointer goes";
        Key(dir, false);
        EXPECT_FALSE(Frame().pointerOn) << "and stays away while the mouse is still";
        Motion(x += 8, 300);
        EXPECT_TRUE(Frame().pointerOn) << "until the mouse moves";
    }
    // idle: gone after kPointerIdleFrames frames, counted as frames
    for (int f = 1; f < kPointerIdleFrames; ++f)
        ASSERT_TRUE(Frame().pointerOn) << f;
    EXPECT_FALSE(Frame().pointerOn);

    // a click where the mouse rests: the pointer comes there first, the A it gives a frame later
    Mouse(SDL_BUTTON_LEFT, true, 100, 60);
    Mouse(SDL_BUTTON_LEFT, false, 100, 60);
    Frame();
    EXPECT_TRUE(s.pointerOn);
    EXPECT_EQ(s.hold, 0u);
    EXPECT_NEAR(s.pointer.x, -0.6875f, 0.01f);
    EXPECT_NEAR(s.pointer.y, -0.75f, 0.01f);
    EXPECT_EQ(Frame().hold, (u32)KPAD_BUTTON_A) << "the click, with the pointer in place";
    EXPECT_EQ(Frame().hold, 0u);
    // with the pointer there already, a click is at once
    Mouse(SDL_BUTTON_LEFT, true, 100, 60);
    EXPECT_EQ(Frame().hold, (u32)KPAD_BUTTON_A);
    Mouse(SDL_BUTTON_LEFT, false, 100, 60);
    EXPECT_EQ(Frame().hold, 0u);
}

// A button pressed on the keys or a controller while the pointer is on the screen (the mouse moved a
// moment ago and rests) sends the pointer away first: the game sees the pointer gone, then the press,
// so that a menu opened by the press (the title's, the pause menu) finds no pointer on its lines and
// one already open takes the line the keys or the pointer chose last. With the pointer off the screen
// a press is at once; a click keeps the pointer.
TEST_F(PadLiveTest, AKeyPressedWhileThePointerRestsSendsThePointerAwayFirst) {
    Start();
    const struct {
        const char* what;
        SDL_Scancode key;
        bool tap; // down and up between two frames
        u32 hold;
    } cases[] = {
        {"Enter tapped", SDL_SCANCODE_RETURN, true, KPAD_BUTTON_A},
        {"Enter held", SDL_SCANCODE_RETURN, false, KPAD_BUTTON_A},
        {"plus (pause)", SDL_SCANCODE_EQUALS, true, KPAD_BUTTON_PLUS},
        {"B (back)", SDL_SCANCODE_LSHIFT, false, KPAD_BUTTON_B},
        {"1", SDL_SCANCODE_1, true, KPAD_BUTTON_1},
    };
    int x = 300;
    for (const auto& c : cases) {
        Motion(x += 4, 240); // a little move; the mouse rests after it
        ASSERT_TRUE(Frame().pointerOn) << c.what;
        ASSERT_TRUE(Frame().pointerOn) << c.what;
        if (c.tap) Tap(c.key);
        else Key(c.key, true);
        PadChannelState& s = Frame();
        EXPECT_FALSE(s.pointerOn) << c.what << ": the pointer goes";
        EXPECT_EQ(s.hold, 0u) << c.what << ": the press waits a frame";
        Frame();
        EXPECT_FALSE(s.pointerOn) << c.what;
        EXPECT_EQ(s.hold, c.hold) << c.what << ": then it comes, once";
        if (!c.tap) {
            EXPECT_EQ(Frame().hold, c.hold) << c.what << ": held";
            Key(c.key, false);
        }
        EXPECT_EQ(Frame().hold, 0u) << c.what;
        // with the pointer gone, the next press is at once
        Tap(c.key);
        EXPECT_EQ(Frame().hold, c.hold) << c.what;
        EXPECT_EQ(Frame().hold, 0u) << c.what;
    }
    // a click keeps the pointer where it is
    Motion(x += 4, 240);
    Frame();
    Mouse(SDL_BUTTON_LEFT, true, x, 240);
    PadChannelState& s = Frame();
    EXPECT_TRUE(s.pointerOn);
    EXPECT_EQ(s.hold, (u32)KPAD_BUTTON_A);
    Mouse(SDL_BUTTON_LEFT, false, x, 240);
    Frame();

    // a controller's A with the pointer its right stick brought
    VirtualPad pad;
    if (!pad.Plugged()) GTEST_SKIP() << "SDL offers no virtual controller: " << SDL_GetError();
    Frame();
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    Frame();
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
    ASSERT_TRUE(Frame().pointerOn);
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    Frame();
    EXPECT_FALSE(s.pointerOn) << "the controller's A: the pointer goes";
    EXPECT_EQ(s.hold, 0u);
    EXPECT_EQ(Frame().hold, (u32)KPAD_BUTTON_A);
    pad.Button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(Frame().hold, 0u);
}

// The seconds a poll's readings cover, by which a controller's gyro turns: in a fixed-step run the
// frame clock's, however long each frame takes on the machine; in a test the test clock's.
TEST_F(PadLiveTest, ThePollsTimeStepFollowsTheGamesClock) {
    Start();
    OSHost_SetFrameClock(1.0 / 60);
    Frame();
    for (int ms : {0, 5, 30}) {
        SDL_Delay(ms); // a slow frame
        OSHost_AdvanceFrameClock();
        Frame();
        EXPECT_NEAR(PadLive_PollSeconds(), 1.0 / 60, 1e-6) << "a frame that took " << ms << " ms";
    }
    OSHost_SetFrameClock(0);
    OSHost_SetTestClock(true, 1000);
    Frame();
    OSHost_AdvanceTestClock(OSSecondsToTicks(0.25));
    Frame();
    EXPECT_NEAR(PadLive_PollSeconds(), 0.25, 1e-6);
    OSHost_SetTestClock(false);
}

// The game runs a controller's motor by its own clock (pulses of up to half a second of its frames,
// each ended by the game): the rumble lasts until the game turns it off, however long the frames
// take on the machine; here 30 frames of 40 ms each, longer than SDL keeps a rumble by itself.
TEST_F(PadLiveTest, ARumbleLastsUntilTheGameTurnsTheMotorOff) {
    Start();
    VirtualPad pad;
    if (!pad.Plugged()) GTEST_SKIP() << "SDL offers no virtual controller: " << SDL_GetError();
    Frame();
    WPADControlMotor(0, 1);
    Frame();
    EXPECT_TRUE(pad.Rumbling());
    for (int f = 1; f <= 30; ++f) {
        SDL_Delay(40); // a slow frame
        ASSERT_TRUE(Frame().connected);
        ASSERT_TRUE(pad.Rumbling()) << "frame " << f;
    }
    WPADControlMotor(0, 0);
    Frame();
    EXPECT_FALSE(pad.Rumbling());
}

// Bindings of the settings file replace a role's defaults on the live devices.
TEST_F(PadLiveTest, BindingsOfTheSettingsFileReplaceTheDefaults) {
    const std::string path = ::testing::TempDir() + "pad_live_settings.cfg";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("bind btn_a = key J\nbind btn_b = mouse left\nbind shake = key Left Ctrl\n", f);
    std::fclose(f);
    std::string err;
    ASSERT_TRUE(SCHost_Load(path.c_str(), &err)) << err;
    Start();
    Frame();
    const struct {
        SDL_Scancode key;
        u32 hold;
    } cases[] = {{SDL_SCANCODE_J, KPAD_BUTTON_A}, {SDL_SCANCODE_RETURN, 0}, {SDL_SCANCODE_SPACE, 0},
                 {SDL_SCANCODE_LSHIFT, 0}, {SDL_SCANCODE_1, KPAD_BUTTON_1}};
    for (const auto& c : cases) {
        Key(c.key, true);
        EXPECT_EQ(Frame().hold, c.hold) << SDL_GetScancodeName(c.key);
        Key(c.key, false);
        Frame();
    }
    Motion(10, 10); // the pointer on the screen: a click is at once
    Frame();
    Mouse(SDL_BUTTON_LEFT, true, 10, 10);
    EXPECT_EQ(Frame().hold, (u32)KPAD_BUTTON_B);
    Mouse(SDL_BUTTON_LEFT, false, 10, 10);
    Key(SDL_SCANCODE_LCTRL, true);
    EXPECT_GT(Frame().remoteShake, 0);
    Key(SDL_SCANCODE_LCTRL, false);
    Frame();
    std::remove(path.c_str());
}

// A game controller plugged in mid-game: each button, stick and trigger arrives as the README's
// table says; the pointer stick moves the pointer; a second controller takes the next channel; one
// pulled out lets go of everything it held.
TEST_F(PadLiveTest, ControllersComeAndGoMidGame) {
    Start();
    Frame();
    sConnects.clear();
    VirtualPad first;
    if (!first.Plugged()) GTEST_SKIP() << "SDL offers no virtual controller: " << SDL_GetError();
    Frame();
    const struct {
        SDL_GameControllerButton button;
        u32 hold;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, KPAD_BUTTON_A},
        {SDL_CONTROLLER_BUTTON_B, KPAD_BUTTON_B},
        {SDL_CONTROLLER_BUTTON_X, KPAD_BUTTON_1},
        {SDL_CONTROLLER_BUTTON_Y, KPAD_BUTTON_2},
        {SDL_CONTROLLER_BUTTON_START, KPAD_BUTTON_PLUS},
        {SDL_CONTROLLER_BUTTON_BACK, KPAD_BUTTON_MINUS},
        {SDL_CONTROLLER_BUTTON_GUIDE, KPAD_BUTTON_HOME},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, KPAD_BUTTON_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, KPAD_BUTTON_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, KPAD_BUTTON_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, KPAD_BUTTON_RIGHT},
    };
    for (const auto& b : buttons) {
        first.Button(b.button, true);
        EXPECT_EQ(Frame().hold, b.hold) << SDL_GameControllerGetStringForButton(b.button);
        first.Button(b.button, false);
        EXPECT_EQ(Frame().hold, 0u);
    }
    for (auto [axis, hold] : {std::pair{SDL_CONTROLLER_AXIS_TRIGGERLEFT, KPAD_BUTTON_C},
                              std::pair{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, KPAD_BUTTON_Z}}) {
        first.Axis(axis, 32767);
        EXPECT_EQ(Frame().hold, (u32)hold);
        first.Axis(axis, 0);
        EXPECT_EQ(Frame().hold, 0u);
    }
    first.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32767); // pushed away: the Nunchuk stick up
    EXPECT_NEAR(Frame().stick.y, 1.0f, 1e-3f);
    first.Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    EXPECT_FALSE(Frame().pointerOn);
    // the shoulders shake
    first.Button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    EXPECT_GT(Frame().remoteShake, 0);
    first.Button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    EXPECT_GT(Frame().nunchukShake, 0);
    first.Button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    first.Button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    // the pointer stick moves the pointer as a mouse does, and it stays where it was left
    first.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    PadChannelState& s = Frame();
    ASSERT_TRUE(s.pointerOn);
    const f32 x = s.pointer.x;
    Frame();
    EXPECT_GT(s.pointer.x, x) << "on to the right";
    first.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
    const f32 left = Frame().pointer.x;
    EXPECT_TRUE(Frame().pointerOn);
    EXPECT_FLOAT_EQ(s.pointer.x, left);
    first.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    EXPECT_FALSE(Frame().pointerOn) << "the D-pad chooses: the pointer goes";
    first.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    Frame();
    EXPECT_TRUE(sConnects.empty()) << "channel 0 was connected already (the keyboard)";

    VirtualPad second;
    ASSERT_TRUE(second.Plugged());
    Frame();
    Frame(); // its connect is told in the frame after
    EXPECT_EQ(sConnects, (std::vector<std::pair<int, int>>{{1, KPAD_ERR_NONE}}));
    second.Button(SDL_CONTROLLER_BUTTON_B, true);
    second.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    EXPECT_EQ(Frame(1).hold, (u32)KPAD_BUTTON_B);
    EXPECT_EQ(PadHost_Channel(0).hold, 0u) << "the first player's channel holds nothing of it";
    second.Unplug();
    Frame();
    Frame();
    EXPECT_FALSE(PadHost_Channel(1).connected);
    EXPECT_EQ(PadHost_Channel(1).hold, 0u);
    EXPECT_FLOAT_EQ(PadHost_Channel(1).stick.x, 0.0f);
    EXPECT_EQ(sConnects.back(), (std::pair<int, int>{1, KPAD_ERR_NO_CONTROLLER}));

    // the first, pulled out with A held: the keyboard's channel stays, without the A
    first.Button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Frame().hold, (u32)KPAD_BUTTON_A);
    first.Unplug();
    EXPECT_EQ(Frame().hold, 0u);
    EXPECT_TRUE(PadHost_Channel(0).connected);
    // plugged in again, it takes channel 0 once more
    VirtualPad again;
    ASSERT_TRUE(again.Plugged());
    again.Button(SDL_CONTROLLER_BUTTON_Y, true);
    Frame();
    EXPECT_EQ(Frame().hold, (u32)KPAD_BUTTON_2);
}
} // namespace pad_live_test
