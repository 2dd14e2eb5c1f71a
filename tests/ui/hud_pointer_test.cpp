// The pointer's side of the heads-up display: cursors that follow a channel's pointer and tell a
// script when it leaves the screen, buttons that answer the pointer and the press, the prompts'
// blink, the cutscene bars and the split-screen dividers.
#include <string>
#include <vector>

#include "host/pad/kpad.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "player/player_input_mgr.h"
#include "render/camera_manager.h"
#include "tests/ui/overlay_fixture.h"
#include "ui/button_element.h"
#include "ui/cutscene_bars.h"
#include "ui/overlay_callbacks.h"

namespace {
using Cinder::Crc32;

// One call of a script callback, with its arguments in order. A number is kept as it is, a boolean
// becomes 0 or 1, and a value of another type becomes -99, so an unexpected type shows up in a
// comparison instead of being dropped.
struct Heard {
    std::vector<float> args;
};
std::vector<Heard> gHeard;
// Runs inside the callback, while the overlay is still in the middle of its update, so a test can
// change the overlay at that moment. It stays set until SetUp or TearDown clears it.
std::function<void()> gThen;
// The native function behind the script name "record". The tests hand it to the overlay as a
// callback and then compare gHeard with the calls they expect.
void Record(int nargs, int result) {
    Heard h;
    for (int i = 0; i < nargs; ++i)
        h.args.push_back(VM::IsNumber(i) ? VM::GetNumber(i) : (VM::GetStack(i)->type == VM::TYPE_BOOLEAN ? float(VM::GetBool(i)) : -99.0f));
    // Noted before gThen runs, so the call is counted even when gThen removes the element that
    // made it.
    gHeard.push_back(h);
    if (gThen) gThen();
    VM::ReturnNil(result);
}

class HudPointerTest : public OverlayTest {
  protected:
    // Builds a connected remote on channel 0 that belongs to player 1. The managers are created
    // before the Input is fetched from them, and the updates that find the descriptors run before
    // gHeard is emptied, so each test starts with nothing heard.
    void SetUp() override {
        OverlayTest::SetUp();
        LoadDescriptors(SampleDescriptors(true));
        PadHost_Reset();
        ControllerMgr::CreateInstance();
        cm = ControllerMgr::mpInstance;
        cm->CreateInternal(reinterpret_cast<void*>(1), nullptr);
        PlayerInputMgr::Create();
        PadHost_SetConnected(0, true);
        PlayerInputMgr::Update(1.0f / 60);
        PadHost_Poll();
        // The two maps must agree. maChannelPlayer is indexed by channel and holds the player
        // counted from 1, with 0 for none; maPlayerChannel is indexed by the player less 1 and
        // holds the channel.
        cm->maChannelPlayer[0] = 1;
        cm->maPlayerChannel[0] = 0;
        in = cm->GetInput(0);
        ASSERT_NE(in, nullptr);
        in->connected = 1;
        Overlay::Update(0.01f); // the descriptors are found
        Overlay::Update(0.01f);
        gHeard.clear();
        gThen = nullptr;
        DScriptMgr::AddFunction("record", -1, Record, nullptr);
        // The function has to be registered first, since the object is looked up by the name's
        // checksum. Button() and the cursor test pass this object on as their callback.
        record = VM::GetVar(Crc32("record"))->Object();
    }
    // Takes things down in the reverse order of SetUp: the overlay goes while the input managers
    // still exist, and the controller manager goes after the player manager.
    void TearDown() override {
        Overlay::Destroy();
        PlayerInputMgr::Destroy();
        cm->DestroyInternal();
        ControllerMgr::DestroyInstance();
        PadHost_Reset();
        gHeard.clear();
        gThen = nullptr;
        OverlayTest::TearDown();
    }
    // The pointer at a screen point (y up), or off the screen; a button pressed this frame.
    void Point(float x, float y, u32 pressed = 0) {
        in->flags = s16(in->flags | INPUT_POINTER_VALID);
        // Turns the 640 by 480 screen into the pointer's range of -1 to 1, with y turned over. The
        // point (100, 200) gives x = 100/320 - 1 = -0.6875 and y = 1 - 200/240 = 0.1667.
        in->pointerX = x / 320.0f - 1.0f;
        in->pointerY = 1.0f - y / 240.0f;
        // Written on each call, so a second Point without a button ends the press of the frame
        // before.
        in->pressed = pressed;
    }
    // Clears the valid bit alone. The last coordinates stay in the Input, so code that read them
    // without looking at the bit would still see the pointer at its old place.
    void Off() {
        in->flags = s16(in->flags & ~INPUT_POINTER_VALID);
        in->pressed = 0;
    }
    // Makes a button the way a script does, through the named overlay function, from a rectangle
    // in pixels of the 640 by 480 screen. Returns null when the function gives back no table, as
    // it does when the list is full.
    ButtonElement* Button(float x, float y, float w, float h, int kind = 0, const char* creator = "overlay_addbutton") {
        const int safe = VM::GetSafeStackIndex();
        VM::VarType* f = VM::GetVar(Crc32(creator));
        VM::SetTable(safe, VM::GetVar(Crc32("overlay"))->Object());
        // Scripts give positions and sizes as fractions of the screen: x 100 becomes 0.15625, and
        // a height of 40 becomes 0.0833.
        VM::SetNumber(safe + 1, x / 640), VM::SetNumber(safe + 2, y / 480);
        VM::SetNumber(safe + 3, w / 640), VM::SetNumber(safe + 4, h / 480);
        // Both callbacks are the same function, so a test tells them apart by their arguments: {0}
        // for entering, {1} for leaving and none for a press.
        VM::SetFunction(VM::GetStack(safe + 5), record);
        VM::SetFunction(VM::GetStack(safe + 6), record);
        VM::SetNumber(safe + 7, float(kind));
        // The call passes eight values, the overlay table and seven arguments, in slots safe to
        // safe + 7. The result goes to safe + 8, which is emptied first so that an old value is
        // not taken for a button.
        VM::SetNil(safe + 8);
        VM::Call(f->Object(), safe, 8, safe + 8);
        const VM::VarType* v = VM::GetStack(safe + 8);
        if (!VM::IsTable(v)) return nullptr;
        return static_cast<ButtonElement*>(KestrelObject::GetThis(v, int(ButtonElement::kTypeId)));
    }
    ControllerMgr* cm = nullptr;
    // The remote that Point and Off write to. It starts as channel 0's; a test may aim it at
    // another channel's Input to move that pointer instead.
    Input* in = nullptr;
    VM::VMObject* record = nullptr;
};

TEST_F(HudPointerTest, AnEnabledCursorCountsOnceTheNextUpdateTurnedThePointerOn) {
    Overlay::SetCursorEnable(1, 1, 1);
    EXPECT_FALSE(Overlay::GetCursorEnable(1)) << "the pointer is turned on by the next update";
    Point(100, 200);
    Overlay::Update(0.1f);
    EXPECT_TRUE(Overlay::GetCursorEnable(1));
    EXPECT_TRUE(Overlay::IsCursorTextEnabled(1));
    // The text flag differs from the first call but the enable does not, and the flag is expected
    // to stay as it was: it is taken over when the enable changes.
    Overlay::SetCursorEnable(1, 1, 0);
    EXPECT_TRUE(Overlay::IsCursorTextEnabled(1)) << "the same enable changes nothing";
    float x, y;
    Overlay::GetCursorPos(&x, &y, 1);
    EXPECT_NEAR(x, 100, 0.01);
    EXPECT_NEAR(y, 200, 0.01);
    Overlay::GetCursorPos(&x, &y, 3);
    EXPECT_EQ(x, -1.0f) << "a player without a controller";
    // Nothing is checked after these two calls. The test passes if they return without touching
    // memory outside the cursors.
    Overlay::SetCursorEnable(0, 1, 0);
    Overlay::SetCursorEnable(7, 1, 0); // players outside 1 to 4 name no cursor
}

// The count goes up by one for a frame off the screen and down by one for a frame on it. Four off
// and four on bring it back to 0 unheard; five off then reach 5 and tell {1, 1}, player 1 and
// gone. Four on leave it at 1, and the fifth brings it to 0 and tells {1, 0}.
TEST_F(HudPointerTest, ThePointerOffTheScreenIsToldAfterFiveFramesAndBackOnceTheCountIsZero) {
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(safe, VM::GetVar(Crc32("overlay"))->Object());
    VM::SetFunction(VM::GetStack(safe + 1), record);
    VM::Call(VM::GetVar(Crc32("overlay_setcursoroffscreencb"))->Object(), safe, 2, -1);
    Overlay::SetCursorEnable(1, 1, 0);
    Point(100, 100);
    Overlay::Update(1.0f / 60);
    for (int i = 0; i < 4; ++i) {
        Off();
        Overlay::Update(1.0f / 60);
    }
    EXPECT_TRUE(gHeard.empty()) << "four frames off the screen";
    Point(100, 100);
    for (int i = 0; i < 4; ++i)
        Overlay::Update(1.0f / 60);
    Off();
    for (int i = 0; i < 5; ++i)
        Overlay::Update(1.0f / 60);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].args, (std::vector<float>{1, 1}));
    Point(100, 100);
    for (int i = 0; i < 4; ++i)
        Overlay::Update(1.0f / 60);
    EXPECT_EQ(gHeard.size(), 1u) << "the count is still above 0";
    Overlay::Update(1.0f / 60);
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[1].args, (std::vector<float>{1, 0}));
}

TEST_F(HudPointerTest, ACursorMoveOfNoTimeIsThereAtOnceAndThePositionComesAsFractions) {
    // Calls an "overlay_" function with the overlay table first and the numbers after it. When the
    // loop ends, n is the number of values passed, table included, and safe + n is the first free
    // slot, used for the result.
    auto call = [](const char* fn, std::initializer_list<float> args) {
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, VM::GetVar(Crc32("overlay"))->Object());
        int n = 1;
        for (float a : args)
            VM::SetNumber(safe + n++, a);
        // Emptied before the call, so a function that returns nothing reads as nil and not as
        // something left on the stack.
        VM::SetNil(safe + n);
        VM::Call(VM::GetVar(Crc32((std::string("overlay_") + fn).c_str()))->Object(), safe, n, safe + n);
        return *VM::GetStack(safe + n);
    };
    // The values are x, y, the time and the player. Fractions become pixels: 0.5 of 640 is 320 and
    // 0.25 of 480 is 120.
    call("movecursorpos", {0.5f, 0.25f, 0, 1});
    EXPECT_FLOAT_EQ(O()->maCursor[0].x, 320.0f);
    EXPECT_FLOAT_EQ(O()->maCursor[0].y, 120.0f);
    const VM::VarType pos = call("getcursorpos", {1});
    ASSERT_TRUE(VM::IsTable(&pos));
    EXPECT_FLOAT_EQ(VM::GetTableVar(pos.Object(), Crc32("x"))->Number(), 0.5f);
    EXPECT_FLOAT_EQ(VM::GetTableVar(pos.Object(), Crc32("y"))->Number(), 0.25f);
    const VM::VarType none = call("getcursorpos", {9});
    EXPECT_TRUE(VM::IsNil(&none)) << "no player 9";
}

TEST_F(HudPointerTest, FourCursorColoursTintFourQuartersAndOneColourReturnsToOne) {
    // Takes the player, then red, green and blue from 0 to 255, then which colour to set. Without
    // the last value, colour 1 is set.
    auto color = [](std::initializer_list<float> args) {
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, VM::GetVar(Crc32("overlay"))->Object());
        int n = 1;
        for (float a : args)
            VM::SetNumber(safe + n++, a);
        VM::Call(VM::GetVar(Crc32("overlay_setcursorcolor"))->Object(), safe, n, -1);
    };
    // A reference, so the checks below read the look as the latest call left it. A negative red in
    // colour[1] marks that one colour is in use.
    const Overlay::CursorLook& look = O()->maCursorLook[0];
    color({1, 255, 0, 0, 2});
    EXPECT_FLOAT_EQ(look.colour[1][0], 1.0f) << "colour 2 set: four quarters";
    color({1, 0, 255, 0});
    EXPECT_FLOAT_EQ(look.colour[0][1], 1.0f);
    EXPECT_LT(look.colour[1][0], 0.0f) << "colour 1 alone: one colour";
}

TEST_F(HudPointerTest, AButtonTurnedByNinetyDegreesCoversTheSwappedRectangle) {
    // The rectangle spans x 100 to 300 and y 100 to 140, so its centre is (200, 120). Turned by 90
    // degrees it spans x 180 to 220 and y 20 to 220, which is why (150, 110) and (190, 180) change
    // places.
    ButtonElement b(100, 100, 200, 40, nullptr, nullptr, 0, 0);
    EXPECT_TRUE(b.IsInside(150, 110));
    EXPECT_FALSE(b.IsInside(190, 180));
    // The angle is written straight to the field here, so the corners have to be computed again
    // before the next IsInside.
    b.mfAngle = 90;
    b.ComputeCorners();
    // centre (200, 120): now 40 wide and 200 high
    EXPECT_TRUE(b.IsInside(190, 180));
    EXPECT_TRUE(b.IsInside(219, 40));
    EXPECT_FALSE(b.IsInside(150, 110));
    EXPECT_TRUE(b.IsInside(180, 120)) << "a point on an edge is inside";
}

// "setangle" takes degrees: the button's area turns about its centre (200, 120) by that much.
TEST_F(HudPointerTest, SetangleTurnsTheButtonByDegrees) {
    // At 45 degrees, (260, 120) lies 60 from the centre. Measured along the turned button's own
    // axes that is about 42 each way, beyond its half height of 20, so the point is outside.
    const struct {
        float degrees, x, y;
        bool inside;
    } cases[] = {{0, 150, 110, true},   {0, 190, 180, false},  {0, 260, 120, true},  {90, 190, 180, true},
                 {90, 150, 110, false}, {90, 219, 40, true},   {180, 150, 110, true}, {180, 190, 180, false},
                 {45, 260, 120, false}, {45, 200, 120, true}, {-90, 190, 180, true}};
    // One button serves all the cases, which also shows that the angle is set and not added. If it
    // added up, the second 90 would make 180 and (150, 110) would be inside.
    ButtonElement* b = Button(100, 100, 200, 40);
    ASSERT_NE(b, nullptr);
    // The method comes from the class table, while the button's own table goes in as the first
    // value and tells the method which button to turn.
    const VM::VarType* setangle = VM::GetTableVar(b->GetKestrelClass(), Crc32("setangle"));
    ASSERT_NE(setangle, nullptr);
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.degrees) + " at " + std::to_string(k.x) + ", " + std::to_string(k.y));
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, b->GetKestrelTable());
        VM::SetNumber(safe + 1, k.degrees);
        VM::Call(setangle->Object(), safe, 2, -1);
        EXPECT_EQ(b->IsInside(k.x, k.y), k.inside);
    }
}

TEST_F(HudPointerTest, AButtonTellsTheEnterTheLeaveAndEachPressOnce) {
    Overlay::SetCursorEnable(1, 1, 0);
    ButtonElement* b = Button(100, 100, 200, 40);
    ASSERT_NE(b, nullptr);
    Off();
    Overlay::Update(1.0f / 60); // the cursor is turned on
    Overlay::Update(1.0f / 60); // the button sees the pointer off the screen
    Point(150, 120);
    Overlay::Update(1.0f / 60);
    // A second frame at the same point, so that an enter told on each frame would make the count
    // 2.
    Overlay::Update(1.0f / 60);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].args, (std::vector<float>{0})) << "entered, once";
    Point(150, 120, INPUT_BTN_A);
    Overlay::Update(1.0f / 60);
    Point(150, 120); // held: pressed only in its first frame
    Overlay::Update(1.0f / 60);
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_TRUE(gHeard[1].args.empty()) << "a press without a user value has no arguments";
    Point(150, 120, INPUT_BTN_B);
    Overlay::Update(1.0f / 60);
    EXPECT_EQ(gHeard.size(), 2u) << "B is not this button's";
    Point(400, 120);
    Overlay::Update(1.0f / 60);
    ASSERT_EQ(gHeard.size(), 3u);
    EXPECT_EQ(gHeard[2].args, (std::vector<float>{1})) << "left";
    Point(150, 120);
    Overlay::Update(1.0f / 60);
    // The pointer's valid bit and place still say it is on the button. The lost connection alone
    // has to count as leaving. The entry just before it is gHeard[3], which is why the leave is
    // checked at index 4.
    in->connected = 0;
    Overlay::Update(1.0f / 60);
    ASSERT_EQ(gHeard.size(), 5u);
    EXPECT_EQ(gHeard[4].args, (std::vector<float>{1})) << "the remote gone: left";
}

// A menu's line under a pointer that rests where it was as the line came is not the pointer's: the
// line chosen with the keys stays chosen, and A takes it. The pointer takes the line once it moves
// onto it, or clicks it.
TEST_F(HudPointerTest, APointerRestingAsAButtonComesEntersItOnlyOnceItMovesOrClicks) {
    // What the remote reports in one frame. The pressed buttons are separate from the pointer, so
    // a step can press A with the pointer off the screen.
    struct Step {
        float x, y; // x < 0: off the screen
        u32 pressed;
    };
    // The argument lists that Record notes for each event; a press has none because Button gives
    // no user value.
    const std::vector<float> enter{0}, press{}, leave{1};
    // The menu opens in a frame: its button comes and the cursor is turned on, the pointer as given;
    // then a frame each step.
    const struct {
        const char* what;
        // The frame in which the cursor is turned on. A pointer off the screen here does not yet
        // count as seen away: if the next frame finds it on the button it is resting, while one
        // more frame off the screen makes the same place an entry.
        Step opening;
        std::vector<Step> steps;
        std::vector<std::vector<float>> heard;
    } cases[] = {
        {"resting on it", {150, 120, 0}, {{150, 120, 0}, {150, 120, 0}, {150, 120, 0}}, {}},
        // the pointer turned on by the menu is read from the next frame: there it rests
        {"resting on it, read once the menu turned the pointer on", {-1, 0, 0}, {{150, 120, 0}, {150, 120, 0}}, {}},
        {"resting, then A from the keys (the pointer sent away)", {150, 120, 0}, {{150, 120, 0}, {-1, 0, 0}, {-1, 0, INPUT_BTN_A}}, {}},
        {"resting, then another button of the channel", {150, 120, 0}, {{150, 120, 0}, {150, 120, INPUT_BTN_B}}, {}},
        {"moved a little within it", {150, 120, 0}, {{150, 120, 0}, {151, 120, 0}}, {enter}},
        {"moved off it and back", {150, 120, 0}, {{150, 120, 0}, {400, 120, 0}, {150, 120, 0}}, {enter}},
        {"off the screen as the menu opened, then onto it", {-1, 0, 0}, {{-1, 0, 0}, {150, 120, 0}}, {enter}},
        {"clicked where it rests", {150, 120, 0}, {{150, 120, 0}, {150, 120, INPUT_BTN_A}}, {enter, press}},
        {"moved onto it, then off", {400, 120, 0}, {{400, 120, 0}, {150, 120, 0}, {400, 120, 0}}, {enter, leave}},
    };
    auto apply = [this](const Step& s) {
        if (s.x < 0) Off();
        else Point(s.x, s.y);
        // Set last, because both Point and Off have just cleared the pressed buttons.
        in->pressed = s.pressed;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Turning the cursor off and running a frame makes the enable below a fresh one, so no
        // case starts with a pointer that has been on since the case before.
        Overlay::SetCursorEnable(1, 0, 0);
        Overlay::Update(1.0f / 60);
        ButtonElement* b = Button(100, 100, 200, 40);
        ASSERT_NE(b, nullptr);
        Overlay::SetCursorEnable(1, 1, 0);
        apply(c.opening);
        Overlay::Update(1.0f / 60);
        for (const Step& s : c.steps) {
            apply(s);
            Overlay::Update(1.0f / 60);
        }
        std::vector<std::vector<float>> heard;
        for (const Heard& h : gHeard)
            heard.push_back(h.args);
        EXPECT_EQ(heard, c.heard);
        Overlay::RemoveAllElements();
        gHeard.clear();
    }

    // a button enabled again is new to the pointer resting on it
    Point(150, 120);
    ButtonElement* b = Button(100, 100, 200, 40);
    ASSERT_NE(b, nullptr);
    Overlay::Update(1.0f / 60);
    Point(151, 120);
    Overlay::Update(1.0f / 60);
    ASSERT_EQ(gHeard.size(), 1u) << "entered";
    const int safe = VM::GetSafeStackIndex();
    // Disabling and enabling each get a frame of their own. The count stays at 1 afterwards, so
    // disabling a button under the pointer tells no leave either.
    for (float on : {0.0f, 1.0f}) {
        VM::SetTable(safe, b->GetKestrelTable());
        VM::SetNumber(safe + 1, on);
        VM::Call(VM::GetTableVar(b->GetKestrelClass(), Crc32("setenabled"))->Object(), safe, 2, -1);
        Overlay::Update(1.0f / 60);
    }
    Overlay::Update(1.0f / 60);
    EXPECT_EQ(gHeard.size(), 1u) << "the pointer resting on the button enabled again";
    Point(152, 120);
    Overlay::Update(1.0f / 60);
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[1].args, enter) << "moved: entered";
}

// A click on a line the pointer rests on reaches the menu as a click: the line is entered before the
// menu's function sees the press, as it would have been had the pointer moved onto it first.
TEST_F(HudPointerTest, AClickedButtonIsEnteredBeforeTheMenuSeesThePress) {
    // Notes a lone 99, a value no button callback passes, so the menu's frame can be placed among
    // the button's calls in gHeard.
    DScriptMgr::AddFunction("menu_seen", -1, [](int, int result) {
        gHeard.push_back({{99}});
        VM::ReturnNil(result);
    }, nullptr);
    VM::VMObject* menu = VM::GetVar(Crc32("menu_seen"))->Object();
    ASSERT_EQ(Overlay::RunUser(menu, 1, 1, 1, 0), 1);
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(safe, VM::GetVar(Crc32("overlay"))->Object());
    VM::SetFunction(VM::GetStack(safe + 1), menu);
    VM::Call(VM::GetVar(Crc32("overlay_pushfunction"))->Object(), safe, 2, -1);
    Overlay::SetCursorEnable(1, 1, 0);
    Point(150, 120);
    ASSERT_NE(Button(100, 100, 200, 40), nullptr);
    Overlay::Update(1.0f / 60);
    Overlay::Update(1.0f / 60);
    // The menu's function may have run in the two resting frames; what it noted there is dropped,
    // leaving the frame of the click alone.
    gHeard.clear();
    Point(150, 120, INPUT_BTN_A);
    Overlay::Update(1.0f / 60);
    std::vector<std::vector<float>> heard;
    for (const Heard& h : gHeard)
        heard.push_back(h.args.empty() || h.args[0] != 99 ? h.args : std::vector<float>{99});
    EXPECT_EQ(heard, (std::vector<std::vector<float>>{{0}, {99}, {}})) << "entered, the menu's frame, pressed";
}

// While the HOME menu or a disc error holds the game, the system buttons answer the remote that
// points at them, whichever channel the player's remote is on.
TEST_F(HudPointerTest, ASystemButtonAnswersThePlayersRemoteOnWhicheverChannel) {
    // The second remote is connected, assigned and polled before its Input is fetched, in the same
    // order as SetUp does for the first.
    PadHost_SetConnected(1, true);
    PlayerInputMgr::Update(1.0f / 60);
    PadHost_Poll();
    Input* second = cm->GetInput(1);
    ASSERT_NE(second, nullptr);
    second->connected = 1;
    // player 1 holds the second remote; the first remote has no player and points nowhere
    Off();
    // All three entries change together, so that the channel and player maps still agree: channel
    // 0 has no player, and player 1 is on channel 1.
    cm->maChannelPlayer[0] = 0;
    cm->maChannelPlayer[1] = 1;
    cm->maPlayerChannel[0] = 1;
    ButtonElement* b = Button(100, 100, 200, 40, 0, "overlay_addsystembutton");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(O()->mnSystemButtons, 1);
    Overlay::SetSystemCondition(1);
    in = second;
    // Now writes to the second remote. One frame is enough for both the enter and the press, and
    // this test never enables a cursor: the system condition alone lets the button answer.
    Point(150, 120, INPUT_BTN_A);
    Overlay::Update(1.0f / 60);
    std::vector<std::vector<float>> heard;
    for (const Heard& h : gHeard)
        heard.push_back(h.args);
    EXPECT_EQ(heard, (std::vector<std::vector<float>>{{0}, {}})) << "entered and pressed";
    // Puts the condition back so that it does not outlast the test.
    Overlay::SetSystemCondition(0);
}

TEST_F(HudPointerTest, AButtonsPressMayRemoveItAndTheOthers) {
    Overlay::SetCursorEnable(1, 1, 0);
    // Both buttons cover the same rectangle, so one press reaches the first while the second is
    // still waiting in the same pass over the list. Neither pointer may be used once gThen has
    // run.
    ButtonElement* a = Button(100, 100, 200, 40);
    ButtonElement* b = Button(100, 100, 200, 40);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Off();
    Overlay::Update(1.0f / 60); // the cursor is turned on
    Overlay::Update(1.0f / 60); // the buttons see the pointer off the screen
    Point(150, 120);
    Overlay::Update(1.0f / 60);
    ASSERT_EQ(gHeard.size(), 2u) << "both entered";
    gHeard.clear();
    // the first press takes every button away, the pressed one and the next in the list
    gThen = [] { Overlay::RemoveAllElements(); };
    Point(150, 120, INPUT_BTN_A);
    Overlay::Update(1.0f / 60);
    EXPECT_EQ(gHeard.size(), 1u) << "the removed button is not updated";
    EXPECT_EQ(O()->mnButtons, 0);
}

TEST_F(HudPointerTest, AFullButtonListAndAButtonsPositionsAsFractions) {
    // Fakes a full list by its count alone, with no buttons behind it, so the count must go back
    // to 0 before an update or a real button walks the list.
    O()->mnButtons = Overlay::kButtons;
    EXPECT_EQ(Button(0, 0, 10, 10), nullptr) << "a full list";
    O()->mnButtons = 0;
    ButtonElement* b = Button(64, 48, 10, 10);
    ASSERT_NE(b, nullptr);
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(safe, b->GetKestrelTable());
    VM::SetNumber(safe + 1, 0.1f);
    VM::Call(VM::GetTableVar(b->GetKestrelClass(), Crc32("addxpos"))->Object(), safe, 2, -1);
    // 64 pixels and 0.1 of 640 make 128, and getxpos gives that back as 128/640 = 0.2.
    EXPECT_FLOAT_EQ(b->mfX, 64 + 0.1f * 640) << "0.1 of the standard screen's width";
    VM::SetTable(safe, b->GetKestrelTable());
    VM::SetNil(safe + 1);
    VM::Call(VM::GetTableVar(b->GetKestrelClass(), Crc32("getxpos"))->Object(), safe, 1, safe + 1);
    EXPECT_FLOAT_EQ(VM::GetNumber(safe + 1), 0.2f);
    b->mnAnchor = 5;
    Bravado_isWideScreen = 1;
    VM::SetTable(safe, b->GetKestrelTable());
    // The slot is the result's, not an argument's, since the call passes one value. The 7 would
    // show through if the method left the slot unwritten.
    VM::SetNumber(safe + 1, 7);
    VM::Call(VM::GetTableVar(b->GetKestrelClass(), Crc32("getxpos"))->Object(), safe, 1, safe + 1);
    EXPECT_TRUE(VM::IsNil(safe + 1)) << "no rule for the anchor: nil, not what the slot held";
    // The wide-screen flag is global, so it is put back for whatever runs next.
    Bravado_isWideScreen = 0;
}

// With these arguments the prompt holds for 2 seconds and then takes 1 second to dip and return,
// half a second each way. At 2.25 it is halfway down, 1 - 0.25/0.5 = 0.5; at 2.5 it is at 0.
TEST_F(HudPointerTest, ThePromptIsSteadyThenDipsAndRecoversThenStartsAgain) {
    const struct {
        float t, alpha;
    } cases[] = {{0.5f, 1}, {2.0f, 1}, {2.25f, 0.5f}, {2.5f, 0}, {2.75f, 0.5f}, {3.0f, 1}};
    for (const auto& c : cases) {
        O()->mfIconTimer = c.t;
        EXPECT_NEAR(Overlay_Blink(1.0f, 2.0f, 1.0f), c.alpha, 1e-4) << c.t;
    }
    // Just past the 3 second cycle. The call itself writes the timer back to 0, so asking for the
    // alpha also moves the cycle on.
    O()->mfIconTimer = 3.1f;
    EXPECT_EQ(Overlay_Blink(1.0f, 2.0f, 1.0f), 1.0f);
    EXPECT_EQ(O()->mfIconTimer, 0.0f) << "the cycle starts again";
}

TEST_F(HudPointerTest, CutsceneBarsGoWhenAFadeStartsOrTheGameLockComes) {
    const struct {
        const char* what;
        std::function<void()> set;
    } cases[] = {{"a fade", [] { Overlay::SetFadeRate(1.0f); }},
                 {"the game lock", [] { Overlay::SetGameLockForTest(Overlay::STATE_GAME_LOCK, 1); }}};
    for (const auto& c : cases) {
        // Both flags are set so that a Flags() of 0 afterwards shows that neither was left behind.
        CutsceneBars::Show(1.0f, CutsceneBars::kSkipPrompt | CutsceneBars::kCentreMessage);
        EXPECT_EQ(CutsceneBars::Amount(), 1.0f);
        c.set();
        // Called directly, so no other part of an overlay update can be what takes the bars away.
        Overlay_CutsceneCB(O());
        EXPECT_EQ(CutsceneBars::Amount(), 0.0f) << c.what;
        EXPECT_EQ(CutsceneBars::Flags(), 0) << c.what;
        // Both causes are undone after each case; otherwise the fade of the first would still be
        // on and could hide a game lock that does nothing.
        Overlay::SetFadeRate(0);
        Overlay::SetGameLockForTest(Overlay::STATE_NORMAL, 0);
    }
}

TEST_F(HudPointerTest, SplitScreensAreDividedByOneBarOrAFullCross) {
    CameraManager::Init(0, 0, 640, 480);
    // Room for the largest answer, the five pieces of the cross, with one key for each piece. The
    // function returns how many it filled, and entries past that count are not to be read.
    vec2f pieces[5][5];
    unsigned keys[5];
    CameraManager::SetNumActiveViewports(2);
    EXPECT_EQ(Overlay_DividerPieces(pieces, keys), 1);
    EXPECT_EQ(keys[0], 0x57472288u);
    CameraManager::SetNumActiveViewports(3);
    EXPECT_EQ(Overlay_DividerPieces(pieces, keys), 5);
    EXPECT_EQ(keys[4], 0x2D8771E8u) << "the centre square";
    // Back to a single viewport, so the split does not carry over into later tests.
    CameraManager::SetNumActiveViewports(1);
}
} // namespace
