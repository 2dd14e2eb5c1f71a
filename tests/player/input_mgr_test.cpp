// The script input manager: channel tables, the mirror flags, script input callbacks (limits,
// arguments, removal while running, owners unloaded), checked channel and player numbers, analog
// maps and the speaker's sounds.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/player/input_mgr_fixture.h"
#include "ui/overlay.h"
#include "platform/hbm_mgr.h"

namespace {
using Cinder::Crc32;

// The lambda captures nothing, so the set travels through TableCall's user pointer. Returning the
// full key set lets a test compare for equality, which fails on an extra entry as well as on a
// missing one.
std::set<u32> TableKeys(VM::VMObject* t) {
    std::set<u32> keys;
    VM::TableCall(
        t, [](int key, VM::VarType*, void* user) { static_cast<std::set<u32>*>(user)->insert(u32(key)); },
        &keys);
    return keys;
}
// A missing entry and one of another type read as false too, so a false result alone doesn't show
// that the entry exists. Where that matters, the key is looked up through TableKeys.
bool BoolAt(VM::VMObject* t, const char* name) {
    VM::VarType* v = VM::GetTableVar(t, Crc32(name));
    return v && v->type == VM::TYPE_BOOLEAN && v->value != 0;
}

using InputMgrTest = InputChainTest;

TEST_F(InputMgrTest, ChannelTableHoldsWhatTheFlagsAsk) {
    VM::VMObject* t = InputMgr::mpInstance->maTables[0];
    ASSERT_EQ(InputMgr::GetScriptInput(cm->GetInput(0)), t);
    EXPECT_EQ(InputMgr::GetScriptInput(cm->GetSpareInput()), nullptr);

    // HOME is the one button down while the default table is compared, so the btn_pressed check
    // below sees a real press that must not count.
    PadHost_Channel(0).hold = KPAD_BUTTON_HOME;
    Frame();
    std::set<u32> expected;
    for (const char* name :
         {"dir_up",      "dir_right",     "dir_down",      "dir_left",      "btn_enter", "btn_cancel",
          "btn_pressed", "wiimote_acc_x", "wiimote_acc_y", "wiimote_acc_z", "horizon",   "wiimotedist",
          "btn_a",       "btn_b",         "btn_c",         "btn_z",         "btn_plus",  "btn_minus",
          "btn_one",     "btn_two",       "shaking_1",     "shaking_2"})
        expected.insert(Crc32(name));
    // These entries are compared by hash alone. With the named ones above they make up the whole
    // expected set, so a newly added table entry has to be listed here as well.
    for (u32 key : {0x5D5456D9u, 0x2A53664Fu, 0xB35A37F5u, 0x638126B0u, 0x14861626u, 0x8D8F479Cu, 0x90385164u,
                    0xE73F61F2u, 0x10EFCD6Au, 0xEFD73030u, 0xAC5FCC35u, 0x7A109BCEu, 0x95D2F0F0u, 0x831E7628u,
                    0x555121D3u, 0xBA934AEDu, 0x693AED42u, 0xF033BCF8u})
        expected.insert(key);
    EXPECT_EQ(TableKeys(t), expected);
    EXPECT_FALSE(BoolAt(t, "btn_pressed")) << "HOME alone is no press for scripts";

    Method("scriptusecurrentbuttons", {Bool(true)});
    Method("scriptuserepeatbuttons", {Bool(true)});
    // A frame with nothing held comes first, so that HOME and A both go down anew in the next one.
    PadHost_Channel(0).hold = 0;
    Frame();
    PadHost_Channel(0).hold = KPAD_BUTTON_HOME | KPAD_BUTTON_A;
    Frame();
    for (const char* name : {"btn_pressed", "btn_pressed_cur", "btn_pressed_rep", "btn_enter",
                             "btn_enter_cur", "btn_a", "btn_a_cur", "btn_a_rep"})
        EXPECT_TRUE(BoolAt(t, name)) << name;
    EXPECT_FALSE(BoolAt(t, "btn_b_cur"));
    // A is let go while HOME stays down. No button is newly pressed in this frame, so
    // btn_pressed_cur must drop although a button is still held.
    PadHost_Channel(0).hold = KPAD_BUTTON_HOME;
    Frame();
    EXPECT_FALSE(BoolAt(t, "btn_pressed"));
    EXPECT_FALSE(BoolAt(t, "btn_pressed_cur")) << "nothing new went down";
    // Letting HOME go for a frame makes the next hold a new press. That is the difference from the
    // step above, where HOME was merely still down and btn_pressed_cur read false.
    PadHost_Channel(0).hold = 0;
    Frame();
    PadHost_Channel(0).hold = KPAD_BUTTON_HOME;
    Frame();
    EXPECT_FALSE(BoolAt(t, "btn_pressed"));
    EXPECT_TRUE(BoolAt(t, "btn_pressed_cur")) << "the held and repeat entries count HOME";
    EXPECT_TRUE(BoolAt(t, "btn_pressed_rep"));
    EXPECT_EQ(TableKeys(t).count(Crc32("shaking_2_cur")), 1u);
}

// Callbacks receive the channel's table, the channel index and the frame time in r0 to r2. A call
// names the function register, the first argument register, the argument count and the result
// slot. toggle and cbClear put inputmgr first because setinputcb is called as a method. cbA leaves
// the first argument of toggle as whatever r4 holds, since toggle reads only r1. toggle passes
// channel number 1, which is index 0 in the manager.
constexpr const char* kCallbacks = R"(
.function toggle 2          ; setinputcb(1, f) of the channel index 0
    getg r2, inputmgr
    getf r3, r2, setinputcb
    move r4, r2
    num r5, 1
    move r6, r1
    call r3, 4, 3, -1
    ret
.end
.function cbA 3
    setg a_table, r0
    setg a_channel, r1
    setg a_dt, r2
    getg r3, a_calls
    num r4, 1
    add r3, r3, r4
    setg a_calls, r3
    getg r3, toggle
    getg r5, cbA
    call r3, 4, 2, -1       ; itself
    getg r3, toggle
    getg r5, cbB
    call r3, 4, 2, -1       ; and the next one
    ret
.end
.function cbB 3
    getg r3, b_calls
    num r4, 1
    add r3, r3, r4
    setg b_calls, r3
    ret
.end
.function cbC 3
    getg r3, c_calls
    num r4, 1
    add r3, r3, r4
    setg c_calls, r3
    ret
.end
.function cbClear 3
    getg r3, inputmgr
    getf r4, r3, setinputcb
    move r5, r3
    num r6, 1
    nil r7
    call r4, 5, 3, -1
    ret
.end
)";

// The callbacks count their calls in these globals.
void ZeroCounts() {
    // The callbacks add 1 to the old value, so the globals have to be numbers before the first
    // frame runs them.
    for (const char* name : {"a_calls", "b_calls", "c_calls"}) {
        VM::VarType zero{};
        zero.SetNumber(0);
        VM::SetVar(Crc32(name), &zero);
    }
}

// Gives 0 for a global that is missing or no number, so a count of 0 doesn't prove that ZeroCounts
// ran.
int Calls(const char* name) {
    VM::VarType* v = VM::GetVar(Crc32(name));
    return v && v->type == VM::TYPE_NUMBER ? int(v->Number()) : 0;
}

// Scripts number channels from 1, so channel 1 here is maCallbacks[0]. The steps build on each
// other: the slots go from empty to a, b, c, then to a, gap, c, and at last to empty again.
TEST_F(InputMgrTest, SetInputCbTogglesAndReportsAFullChannel) {
    Load(kCallbacks);
    const VM::VarType a = Global("cbA"), b = Global("cbB"), c = Global("cbC"), clear = Global("cbClear");
    InputMgr* m = InputMgr::mpInstance;
    Method("setinputcb", {Num(1), b});
    Method("setinputcb", {Num(1), b});
    EXPECT_EQ(m->maCallbacks[0][0], nullptr) << "the same function twice removes it";
    for (const VM::VarType& f : {a, b, c})
        Method("setinputcb", {Num(1), f});
    // All three slots are taken by now. The count is read just before the fourth function is
    // offered, so exactly one new error must come from that call, and c must still sit in the last
    // slot.
    const unsigned errors = NewErrors();
    Method("setinputcb", {Num(1), clear});
    EXPECT_EQ(NewErrors(), errors + 1);
    EXPECT_STREQ(VM::LastError(), "inputmgr:setinputcb - inputcb is full (max = 3).\n");
    EXPECT_EQ(m->maCallbacks[0][2], c.Object());
    // With false as third argument the call can only remove. Taking b out leaves a gap in slot 1,
    // and the functions around it are not moved.
    Method("setinputcb", {Num(1), b, Bool(false)});
    EXPECT_EQ(m->maCallbacks[0][1], nullptr);
    // clear isn't registered and slot 1 is free, so a plain toggle would have room to add it here.
    // The false argument has to prevent that.
    Method("setinputcb", {Num(1), clear, Bool(false)});
    EXPECT_EQ(m->maCallbacks[0][1], nullptr) << "removing only";
    Method("setinputcb", {Num(1), Num(3)});
    EXPECT_EQ(m->maCallbacks[0][0], a.Object()) << "a value that is no function changes nothing";
    // Unlike the number above, nil is a valid request: it empties every slot of the channel.
    Method("setinputcb", {Num(1), Nil()});
    for (VM::VMObject* slot : m->maCallbacks[0])
        EXPECT_EQ(slot, nullptr);
}

// cbA sits in slot 0 and, while the slots are being run, toggles itself off and then cbB in slot
// 1. The run has to carry on past both emptied slots to cbC in slot 2, which gives the counts 1, 0
// and 1 after one frame.
TEST_F(InputMgrTest, CallbacksSurviveRemovingThemselvesTheNextAndTheirFile) {
    Load(kCallbacks, "callbacks.ds");
    ZeroCounts();
    for (const char* f : {"cbA", "cbB", "cbC"})
        Method("setinputcb", {Num(1), Global(f)});
    Frame();
    EXPECT_EQ(Calls("a_calls"), 1);
    EXPECT_EQ(Calls("b_calls"), 0) << "removed by the callback before it";
    EXPECT_EQ(Calls("c_calls"), 1);
    EXPECT_EQ(Global("a_table").Object(), InputMgr::mpInstance->maTables[0]);
    EXPECT_FLOAT_EQ(Global("a_channel").Number(), 0.0f) << "the channel index from 0";
    EXPECT_FLOAT_EQ(Global("a_dt").Number(), kDt);
    // the file that made the last one goes, and a collection runs: the stored function stays
    DScriptMgr::UnloadScript("callbacks.ds", 1);
    // Unloading takes away the global cbC, as the next check shows, so the manager's slot has to
    // keep the function alive through this collection. Otherwise the following frames would call a
    // freed object.
    VM::CollectGarbage();
    EXPECT_TRUE(VM::IsNil(VM::GetVar(Crc32("cbC"))));
    // cbC ran once before the unload and runs in each of these two frames, making 3. cbA removed
    // itself in the first frame and stays at 1.
    Frame();
    Frame();
    EXPECT_EQ(Calls("a_calls"), 1);
    EXPECT_EQ(Calls("c_calls"), 3);
}

// cbClear runs from slot 0 and passes nil, which empties slot 1 before its turn. The run must
// therefore look at each slot when it gets there; working from a copy taken at the start would
// still call cbC.
TEST_F(InputMgrTest, CallbackClearingTheChannelStopsTheRest) {
    Load(kCallbacks);
    ZeroCounts();
    Method("setinputcb", {Num(1), Global("cbClear")});
    Method("setinputcb", {Num(1), Global("cbC")});
    Frame();
    EXPECT_EQ(Calls("c_calls"), 0);
    for (VM::VMObject* slot : InputMgr::mpInstance->maCallbacks[0])
        EXPECT_EQ(slot, nullptr);
}

// Two layers are told apart: the controller's record keeps following the pad, while the player
// input built on it reads nothing held and the script callbacks don't run.
TEST_F(InputMgrTest, SystemConditionAndHomeMenuHoldThePlayerInputsBack) {
    Load(kCallbacks);
    ZeroCounts();
    Method("setinputcb", {Num(1), Global("cbC")});
    Input* in = cm->GetInput(0);
    const PlayerInput* pi = PlayerInputMgr::GetPlayerInput(in);
    ASSERT_NE(pi, nullptr);
    // An overlay that already exists is used and left alone; only one created here is destroyed at
    // the end.
    const bool ownOverlay = !Overlay::mpOverlay;
    if (ownOverlay) Overlay::Create(nullptr); // it counts the system conditions
    // Pass 0 holds input back by the system condition and pass 1 by the home menu. Both are
    // switched off before the second half of each pass, so each cause is tested by itself.
    for (int pause = 0; pause < 2; ++pause) {
        if (pause == 0) Overlay::SetSystemCondition(1);
        if (pause == 1) HBMmgr::SetShowingForTest(true);
        // Read anew in each pass, because the frames between also run the callback: pass 0 starts
        // at 0, and its two unpaused frames leave 2 for pass 1.
        const int before = Calls("c_calls");
        PadHost_Channel(0).hold = KPAD_BUTTON_A;
        Frame();
        EXPECT_EQ(in->held, u32(INPUT_BTN_A)) << "the record still reads";
        EXPECT_EQ(pi->mvHeld, 0u);
        EXPECT_EQ(Calls("c_calls"), before);
        Overlay::SetSystemCondition(0);
        HBMmgr::SetShowingForTest(false);
        // A has been down since the paused frame, so it shows up as held as soon as the pause
        // ends, without being pressed again.
        Frame();
        EXPECT_EQ(pi->mvHeld, u32(INPUT_BTN_A));
        EXPECT_EQ(Calls("c_calls"), before + 1);
        PadHost_Channel(0).hold = 0;
        Frame();
    }
    if (ownOverlay) Overlay::Destroy();
}

// Numbers out of range are reported and change nothing.
TEST_F(InputMgrTest, ChannelAndPlayerNumbersAreChecked) {
    Load(kCallbacks);
    struct Case {
        const char* fn;
        std::vector<VM::VarType> args;
    };
    // Valid numbers are the whole numbers 1 to 4. The list has the neighbours 0 and 5, a fraction,
    // a negative number, a string that looks like a valid number, and a boolean.
    const VM::VarType bad[] = {Num(0), Num(5), Num(1.5f), Num(-1), Str("1"), Bool(true)};
    for (const VM::VarType& n : bad) {
        // Each row puts the bad value in one place and keeps the other arguments usable, so the
        // one error must be about that value. assignplayertochannel has two rows because its
        // player and its channel are both checked.
        const Case cases[] = {
            {"setinputcb", {n, Global("cbC")}},
            {"assignplayertochannel", {n, Num(2)}},
            {"assignplayertochannel", {Num(2), n}},
            {"unassignplayer", {n}},
            {"getplayerchannel", {n}},
            {"rumble", {n, Num(1), Num(1)}},
            {"ischannelconnected", {n}},
            {"setnunchukenable", {n, Bool(false)}},
            {"getswingdir", {n}},
            {"isstartswinging", {n}},
            {"setwiiremotelefthand", {n, Bool(true)}},
            {"mapcontrol", {Str("car"), n}},
        };
        for (const Case& c : cases) {
            const unsigned errors = NewErrors();
            VM::VarType out;
            // Method takes an initializer list, which can't be made from a vector at run time, so
            // each argument count needs its own call.
            switch (c.args.size()) {
            case 1:
                out = Method(c.fn, {c.args[0]});
                break;
            case 2:
                out = Method(c.fn, {c.args[0], c.args[1]});
                break;
            default:
                out = Method(c.fn, {c.args[0], c.args[1], c.args[2]});
                break;
            }
            EXPECT_EQ(NewErrors(), errors + 1) << c.fn << " " << Text(n);
            // Method writes 0xDEADBEEF into the result slot before calling. A refused call may
            // leave that marker or return nil, but no real result.
            EXPECT_TRUE(out.type == VM::TYPE_NIL || out.value == 0xDEADBEEF) << c.fn;
        }
    }
    // nothing changed
    for (VM::VMObject* slot : InputMgr::mpInstance->maCallbacks[0])
        EXPECT_EQ(slot, nullptr);
    // These are the values from the fixture's start: player 1 on channel index 0, player 2 unbound
    // (-1), and only bit 0 set in the nunchuk channels.
    EXPECT_EQ(cm->maPlayerChannel[0], 0);
    EXPECT_EQ(cm->maPlayerChannel[1], -1);
    EXPECT_EQ(cm->mNunchukChannels, 1u);
    EXPECT_EQ(cm->GetInput(0)->flags & INPUT_LEFT_HANDED, 0);
    EXPECT_FLOAT_EQ(cm->GetInput(0)->rumbleTime, 0.0f);
    for (auto& channel : cm->maAnalogMap)
        for (u32 slot : channel)
            EXPECT_EQ(slot, 0u);
    // the speaker's channel is given from 0
    PadHost_TakeLog();
    // Counting from 0 makes 3 the last valid channel, so 4 is refused here although the functions
    // above accept it.
    for (const VM::VarType& n : {Num(4), Num(-1), Num(0.5f)})
        Method("sendwiispeakerdata", {Key(0x323895DD), n});
    EXPECT_TRUE(PadHost_TakeLog().empty());
}

TEST_F(InputMgrTest, PlayersAndChannelsFromScripts) {
    EXPECT_FLOAT_EQ(Method("getplayerchannel", {Num(1)}).Number(), 1.0f);
    // Scripts get channels from 1, which leaves 0 free to mean unbound; the manager itself stores
    // -1 for that.
    EXPECT_FLOAT_EQ(Method("getplayerchannel", {Num(2)}).Number(), 0.0f) << "unbound";
    Method("assignplayertochannel", {Num(2), Num(3)});
    EXPECT_FLOAT_EQ(Method("getplayerchannel", {Num(2)}).Number(), 3.0f);
    // Script channel 3 is index 2, but the player stored there keeps its number from 1.
    EXPECT_EQ(cm->maChannelPlayer[2], 2);
    EXPECT_FLOAT_EQ(Method("ischannelconnected", {Num(1)}).Number(), 1.0f);
    EXPECT_FLOAT_EQ(Method("getnumconnectedcontrollers").Number(), float(cm->GetNumConnectedControllers()));
    Method("rumble", {Num(1), Num(0.5f), Num(0.5f)});
    EXPECT_FLOAT_EQ(cm->GetInput(0)->rumbleTime, 0.5f);
    // The strength isn't stored as passed: 0.5 goes in and 0.3 is kept, while the time stays 0.5.
    EXPECT_FLOAT_EQ(cm->GetInput(0)->rumbleStrength, 0.3f);
    Method("rumble", {Num(3), Num(1), Num(1)}); // no record: nothing
    Method("setwiiremotelefthand", {Num(1), Bool(true)});
    EXPECT_NE(cm->GetInput(0)->flags & INPUT_LEFT_HANDED, 0);
    Method("setwiiremotelefthand", {Num(1), Bool(false)});
    EXPECT_EQ(cm->GetInput(0)->flags & INPUT_LEFT_HANDED, 0);
    Method("setnunchukenable", {Num(2), Bool(true)});
    // One bit stands for each channel: bit 0 was set from the start and channel 2 adds bit 1, so 1
    // | 2 = 3.
    EXPECT_EQ(cm->mNunchukChannels, 3u);
    VM::VarType dir = Method("getswingdir", {Num(1)});
    ASSERT_EQ(dir.type, VM::TYPE_TABLE);
    V_t pos{};
    // Starting from -1 shows that the expected 0 was really read from the table.
    float angle = -1;
    DScriptMgr::Table2PosAngle(dir.Object(), &pos, &angle);
    EXPECT_FLOAT_EQ(pos.x, 1.0f);
    EXPECT_FLOAT_EQ(angle, 0.0f);
    EXPECT_FLOAT_EQ(Method("isstartswinging", {Num(1)}).Number(), 0.0f);
    EXPECT_FLOAT_EQ(Method("getcontrollerstatus", {Str("rumble")}).Number(), 1.0f);
    EXPECT_FLOAT_EQ(Method("getcontrollerstatus", {Str("speaker")}).Number(), 1.0f);
    EXPECT_FLOAT_EQ(Method("getcontrollerstatus", {Str("volume")}).Number(), -1.0f);
    Method("unassignplayer", {Num(2)});
    EXPECT_FLOAT_EQ(Method("getplayerchannel", {Num(2)}).Number(), 0.0f);
    Method("unassignallplayers");
    EXPECT_FLOAT_EQ(Method("getplayerchannel", {Num(1)}).Number(), 0.0f);
}

// A script that binds players again and again (each time a menu opens, say) never moves the primary
// record, which the menus and the pause answer, away from the first binding after a reset.
TEST_F(InputMgrTest, ThePrimaryRecordStaysWithTheFirstBindingHoweverManyFollow) {
    Input* first = cm->GetPrimaryInput();
    ASSERT_EQ(first, cm->GetInput(0)) << "player 1 on channel 0 since the creation";
    // Player 2 moves between channels 2 and 3. With 300 rounds, a count of bindings kept in eight
    // bits would wrap inside the loop, and the check after each round would show which binding
    // moved the record.
    for (int i = 0; i < 300; ++i) {
        Method("assignplayertochannel", {Num(2), Num(2 + i % 2)});
        ASSERT_EQ(cm->GetPrimaryInput(), first) << "binding " << i + 1;
    }
    EXPECT_EQ(cm->mPrimaryPlayer, 1);
    // Past a reset the next binding takes it, however many came before.
    Method("unassignallplayers");
    Method("assignplayertochannel", {Num(2), Num(3)});
    EXPECT_EQ(cm->GetPrimaryInput(), cm->GetInput(2));
    EXPECT_EQ(cm->mPrimaryPlayer, 2);
}

TEST_F(InputMgrTest, MapControlTargetsThePlayersChannelOrAll) {
    struct Case {
        const char* mode;
        // A slot packs two 16-bit halves into one word: 0x8 | (0x10 << 16) is 0x00100008. rail
        // uses the low half only.
        u32 slot0, slot1;
    } cases[] = {
        {"car", 0x2000, 0x8 | (0x10u << 16)},
        {"digitalcar", 0x400 | (0x200u << 16), 0x8 | (0x10u << 16)},
        {"rail", 2, 1},
    };
    for (const Case& c : cases) {
        // default sets the slots back to 0. Without it the previous mode's values would remain and
        // could hide a mode that wrote nothing.
        Method("mapcontrol", {Str("default")});
        Method("mapcontrol", {Str(c.mode), Num(2)}); // player 2 has no channel: all four
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(cm->maAnalogMap[ch][0], c.slot0) << c.mode << ch;
            EXPECT_EQ(cm->maAnalogMap[ch][1], c.slot1) << c.mode << ch;
        }
        Method("mapcontrol", {Str("default")});
        Method("mapcontrol", {Str(c.mode), Num(1)}); // player 1 on channel 0
        EXPECT_EQ(cm->maAnalogMap[0][0], c.slot0) << c.mode;
        // Channel index 1 was cleared by default just before, so 0 here means that naming a bound
        // player touched that player's channel alone.
        EXPECT_EQ(cm->maAnalogMap[1][0], 0u) << c.mode;
    }
    // These modes are passed as hashes and without a player, which addresses all channels; the
    // last one is checked.
    Method("mapcontrol", {Key(0xE72D0B8D)});
    EXPECT_EQ(cm->maAnalogMap[3][0], 0x2000u);
    EXPECT_EQ(cm->maAnalogMap[3][1], 1u);
    Method("mapcontrol", {Key(0x902A3B1B)});
    EXPECT_EQ(cm->maAnalogMap[3][0], 2u);
    EXPECT_EQ(cm->maAnalogMap[3][1], 0x4000u);
    Method("mapcontrol", {Str("boat")});
    EXPECT_EQ(cm->maAnalogMap[3][1], 0x4000u) << "an unknown mode changes nothing";
}

TEST_F(InputMgrTest, SpeakerSoundsSendTheirFirstSixBytes) {
    // Discards what the fixture's start logged, so the comparison below covers only the four calls
    // that follow.
    PadHost_TakeLog();
    Method("sendwiispeakerdata", {Key(0x323895DD), Num(0)});
    Method("sendwiispeakerdata", {Key(0x130181C4), Num(2)});
    Method("sendwiispeakerdata", {Key(0xA47083A4), Num(3)});
    // An unknown sound sends nothing, which is why four calls leave three log lines.
    Method("sendwiispeakerdata", {Str("beep"), Num(0)});
    EXPECT_EQ(PadHost_TakeLog(), (std::vector<std::string>{"WPADSendStreamData(0, 8A 01 81 F0 F0 0F)",
                                                           "WPADSendStreamData(2, 8A 02 81 F0 F0 0F)",
                                                           "WPADSendStreamData(3, 8A 03 81 F0 F0 0F)"}));
}

TEST_F(InputMgrTest, ButtonNamesNameTheirBits) {
    for (int bit = 0; bit < 32; ++bit) {
        const char* name = InputMgr::mInputButtonStrings[bit];
        const u32 mask = 1u << bit;
        // Bits without a name must hold an empty string and not a null pointer, since the first
        // character is read for all 32. The top four bits are tested as a group.
        const bool named = mask == INPUT_SHAKING_1 || mask == INPUT_SHAKING_2 || mask == INPUT_BTN_MINUS ||
                           mask == INPUT_BTN_PLUS || mask == INPUT_BTN_C || mask == INPUT_BTN_A ||
                           mask == INPUT_BTN_Z || mask == INPUT_BTN_B || mask == INPUT_BTN_TWO ||
                           mask == INPUT_BTN_ONE || (mask & 0xF0000000u);
        EXPECT_EQ(name[0] != 0, named) << bit;
    }
    EXPECT_STREQ(InputMgr::mInputButtonStrings[19], "btn_a");
    EXPECT_STREQ(InputMgr::mInputButtonStrings[31], "dir_left");
}

} // namespace
