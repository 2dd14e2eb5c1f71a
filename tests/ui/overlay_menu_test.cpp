// Script menus, the game lock and the overlay's script class: one menu at a time, the menu stack and
// its player, menu functions that pop, clear or take the overlay down while they run, the game lock's
// steps, the class table's rows and the deferred registrations.
#include <cmath>
#include <string>
#include <vector>

#include "core/heap_internal.h"
#include "core/stream/stream_extended_mem.h"
#include "host/os/call_log.h"
#include "host/pad/kpad.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "core/input/input_mgr.h"
#include "player/player_input_mgr.h"
#include "platform/game_state.h"
#include "render/camera_manager.h"
#include "render/components/mesh_component.h"
#include "render/viewport.h"
#include "tests/core/stream/city_fixture.h"
#include "tests/ui/overlay_fixture.h"
#include "ui/overlay_script.h"

namespace {
using Cinder::Crc32;

// The overlay with the controller chain: channel 0 connected, player 1's input.
class OverlayMenuTest : public OverlayTest {
  protected:
    // The pad host is reset before anything reads it, so a connection made by an earlier test does
    // not carry over. The controller manager must exist before the player input manager and before
    // the pad is connected. The frame at the end lets both take channel 0 in, so a test starts
    // with player 1's controller working.
    void SetUp() override {
        OverlayTest::SetUp();
        PadHost_Reset();
        ControllerMgr::CreateInstance();
        cm = ControllerMgr::mpInstance;
        // The first argument is the number 1 made into a pointer, not the address of an object.
        cm->CreateInternal(reinterpret_cast<void*>(1), nullptr);
        PlayerInputMgr::Create();
        PadHost_SetConnected(0, true);
        Frame();
        sCalls.clear();
    }
    // The overlay goes first, while the controllers it reads still exist, and the managers follow
    // in the reverse order of SetUp.
    void TearDown() override {
        // Tests may have pointed further player slots at other channels' inputs. Those slots are
        // nulled before the managers go down, and only the slot that holds channel 0's input is
        // kept.
        Overlay::Destroy();
        for (Input*& in : cm->maPlayerInput)
            if (in != cm->GetInput(0)) in = nullptr;
        PlayerInputMgr::Destroy();
        cm->DestroyInternal();
        ControllerMgr::DestroyInstance();
        PadHost_Reset();
        sCalls.clear();
        // A body that was never called still refers to the locals of the test that set it, so it
        // must not live on into the next test.
        sBody = nullptr;
        OverlayTest::TearDown();
    }
    // One frame of the controllers only. The overlay is not updated here, so a test decides itself
    // what happens between the two.
    void Frame() {
        PlayerInputMgr::Update(1.0f / 60);
        PadHost_Poll();
    }

    // A script function recording its calls: the first argument (a table, or null) and the count.
    struct Call {
        // Null both when there was no argument and when the first one was not a table, so nargs is
        // needed to tell these apart.
        VM::VMObject* table;
        int nargs;
    };
    // Static because the script machine calls Record as a plain function, without the fixture.
    // SetUp and TearDown empty the list.
    static inline std::vector<Call> sCalls;
    // Work for the next Record call to do from inside the script call. It is used once and then
    // gone.
    static inline std::function<void()> sBody;
    // Stands for each script function made by Fn: it logs the call, runs the pending body if there
    // is one, and returns nil.
    static void Record(int nargs, int result) {
        // The count is checked first, so that slot 0 of the stack is not read when the call has no
        // arguments.
        sCalls.push_back({nargs > 0 && VM::IsTable(0) ? VM::GetTable(0) : nullptr, nargs});
        // once: what the body calls may call back here
        const std::function<void()> body = std::move(sBody);
        // A moved-from std::function has no guaranteed content, so it is emptied by hand. With the
        // body held in a local, a nested Record call finds nothing to run and cannot recurse, and
        // the running closure stays alive even if a new one is set.
        sBody = nullptr;
        if (body) body();
        VM::ReturnNil(result);
    }
    // Registers Record under the name and fetches the function object back from the script's
    // globals, ready to be passed as an argument. All names share the one call log.
    static VM::VMObject* Fn(const char* name) {
        DScriptMgr::AddFunction(name, -1, Record, nullptr);
        return VM::GetVar(Crc32(name))->Object();
    }

    // Calls the overlay's method with the arguments after the overlay; the result.
    static VM::VarType Method(const char* name, std::initializer_list<VM::VarType> args = {}) {
        // The overlay's methods are looked up as globals named "overlay_" plus the method, and the
        // overlay's own table goes in as the first argument.
        const VM::VarType* self = VM::GetVar(Crc32("overlay"));
        const VM::VarType* f = VM::GetVar(Crc32((std::string("overlay_") + name).c_str()));
        EXPECT_TRUE(self && f && VM::IsFunction(f)) << name;
        // The arguments are laid out from the safe index up and the result comes 20 slots above
        // it, so the overlay and at most 19 further arguments fit without touching the result.
        const int safe = VM::GetSafeStackIndex();
        VM::VarType* out = VM::GetStack(safe + 20);
        // The result slot is filled with a marker first, so a method that writes no result cannot
        // pass off an old stack value as its answer.
        out->Set(VM::TYPE_USERDATA, 0xDEADBEEF);
        // EXPECT does not stop the function, so a missing name returns the marker here instead of
        // following a null pointer.
        if (!self || !f) return *out;
        VM::SetTable(safe, self->Object());
        int n = 1;
        for (const VM::VarType& a : args)
            *VM::GetStack(safe + n++) = a;
        VM::Call(f->Object(), safe, n, safe + 20);
        return *VM::GetStack(safe + 20);
    }
    static VM::VarType Num(float f) {
        VM::VarType v{};
        v.SetNumber(f);
        return v;
    }
    static VM::VarType Fun(VM::VMObject* fn) {
        VM::VarType v{};
        VM::SetFunction(&v, fn);
        return v;
    }

    // Borrowed from the manager's own instance pointer: set in SetUp and dead once TearDown has
    // destroyed the instance.
    ControllerMgr* cm = nullptr;
};

// The first runuser calls menu_fn at once, which gives the single recorded call. Leaving takes two
// stages: ending the menu lifts the pause immediately, while the state changes only in the
// following update.
TEST_F(OverlayMenuTest, OneMenuAtATimeAndItsEndTakesEffectAtTheNextUpdate) {
    VM::VMObject* menu = Fn("menu_fn");
    Method("runuser", {Fun(menu)});
    Method("runuser", {Fun(menu)});
    EXPECT_EQ(sCalls.size(), 1u) << "the second runuser of the frame is refused";
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_MENU);
    EXPECT_TRUE(Overlay::IsPaused()) << "the one-argument form pauses";
    EXPECT_TRUE(Overlay::IsSoundPaused());
    // a wrong argument count reports and changes nothing
    const unsigned errors = VM::ErrorCount();
    // The menu is ended and one update passes, so the faulty call below is made from the normal
    // state and any change of state would show.
    Overlay::ExitRunUser(nullptr);
    Overlay::Update(0.1f);
    Method("runuser");
    EXPECT_EQ(VM::ErrorCount(), errors + 1);
    EXPECT_STREQ(VM::LastError(), "Syntax Error: overlay:runuser - Wrong argument number.\n");
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_NORMAL);

    // The longer form gives the flags one by one, here starting with a pause of 1.
    Method("runuser", {Fun(menu), Num(1), Num(0), Num(1)});
    Method("pushfunction", {Fun(menu)}); // keeps the menu open
    Overlay::Update(0.1f);
    Method("exitrunuser");
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_MENU) << "still the menu until the next update";
    EXPECT_FALSE(Overlay::IsPaused());
    Overlay::Update(0.1f);
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_NORMAL);
    // The entry pushed above is still there after the menu ended, so a later menu would find it
    // unless clearfunctions is called.
    EXPECT_EQ(O()->mnMenuStack, 1) << "leaving the menu keeps its stack";
}

// Follows one menu from a pushed function through an emptied stack to its end. Players are
// numbered from 1 in script calls and in mnCurrentPlayerInput, but from 0 in maPlayerInput.
TEST_F(OverlayMenuTest, TheMenuStackCallsItsTopWithThePlayersInputAndEndsWhenItRunsEmpty) {
    // Player 2 is given channel 1's input by hand, as only channel 0 is connected in this fixture.
    cm->maPlayerInput[1] = cm->GetInput(1);
    VM::VMObject* two = InputMgr::GetScriptInput(cm->GetInput(1));
    VM::VMObject* one = InputMgr::GetScriptInput(cm->GetInput(0));
    ASSERT_TRUE(one && two && one != two);
    VM::VMObject* menu = Fn("menu_fn");
    ASSERT_EQ(Overlay::RunUser(menu, 1, 1, 1, 0), 1);
    // The number after the function names the player whose input the function gets, here player 2,
    // and that player becomes the current one.
    Method("pushfunction", {Fun(menu), Num(2)});
    EXPECT_EQ(Method("iscurrentplayerinput", {Num(2)}).value, 1u);
    // RunUser has already called menu_fn once, so the log is emptied to count only the update's
    // call.
    sCalls.clear();
    Overlay::Update(0.1f);
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0].table, two) << "player 2's input";
    EXPECT_EQ(sCalls[0].nargs, 2) << "the input and the frame time";
    // Passes if either of the bits 8 and 16 is set; the test of enable_atd further down asks for
    // both.
    EXPECT_TRUE(cm->GetInput(1)->flags & 24);

    Method("popfunction");
    EXPECT_EQ(O()->mnCurrentPlayerInput, 1) << "an empty stack selects player 1";
    // A pop on an empty stack must leave the count at 0 and not take it to -1.
    Method("popfunction"); // nothing to pop
    EXPECT_EQ(O()->mnMenuStack, 0);
    // a texture-ready callback keeps the empty menu open
    Method("registertexturestrreadycb", {Fun(menu)});
    // Two updates, because the end of a menu needs two to show in the state: one that ends it and
    // one that leaves it.
    Overlay::Update(0.1f);
    Overlay::Update(0.1f);
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_MENU);
    Method("registertexturestrreadycb", {Num(0)});
    EXPECT_EQ(O()->mpTextureReadyCB, nullptr) << "anything but a function clears it";
    // With the callback gone and the stack empty, this update ends the menu and lifts the pause.
    // The next one brings the state back to normal.
    Overlay::Update(0.1f);
    EXPECT_FALSE(Overlay::IsPaused()) << "the empty stack ends the menu";
    Overlay::Update(0.1f);
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_NORMAL);
}

// The subtitles' place from a script: the font sizes it does not give are "normal".
TEST_F(OverlayMenuTest, SubtitlePlacementTakesNormalForTheFontSizesNotGiven) {
    // Scripts pass such names as their checksum in a userdata value, so the arguments are built in
    // that form.
    VM::VarType right{}, big{}, small{};
    right.Set(VM::TYPE_USERDATA, Crc32("align_right").Value());
    big.Set(VM::TYPE_USERDATA, Crc32("big").Value());
    small.Set(VM::TYPE_USERDATA, Crc32("small").Value());
    const u32 normal = Crc32("normal").Value();
    struct Case {
        std::vector<VM::VarType> sizes;
        u32 font, movieFont;
    };
    // With no size given both are "normal", with one only the first is set from it, and with two
    // each takes its own.
    const Case cases[] = {{{}, normal, normal}, {{big}, Crc32("big").Value(), normal},
                          {{big, small}, Crc32("big").Value(), Crc32("small").Value()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizes.size());
        // All four fields are set to values the call must overwrite, so a case cannot pass on what
        // the previous one left.
        O()->mnSubtitleFontSize = O()->mnSubtitleMovieFontSize = 0;
        O()->mnSubtitleAlign = 1;
        O()->mfSubtitleY = 0;
        // The length of a braced argument list is fixed when compiling, so each count of sizes
        // needs a call of its own.
        switch (c.sizes.size()) {
        case 0: Method("setsubtitlepositioning", {Num(0.1f), Num(0.5f), Num(0.8f), right}); break;
        case 1: Method("setsubtitlepositioning", {Num(0.1f), Num(0.5f), Num(0.8f), right, c.sizes[0]}); break;
        default:
            Method("setsubtitlepositioning", {Num(0.1f), Num(0.5f), Num(0.8f), right, c.sizes[0], c.sizes[1]});
            break;
        }
        EXPECT_EQ(O()->mnSubtitleAlign, 4);
        // The script gives the height as a fraction and the overlay keeps it scaled by ORTHO_H, so
        // 0.5 becomes half of that height.
        EXPECT_FLOAT_EQ(O()->mfSubtitleY, 0.5f * ORTHO_H);
        EXPECT_EQ(O()->mnSubtitleFontSize, c.font);
        EXPECT_EQ(O()->mnSubtitleMovieFontSize, c.movieFont);
    }
}

// "enable_atd" reaches every remote that is in use, whether or not a player has been given it yet
// (the title's menus run before the players are assigned); a record not in use is left alone. (The
// game lock's own: below.)
TEST_F(OverlayMenuTest, TheStickFlagsReachEveryChannelInUseWithOrWithoutAPlayer) {
    // The second pad is seen as connected only after a frame has run. It gets a channel record
    // that way, but no player.
    PadHost_SetConnected(1, true);
    Frame();
    ASSERT_TRUE(cm->GetInput(1)->connected);
    ASSERT_EQ(cm->GetPlayerInput(1), nullptr) << "channel 1 has no player";
    // Cleared by hand, so that the record is out of use whatever the frame above did with it.
    cm->GetInput(2)->connected = 0; // a record not in use
    // Both bits (8 and 16, together 24) are cleared on the four channels first, so any found later
    // were set by the method.
    for (int c = 0; c < 4; ++c)
        cm->GetInput(c)->flags &= ~24;
    VM::VarType on{}, off{};
    on.Set(VM::TYPE_BOOLEAN, 1);
    off.Set(VM::TYPE_BOOLEAN, 0);
    Method("enable_atd", {on});
    EXPECT_EQ(cm->GetInput(0)->flags & 24, 24);
    EXPECT_EQ(cm->GetInput(1)->flags & 24, 24) << "a remote in use without a player";
    EXPECT_EQ(cm->GetInput(2)->flags & 24, 0) << "a record not in use";
    Method("enable_atd", {off});
    EXPECT_EQ(cm->GetInput(1)->flags & 24, 0);
}

// A menu takes the presses only while it pauses the game: below one that leaves the game running
// (runuser with pause 0) the hero gets its buttons, pressed and held; below one that pauses, it does not.
TEST_F(OverlayMenuTest, AMenuTakesThePressesOnlyWhileItPausesTheGame) {
    Input* in = cm->GetPlayerInput(0);
    ASSERT_NE(in, nullptr);
    // One frame of the game in its order: the buttons are read into the input first, then the
    // overlay updates and decides whether the menu takes them.
    const auto step = [&](u32 buttons) {
        Input_Update(in, 1, 1.0f / 60, nullptr, nullptr, buttons, nullptr, 0, 0, 0, 0);
        Overlay::Update(1.0f / 60);
    };
    for (int pause : {0, 1}) {
        SCOPED_TRACE(pause ? "a menu that pauses the game" : "a menu that leaves it running");
        ASSERT_EQ(Overlay::RunUser(Fn("taken_menu"), pause, 0, 1, 0), 1);
        // An entry on the stack keeps the menu open through the updates below, since an empty
        // stack would end it.
        Method("pushfunction", {Fun(Fn("taken_page"))});
        // A frame without buttons lets the opening frame pass and makes the A that follows a new
        // press.
        step(0);
        ASSERT_EQ(Overlay::GetState(), Overlay::STATE_MENU);
        EXPECT_EQ(Overlay::IsPaused(), pause == 1);
        step(INPUT_BTN_A);
        EXPECT_TRUE(in->pressed & INPUT_BTN_A) << "the menu reads it either way";
        // The plain pressed field shows A in both rounds. The world's view of it must show A only
        // in the round with pause 0.
        EXPECT_EQ((Input_WorldPressed(in) & INPUT_BTN_A) != 0, pause == 0);
        // The same button in a second frame is held and no longer a new press, so the held query
        // is checked separately.
        step(INPUT_BTN_A);
        EXPECT_EQ((Input_WorldHeld(in) & INPUT_BTN_A) != 0, pause == 0) << "held on";
        Overlay::ExitRunUser(nullptr);
        // Ending the menu keeps its stack, so the page is cleared by hand or the next round would
        // start with it.
        Method("clearfunctions");
        // A has to be released for a frame before it can count as pressed again.
        step(0);
        step(INPUT_BTN_A);
        EXPECT_TRUE(Input_WorldPressed(in) & INPUT_BTN_A) << "the menu gone, a new press is the game's";
        step(0);
    }
}

// A menu opened earlier in the frame than the overlay's update (by an input callback's press) reads its
// player's presses from the next frame on: the buttons pressed with the one that opened it (1 and B that
// go back, A that takes a line) neither close it nor act in it. A user screen that waits is the same.
TEST_F(OverlayMenuTest, AMenuOpenedEarlierInTheFrameReadsNoneOfThatFramesPresses) {
    Input* in = cm->GetPlayerInput(0);
    ASSERT_NE(in, nullptr);
    // Feeds buttons without updating the overlay, as the menu has to open between the two within
    // the same frame.
    const auto read = [&](u32 buttons) {
        Input_Update(in, 1, 1.0f / 60, nullptr, nullptr, buttons, nullptr, 0, 0, 0, 0);
    };
    // This function answers true, which makes the overlay keep its screen up and wait. It does not
    // record its calls, so in that round only the pause tells whether the screen is still open.
    DScriptMgr::AddFunction(
        "waiting_screen", -1, [](int, int result) { VM::ReturnBool(result, 1); }, nullptr);
    // The four are pressed in the same frame, so a menu that read them would get both going back
    // and taking a line at once.
    constexpr u32 kTogether = INPUT_BTN_PLUS | INPUT_BTN_ONE | INPUT_BTN_B | INPUT_BTN_A;
    for (const bool screen : {false, true}) {
        SCOPED_TRACE(screen ? "a user screen that waits" : "a menu");
        // The release makes sure that the buttons in the next line are new presses in either
        // round.
        read(0);
        read(kTogether);
        if (screen) {
            // The screen is started by the checksum of its name, while the menu below is started
            // by its function object.
            ASSERT_EQ(Overlay::RunUser(Crc32("waiting_screen").Value(), 1, 1, 1, 0), 1);
            ASSERT_EQ(O()->mbUserKeep, 1);
        } else {
            ASSERT_EQ(Overlay::RunUser(Fn("opened_menu"), 1, 1, 1, 0), 1);
            Method("pushfunction", {Fun(Fn("menu_page"))});
        }
        // Opening the menu called its function once. That call is dropped, so an empty log means
        // the update ran nothing.
        sCalls.clear();
        Overlay::Update(1.0f / 60);
        EXPECT_TRUE(sCalls.empty()) << "the menu read the presses it opened with";
        EXPECT_TRUE(Overlay::IsPaused()) << "it stays open";
        // The buttons stay down, so this frame holds no new press: the menu's page runs, and the
        // screen has nothing to go on with.
        read(kTogether); // held on
        Overlay::Update(1.0f / 60);
        EXPECT_EQ(sCalls.size(), screen ? 0u : 1u) << "from the next frame on it runs";
        EXPECT_TRUE(Overlay::IsPaused());
        // Only after a release does 1 count as a new press, and that is what the waiting screen
        // goes on with.
        read(0);
        read(INPUT_BTN_ONE);
        Overlay::Update(1.0f / 60);
        if (screen) {
            EXPECT_FALSE(Overlay::IsPaused()) << "1 pressed anew goes on";
        }
        // Brings either round back to an empty stack and the normal state, which the next round
        // needs to open its own.
        Method("clearfunctions");
        Overlay::ExitRunUser(nullptr);
        Overlay::Update(1.0f / 60);
        ASSERT_EQ(Overlay::GetState(), Overlay::STATE_NORMAL);
    }
}

// Functions can be pushed with no menu open, so the limit is tested on the stack alone. The push
// beyond kMenuStack must report one error and write nothing past the last slot.
TEST_F(OverlayMenuTest, ANinthFunctionIsRefusedAndTheStackKeepsItsCount) {
    VM::VMObject* menu = Fn("menu_fn");
    const unsigned errors = VM::ErrorCount();
    for (int i = 0; i < Overlay::kMenuStack + 1; ++i)
        Method("pushfunction", {Fun(menu)});
    EXPECT_EQ(O()->mnMenuStack, Overlay::kMenuStack);
    EXPECT_EQ(VM::ErrorCount(), errors + 1);
    Method("clearfunctions");
    EXPECT_EQ(O()->mnMenuStack, 0);
}

// The function at the top of the stack changes the stack, the menu or the overlay itself while the
// overlay is still in the middle of calling it. Each kind must leave the overlay in a usable
// state, or gone.
TEST_F(OverlayMenuTest, MenuFunctionsThatPopClearOrTakeTheOverlayDownWhileTheyRun) {
    enum What { kPop, kClear, kPushMore, kExit, kDestroy };
    for (What what : {kPop, kClear, kPushMore, kExit, kDestroy}) {
        SCOPED_TRACE(int(what));
        // The overlay is missing only after a round that destroyed it, so the kinds may stand in
        // any order in the list.
        if (!Overlay::mpOverlay) Overlay::Create(nullptr);
        VM::VMObject* menu = Fn("menu_fn");
        VM::VMObject* other = Fn("other_fn");
        // Opening the menu already calls other_fn, so the body is set only after this. Otherwise
        // it would be used up here and not inside the menu's update.
        Overlay::RunUser(other, 1, 0, 1, 0);
        Method("pushfunction", {Fun(other)});
        // menu_fn is pushed last and so lies on top: it is the one the update calls, with other_fn
        // beneath it.
        Method("pushfunction", {Fun(menu)});
        sBody = [&] {
            switch (what) {
            // Two pops take away the running function and the one below, which leaves the stack
            // empty.
            case kPop: Method("popfunction"); Method("popfunction"); break;
            case kClear: Method("clearfunctions"); break;
            // The body runs once, so the stack grows by one entry and not by one in each update.
            case kPushMore: Method("pushfunction", {Fun(other)}); break;
            case kExit: Method("exitrunuser", {Fun(other)}); break;
            case kDestroy: Overlay::Destroy(); break;
            }
            // the function objects may be collected now: only the held ones survive
            VM::CollectGarbage();
        };
        Frame(); // the menu's first frame after the one it opened in
        // The update calls menu_fn, and the body does its work inside that call.
        Overlay::Update(0.1f);
        if (what == kDestroy) {
            EXPECT_EQ(Overlay::mpOverlay, nullptr);
            // There is no overlay left to ask for a state or to tidy up.
            continue;
        }
        // One update ends a menu whose stack ran empty and the next leaves its state. Only the
        // round that pushed more still has a menu after both.
        Overlay::Update(0.1f);
        Overlay::Update(0.1f);
        EXPECT_EQ(Overlay::GetState(), what == kPushMore ? Overlay::STATE_MENU : Overlay::STATE_NORMAL);
        Method("clearfunctions");
        Overlay::ExitRunUser(nullptr);
        Overlay::Update(0.1f);
    }
}

// Scripts reach each function in two ways, as a member of the overlay's table and as a global with
// the "overlay_" prefix, and both must lead to the same function object.
TEST_F(OverlayMenuTest, TheClassTableHoldsItsHundredFunctionsInOrderUnderBothNames) {
    const auto& rows = OverlayScript_Rows();
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_FALSE(Mem_InArenas(rows.data())) << "kept to the exit: in none of the heaps the game deletes";
    EXPECT_STREQ(rows.front().name, "entergamelock");
    // Row 49 is the fiftieth; together with the first and last rows it catches an entry moved or
    // left out in the middle.
    EXPECT_STREQ(rows[49].name, "pushfunction");
    EXPECT_STREQ(rows.back().name, "setpipsize");
    const VM::VarType* self = VM::GetVar(Crc32("overlay"));
    ASSERT_TRUE(self);
    for (const OverlayScriptRow& r : rows) {
        const VM::VarType* shortFn = VM::GetTableVar(self->Object(), Crc32(r.name));
        const VM::VarType* longFn = VM::GetVar(Crc32((std::string("overlay_") + r.name).c_str()));
        ASSERT_TRUE(shortFn && longFn && VM::IsFunction(shortFn)) << r.name;
        EXPECT_EQ(shortFn->Object(), longFn->Object()) << r.name;
    }
}

TEST_F(OverlayMenuTest, SmallFunctionsLanguageUserBitsAndThePictureInPicture) {
    // The number read back is one higher than the one set, so 2 comes back as 3.
    Method("setlanguage", {Num(2)});
    VM::VarType v = Method("getlanguage");
    ASSERT_EQ(v.type, VM::TYPE_NUMBER);
    EXPECT_EQ(v.Number(), 3.0f);
    Method("setlanguage", {Num(0)});

    // Bit 3 is the value 1 shifted left by 3, which is 8.
    Method("enableuserbit", {Num(3)});
    EXPECT_EQ(O()->mnUserBits, 8u);
    // A bit out of range changes nothing, and the query below answers false for it.
    Method("enableuserbit", {Num(40)});
    EXPECT_EQ(O()->mnUserBits, 8u) << "no bit 40";
    EXPECT_EQ(Method("isuserbitset", {Num(40)}).value, 0u);
    EXPECT_EQ(Method("isuserbitset", {Num(3)}).value, 1u);
    // The optional second argument of 0 clears the bit; without it the bit is set.
    Method("enableuserbit", {Num(3), Num(0)});
    EXPECT_EQ(O()->mnUserBits, 0u);

    CameraManager::Init(0, 0, 640, 480);
    // The fractions are taken of the 640 by 480 screen: x is 0.8 * 640 = 512 and the height is 0.3
    // * 480 = 144. The width would be 192, but 512 + 192 = 704 passes 640, so 128 remains.
    Method("setpipsize", {Num(0.8f), Num(0), Num(0.3f), Num(0.3f)});
    const Viewport* pip = CameraManager::GetInsetViewport();
    ASSERT_TRUE(pip);
    EXPECT_EQ(pip->rect[0], 512);
    EXPECT_EQ(pip->rect[2], 128) << "cut where it passes the screen's right edge";
    EXPECT_EQ(pip->rect[3], 144);
    // sizes that are no fractions of the screen are reported and leave the inset where it is
    const float bad[][4] = {{0.1f, 0, -0.2f, 0.2f}, {1e20f, 0, 0.2f, 0.2f}, {0.1f, 0, 0.2f, 1.5f}, {0.1f, -0.01f, 0.2f, 0.2f}};
    // The rows hold a negative width, an x far too large for an integer, a height above the whole
    // screen and a negative y. Each must give exactly one error and keep the earlier rectangle.
    for (const auto& b : bad) {
        const unsigned before = VM::ErrorCount();
        Method("setpipsize", {Num(b[0]), Num(b[1]), Num(b[2]), Num(b[3])});
        EXPECT_EQ(VM::ErrorCount(), before + 1);
        EXPECT_EQ(pip->rect[0], 512);
        EXPECT_EQ(pip->rect[1], 0);
        EXPECT_EQ(pip->rect[2], 128);
        EXPECT_EQ(pip->rect[3], 144);
    }
    // the view's switch: the border goes round the rectangle while it is on
    VM::VarType on{}, off{};
    on.Set(VM::TYPE_BOOLEAN, 1);
    off.Set(VM::TYPE_BOOLEAN, 0);
    // Setting the inset's size does not switch it on.
    EXPECT_FALSE(CameraManager::IsPipActive());
    Method("enablepip", {on});
    EXPECT_TRUE(CameraManager::IsPipActive());
    Method("enablepip", {off});
    EXPECT_FALSE(CameraManager::IsPipActive());

    const unsigned errors = VM::ErrorCount();
    Method("setfarview", {Num(812.7f)});
    EXPECT_EQ(CameraManager::GetFarView(), 812);
    // Rounding down would give -4, so this tells truncation from floor.
    Method("setfarview", {Num(-3.9f)});
    EXPECT_EQ(CameraManager::GetFarView(), -3) << "truncated toward zero";
    // Converting a NaN to an integer is undefined in C++, so it has to be caught before the
    // conversion. It is the only one of the three calls that reports an error.
    Method("setfarview", {Num(std::nanf(""))});
    EXPECT_EQ(CameraManager::GetFarView(), -3) << "a value that is no number is refused";
    EXPECT_EQ(VM::ErrorCount(), errors + 1);
}

// While a script's condition is set, the updates do not call the menu's top, yet the menu stays
// open and goes on by itself afterwards.
TEST_F(OverlayMenuTest, AScriptsSystemConditionHoldsTheMenuOneFrameBeyondItsEnd) {
    // The descriptors are loaded first and two updates follow, after which the overlay must have
    // reached its normal state.
    LoadDescriptors(SampleDescriptors(true));
    Overlay::Update(0);
    Overlay::Update(0);
    ASSERT_EQ(Overlay::GetState(), Overlay::STATE_NORMAL);
    Method("runuser", {Fun(Fn("open_fn"))});
    Method("pushfunction", {Fun(Fn("menu_fn"))});
    Frame(); // the menu's first frame after the one it opened in
    // Runs one update and returns how many script functions it called, so 1 means the menu ran and
    // 0 that it was frozen.
    auto menuRuns = [] {
        const size_t before = sCalls.size();
        Overlay::Update(0.1f);
        return sCalls.size() - before;
    };
    ASSERT_EQ(menuRuns(), 1u);
    VM::VarType on{}, off{};
    on.Set(VM::TYPE_BOOLEAN, 1);
    off.Set(VM::TYPE_BOOLEAN, 0);
    Method("setsystemcondition", {on});
    EXPECT_EQ(menuRuns(), 0u);
    EXPECT_EQ(menuRuns(), 0u);
    // Switching the condition off does not free the menu in the same frame: the next update is
    // still frozen and the one after it runs the menu.
    Method("setsystemcondition", {off});
    EXPECT_EQ(menuRuns(), 0u) << "one frozen frame after the last condition";
    EXPECT_EQ(menuRuns(), 1u);
    EXPECT_EQ(O()->mnSystemCondition, 0);
}

int gDeferred[3];
template <int I> void DeferredFn(int, int result) {
    ++gDeferred[I];
    VM::ReturnNil(result);
}

// Registrations made while there is no overlay wait in a list of kMax places. Each update takes
// one from its end, so first, second, third and fourth arrive as fourth, third, second, first.
TEST_F(OverlayMenuTest, DeferredRegistrationsArriveOneAFrameTheLastFirst) {
    // (a registration the process makes once, deferred because it came before any overlay, arrives first)
    for (int frames = 0; frames < DeferredOverlayRegisterDFun::kMax && DeferredOverlayRegisterDFun::Count() > 0; ++frames)
        Overlay::Update(0);
    // Without an overlay the calls below cannot register at once and have to wait in the list.
    Overlay::Destroy();
    DeferredOverlayRegisterDFun::RegisterDFun("first", "overlay_first", 1, DeferredFn<0>, nullptr);
    DeferredOverlayRegisterDFun::RegisterDFun("second", "overlay_second", 1, DeferredFn<1>, nullptr);
    DeferredOverlayRegisterDFun::RegisterDFun("third", "overlay_third", 1, DeferredFn<2>, nullptr);
    // Both use the same script name, but the list is full after the fourth, so only one of them is
    // ever registered.
    for (const char* extra : {"fourth", "fifth"})
        DeferredOverlayRegisterDFun::RegisterDFun(extra, "overlay_extra", 1, DeferredFn<0>, nullptr);
    EXPECT_EQ(DeferredOverlayRegisterDFun::Count(), DeferredOverlayRegisterDFun::kMax) << "a fifth is refused";
    Overlay::Create(nullptr);
    auto has = [](const char* name) { return VM::GetVar(Crc32(name)) != nullptr; };
    // the fourth was made last: it comes first
    Overlay::Update(0);
    EXPECT_TRUE(has("overlay_extra"));
    EXPECT_FALSE(has("overlay_third"));
    Overlay::Update(0);
    EXPECT_TRUE(has("overlay_third"));
    EXPECT_FALSE(has("overlay_second"));
    // Two updates for the two that are left: the second, then the first.
    Overlay::Update(0);
    Overlay::Update(0);
    EXPECT_TRUE(has("overlay_first"));
    EXPECT_EQ(DeferredOverlayRegisterDFun::Count(), 0);
    // with the overlay there, a registration is made at once
    DeferredOverlayRegisterDFun::RegisterDFun("now", "overlay_now", 1, DeferredFn<0>, nullptr);
    EXPECT_TRUE(has("overlay_now"));
}
} // namespace

namespace {
// The game lock over a streamed city: it waits for the pause, lends the city memory and takes it back.
class GameLockCityTest : public CityTest {
  protected:
    // The counters are static and outlive a test, so they are zeroed before the city is set up.
    void SetUp() override {
        sAnswer = sEnter = sMenu = sExit = 0;
        CityTest::SetUp();
    }
    // What the game answers when the overlay asks whether it has paused: 0 for not yet, 1 for yes.
    // The test changes it while the lock is waiting.
    static inline int sAnswer = 0;
    static int Query() { return sAnswer; }
    static inline int sEnter = 0, sMenu = 0, sExit = 0;
    static void Enter(int, int r) { ++sEnter, VM::ReturnNil(r); }
    static void Menu(int, int r) { ++sMenu, VM::ReturnNil(r); }
    static void Exit(int, int r) { ++sExit, VM::ReturnNil(r); }
    static VM::VMObject* Fn(const char* name, VM::NativeFn fn) {
        DScriptMgr::AddFunction(name, -1, fn, nullptr);
        return VM::GetVar(Crc32(name))->Object();
    }
    // Puts the overlay first, then all functions, then all numbers, so it fits only methods whose
    // arguments come in that order. The result is dropped, and the name must be registered, as the
    // lookup is not checked.
    static void Call(const char* name, std::initializer_list<VM::VMObject*> fns, std::initializer_list<float> nums) {
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, VM::GetVar(Crc32("overlay"))->Object());
        int n = 1;
        for (VM::VMObject* f : fns)
            VM::SetFunction(VM::GetStack(safe + n++), f);
        for (float v : nums)
            VM::SetNumber(safe + n++, v);
        VM::Call(VM::GetVar(Crc32((std::string("overlay_") + name).c_str()))->Object(), safe, n, -1);
    }
};

// One lock from its request to its end. It stays at step 0 until the game says it has paused, then
// runs the enter function and the menu with the city's memory lent out, and finally the exit
// function.
TEST_F(GameLockCityTest, ItWaitsForThePauseLendsTheCityMemoryRunsTheScriptsAndGivesItBack) {
    Build();
    Start(0, 0);
    DescMgr::Create(0x40000);
    // The descriptor types are registered before the XML that uses them is added, and Fixup
    // follows once everything is in.
    OverlayDesc_Register();
    EffectDesc_Register();
    DescXmlWriter w;
    w.Begin("overlay", "overlay");
    w.End();
    w.Begin("effect", "bloom");
    w.Row("type", {{"type", "bloom"}});
    w.End();
    const std::string xml = w.Finish();
    ASSERT_GT(DescMgr::AddXML(xml.c_str(), int(xml.size()), 1), 0);
    DescMgr::Fixup();
    PadHost_Reset();
    ControllerMgr::CreateInstance();
    ControllerMgr* cm = ControllerMgr::mpInstance;
    cm->CreateInternal(reinterpret_cast<void*>(1), nullptr);
    PlayerInputMgr::Create();
    PadHost_SetConnected(0, true);
    PlayerInputMgr::Update(kDt);
    PadHost_Poll();
    // Query is the function the overlay asks for the pause, so sAnswer controls how far the lock
    // can get.
    Overlay::Create(Query);
    Overlay::Update(0);
    Overlay::Update(0);
    ASSERT_EQ(Overlay::GetState(), Overlay::STATE_NORMAL);

    sAnswer = 0;
    Call("entergamelock", {Fn("enter_fn", Enter), Fn("exit_fn", Exit)}, {65536, 0, 0});
    // The city's frame runs before the overlay's, so the lock sees streaming work of the same
    // frame.
    auto frame = [&] {
        env->Frame(kDt);
        Overlay::Update(kDt);
    };
    for (int i = 0; i < 3; ++i) // the first takes the state and asks at once
        frame();
    EXPECT_EQ(Overlay::mpOverlay->mnLockRetries, 3) << "the game has not paused";
    EXPECT_EQ(Overlay::mpOverlay->mnLockStep, 0);
    // the stick flags, on every remote in use, a player given it or not
    PadHost_SetConnected(1, true);
    PlayerInputMgr::Update(kDt);
    PadHost_Poll();
    // One more frame is one more question to the game, which takes the retries from 3 to 4.
    frame();
    ASSERT_TRUE(cm->GetInput(1)->connected);
    ASSERT_EQ(cm->maChannelPlayer[1], 0) << "channel 1 has no player";
    EXPECT_EQ(cm->GetInput(1)->flags & 24, 24);
    EXPECT_EQ(Overlay::mpOverlay->mnLockRetries, 4);
    sAnswer = 1;
    // The function is pushed before the lock gets to its menu, so that the menu finds something to
    // run and does not end at once.
    Call("pushfunction", {Fn("menu_fn", Menu)}, {});
    // How many frames the city needs is not fixed, so the loop waits for the second menu call and
    // gives up after 60 frames.
    for (int i = 0; i < 60 && sMenu < 2; ++i)
        frame();
    EXPECT_EQ(sEnter, 1) << "the enter function runs once, in the first frame of step 4";
    EXPECT_EQ(sMenu, 2) << "then the menu's top";
    EXPECT_NE(Overlay::mpOverlay->mpLockHeap, nullptr) << "the city memory lent as a heap";
    EXPECT_TRUE(Overlay::IsPaused());
    ASSERT_NE(MeshComponent::mpIsGameLock, nullptr) << "the meshes ask the overlay";
    EXPECT_EQ(MeshComponent::mpIsGameLock(), 1) << "meshes are drawn without their lights while the game is locked";
    // The empty stack is what lets the lock move on to its end.
    Call("popfunction", {}, {});
    HostCallLog_Enable(true);
    // Takes out what is already in the log, so the resume found later can only come from the
    // lock's end.
    HostCallLog_Take();
    int frames = 0;
    // Bounded, so that a lock that never ends fails the checks below and does not hang the test.
    for (; frames < 600 && Overlay::GetState() == Overlay::STATE_GAME_LOCK; ++frames)
        frame();
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_NORMAL);
    EXPECT_GE(frames, 30) << "the icon timer passes 1 second first";
    EXPECT_EQ(MeshComponent::mpIsGameLock(), 0) << "and with their lights again once it ends";
    EXPECT_EQ(sExit, 1);
    bool resumed = false;
    for (const std::string& c : HostCallLog_Take())
        resumed = resumed || c == "SoundMgr::ResumeAllSounds()";
    HostCallLog_Enable(false);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(StreamMgr_IsExtendedMemory(), 1);
    // The extended memory is still on after the lock. It is switched off here so that it does not
    // reach past this test.
    StreamMgr_SetExtendedMemory(0);

    // The base fixture knows only the city, so what this test created is taken down here, with the
    // overlay before the controllers and descriptors it uses.
    Overlay::Destroy();
    PlayerInputMgr::Destroy();
    cm->DestroyInternal();
    ControllerMgr::DestroyInstance();
    PadHost_Reset();
    DescMgr::Destroy();
}
} // namespace
