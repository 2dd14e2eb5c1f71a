// The host controller layer: input scripts, bindings of the settings file, reads, connect
// callbacks, motor and speaker calls.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/pad/kpad.h"
#include "host/pad/pad_bindings.h"
#include "host/pad/pad_script.h"
#include "host/sc/sc.h"

namespace {
// Fixture for the tests below. The host layer keeps its channels, script and call log in global
// state, so PadHost_Reset runs on both sides of a test and nothing set in one reaches the next.
// The call log is switched on for the length of a test, which is what lets PadHost_TakeLog return
// the motor and speaker calls.
class PadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PadHost_Reset();
        PadHost_SetLogging(true);
    }
    void TearDown() override {
        PadHost_SetLogging(false);
        PadHost_Reset();
    }
};

// Connect callbacks as (channel, status) pairs in the order they arrive. The callback is a plain
// function with no context argument, so the record has to live at file level. The fixture does not
// empty it, so a test that reads it clears it first.
std::vector<std::pair<int, int>> sCalls;
void RecordConnect(s32 ch, s32 status) {
    sCalls.push_back({ch, status});
}

TEST_F(PadTest, ScriptLinesParse) {
    const char* text = "# menu walk\n"
                       "0 press btn_down\n"
                       "1 release btn_down   # comment\n"
                       "2 ch1 stick 0.5 -1\n"
                       "2 pointer -1 1\n"
                       "3 pointer off\n"
                       "3 accel 0 -1 0.25\n"
                       "4 shake\n"
                       "4 shake nunchuk\n"
                       "5 ch3 disconnect\n"
                       "6 ch3 connect\n"
                       "7 press btn_one\n"
                       "8 roll -30\n";
    // The text has 13 lines and the first holds only a comment, which yields no event. That leaves
    // 12 events, with ev[i] coming from line i + 2.
    std::vector<PadEvent> ev;
    std::string err;
    ASSERT_TRUE(PadScript_Parse(text, "walk.txt", &ev, &err)) << err;
    ASSERT_EQ(ev.size(), 12u);
    EXPECT_EQ(ev[0].kind, PadEvent::Press);
    EXPECT_EQ(ev[0].button, (u32)KPAD_BUTTON_DOWN);
    EXPECT_EQ(ev[1].kind, PadEvent::Release);
    // The ch1 prefix sets the channel. Lines without a prefix go to channel 0, which is why the
    // roll applied at the end is read back from there.
    EXPECT_EQ(ev[2].channel, 1);
    EXPECT_EQ(ev[2].kind, PadEvent::Stick);
    EXPECT_FLOAT_EQ(ev[2].v[1], -1.0f);
    EXPECT_EQ(ev[4].kind, PadEvent::PointerOff);
    EXPECT_FLOAT_EQ(ev[5].v[2], 0.25f);
    EXPECT_EQ(ev[6].kind, PadEvent::Shake);
    EXPECT_EQ(ev[7].kind, PadEvent::ShakeNunchuk);
    EXPECT_EQ(ev[8].kind, PadEvent::Disconnect);
    EXPECT_EQ(ev[9].kind, PadEvent::Connect);
    EXPECT_EQ(ev[10].button, (u32)KPAD_BUTTON_1);
    EXPECT_EQ(ev[11].kind, PadEvent::Roll);
    // Roll is given in degrees and ends up as a unit vector: -30 gives (cos 30, -sin 30), about
    // (0.866, -0.5).
    PadScript_Apply(ev[11]);
    EXPECT_NEAR(PadHost_Channel(0).horizon.x, std::sqrt(3.0f) / 2, 1e-6f);
    EXPECT_NEAR(PadHost_Channel(0).horizon.y, -0.5f, 1e-6f);
}

TEST_F(PadTest, BadScriptLinesNameFileAndLine) {
    struct Case {
        const char* line;
        const char* why;
    } cases[] = {
        {"x press btn_a", "bad frame number"},
        {"-1 press btn_a", "bad frame number"},
        {"3 press btn_q", "unknown button 'btn_q'"},
        {"3 press", "takes one button name"},
        {"3 ch4 press btn_a", "bad channel 'ch4'"},
        {"3 stick 1", "takes 2 numbers"},
        {"3 stick 2 0", "bad number '2'"},
        {"3 stick nan 0", "bad number 'nan'"},
        {"3 accel 0 0 9", "bad number '9'"},
        {"3 roll 200", "bad number '200'"},
        {"3 jump", "unknown event 'jump'"},
        {"3", "no event"},
        {"3 shake twice", "'shake' takes"},
        {"1 connect now", "'connect' takes nothing"},
        {"1 press btn_a\n", "comes before frame 5"},
    };
    for (const Case& c : cases) {
        std::vector<PadEvent> ev;
        std::string err;
        const std::string text = std::string("5 press btn_b\n\n") + c.line;
        EXPECT_FALSE(PadScript_Parse(text, "in.txt", &ev, &err)) << c.line;
        // rfind with position 0 can match only at the start of the string, so this is a prefix
        // test.
        EXPECT_EQ(err.rfind("in.txt line 3: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
}

TEST_F(PadTest, AByteOrderMarkBeforeTheFirstLineIsAccepted) {
    std::vector<PadEvent> ev;
    std::string err;
    // The literal is split because a hex escape takes as many hex digits as follow it: joined up,
    // the 5 would become part of \xBF.
    ASSERT_TRUE(PadScript_Parse("\xEF\xBB\xBF" "5 press btn_a\n", "bom.txt", &ev, &err)) << err;
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].frame, 5);
    // only at the very start
    EXPECT_FALSE(PadScript_Parse("5 press btn_a\n\xEF\xBB\xBF" "6 press btn_b\n", "bom.txt", &ev, &err));
}

TEST_F(PadTest, ScriptMessagesShowControlBytesEscaped) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"5 press \x1b[2Jbtn\n", "in.txt line 1: unknown button '\\x1B[2Jbtn'"},
        {"\x07\x08 press btn_a\n", "in.txt line 1: bad frame number '\\x07\\x08'"},
        {"5 ch\x1b stick 0 0\n", "in.txt line 1: bad channel 'ch\\x1B' (ch0 to ch3)"},
        {"5 stick 0 \x9b\n", "in.txt line 1: bad number '\\x9B' (-1 to 1)"},
        {"5 \x1b]0;x\x07\n", "in.txt line 1: unknown event '\\x1B]0;x\\x07'"},
    };
    // The whole message is compared, so the escape form is pinned down: \x and two uppercase
    // digits, also for 0x9B, which lies above ASCII. Printable characters after a control byte,
    // such as [2J, stay as they are.
    for (const auto& c : cases) {
        std::vector<PadEvent> ev;
        std::string err;
        EXPECT_FALSE(PadScript_Parse(c.text, "in.txt", &ev, &err));
        EXPECT_EQ(err, c.message);
    }
    std::vector<PadEvent> ev;
    std::string err;
    EXPECT_FALSE(PadScript_Parse("5 jump\n", "in\x1b.txt", &ev, &err));
    EXPECT_EQ(err, "in\\x1B.txt line 1: unknown event 'jump'") << "the file's name too";
}

TEST_F(PadTest, ScriptPlaysFrameByFrame) {
    const std::string path = ::testing::TempDir() + "pad_script.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("0 press btn_a\n2 release btn_a\n2 stick 0 1\n3 ch2 connect\n4 disconnect\n", f);
    std::fclose(f);
    std::string err;
    // Start already applies the events of frame 0: button A is held in the read below before any
    // PadHost_Poll.
    ASSERT_TRUE(PadHost_Start(path, &err)) << err;
    for (int c = 0; c < 4; ++c)
        KPADSetConnectCallback(c, RecordConnect);
    sCalls.clear();
    KPADStatus s[16];
    // 200 samples a second over 60 frames is 3.33 a frame, hence 3 in some reads and 4 in others.
    ASSERT_EQ(KPADRead(0, s, 16), 3); // 200 Hz: 3 or 4 samples a frame
    EXPECT_EQ(s[0].hold, (u32)KPAD_BUTTON_A);
    EXPECT_EQ(KPADRead(2, s, 16), KPAD_ERR_NO_CONTROLLER);
    PadHost_Poll(); // frame 1: the start's connect is delivered
    EXPECT_EQ(sCalls, (std::vector<std::pair<int, int>>{{0, 0}}));
    // Both events of frame 2 take effect in this one poll. Frame 1 was polled but not read, yet
    // the next read returns 3 samples, so those of an unread frame do not pile up.
    PadHost_Poll();                   // frame 2
    ASSERT_EQ(KPADRead(0, s, 16), 3); // 200 Hz: 3 or 4 samples a frame
    EXPECT_EQ(s[0].hold, 0u);
    EXPECT_FLOAT_EQ(s[0].stick.y, 1.0f);
    EXPECT_EQ(s[0].devType, KPAD_DEV_NUNCHUK);
    EXPECT_FLOAT_EQ(s[0].acc.y, -1.0f);
    PadHost_Poll(); // frame 3
    EXPECT_EQ(KPADRead(2, s, 16), 3);
    PadHost_Poll(); // frame 4
    EXPECT_EQ(KPADRead(0, s, 16), KPAD_ERR_NO_CONTROLLER);
    // Status 0 is a connect and -1 a disconnect. The disconnect of frame 4 is reported within that
    // frame's own poll, and channel 2's connect comes before it.
    EXPECT_EQ(sCalls, (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}, {0, -1}}));
    std::remove(path.c_str());
}

TEST_F(PadTest, MissingOrBadScriptStopsTheStart) {
    std::string err;
    EXPECT_FALSE(PadHost_Start("/nonexistent/in.txt", &err));
    EXPECT_NE(err.find("/nonexistent/in.txt"), std::string::npos) << err;
    // a folder is no script (it would read as an empty one)
    const std::string dir = ::testing::TempDir();
    err.clear();
    EXPECT_FALSE(PadHost_Start(dir, &err));
    EXPECT_NE(err.find("is a folder"), std::string::npos) << err;
}

// A script longer than any run's (hundreds of walkthroughs) is refused, not taken whole into memory.
TEST_F(PadTest, AScriptLongerThanAnyRunsIsRefusedWithItsReason) {
    const std::string path = ::testing::TempDir() + "/pad_long_script.txt";
    std::ofstream(path, std::ios::trunc).close();
    // Shift binds tighter than |, so the size is 1048576 + 1, one byte over the limit. truncate
    // only resizes a file that exists, hence the empty one created above, and it grows the file
    // without the test writing a megabyte.
    ASSERT_EQ(truncate(path.c_str(), off_t(1) << 20 | 1), 0);
    std::string err;
    EXPECT_FALSE(PadHost_Start(path, &err));
    EXPECT_NE(err.find("is longer than an input script may be (1048576 bytes)"), std::string::npos) << err;
    std::remove(path.c_str());
}

TEST_F(PadTest, ShakeIsABurstOfHardSwings) {
    PadHost_SetConnected(1, true);
    // The count is set directly, without a script. No poll happens between the reads below, so it
    // is the reads that use it up: the first 8 of 10 swing hard and the other two are back under
    // the threshold.
    PadHost_Channel(1).remoteShake = 8;
    KPADStatus s[16];
    int hard = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_GE(KPADRead(1, s, 16), 3);
        hard += s[0].accValue > 2;
    }
    EXPECT_EQ(hard, 8);
}

TEST_F(PadTest, BindingsFromTheSettingsReplaceDefaultsPerRole) {
    const int a = [] {
        for (int r = 0; r < PadBindings_NumRoles(); ++r)
            if (std::string(PadBindings_Role(r).name) == "btn_a") return r;
        return -1;
    }();
    ASSERT_GE(a, 0);
    EXPECT_GE(PadBindings_For(a).size(), 3u); // Enter, Space, left mouse, the pad's A
    auto bad = PadBindings_Load("language = english\n"
                                "bind btn_a = key J\n"
                                "bind btn_a = pad righttrigger\n"
                                "bind btn_b = key NoSuchKey\n"
                                "bind btn_q = key K\n"
                                "controller_channel = 2\n"
                                "controller_channel = 7\n",
                                "settings.cfg");
    ASSERT_EQ(bad.size(), 3u);
    EXPECT_EQ(bad[0].rfind("settings.cfg line 4: ", 0), 0u) << bad[0];
    EXPECT_NE(bad[0].find("default is kept"), std::string::npos);
    EXPECT_EQ(bad[1].rfind("settings.cfg line 5: unknown role 'btn_q'", 0), 0u) << bad[1];
    EXPECT_EQ(bad[2].rfind("settings.cfg line 7: ", 0), 0u) << bad[2];
    // The first bind line for a role drops its defaults and a later one adds to it, so btn_a ends
    // with J and the trigger only.
    ASSERT_EQ(PadBindings_For(a).size(), 2u);
    EXPECT_EQ(PadBindings_For(a)[0].kind, PadBinding::Key);
    EXPECT_EQ(PadBindings_For(a)[0].code, SDL_SCANCODE_J);
    EXPECT_EQ(PadBindings_For(a)[1].kind, PadBinding::Trigger);
    // Relies on btn_b following btn_a directly in the role table.
    EXPECT_EQ(PadBindings_For(a + 1).size(), 3u); // btn_b kept its defaults
    // The refused 7 leaves the earlier valid value in place.
    EXPECT_EQ(PadBindings_ControllerChannel(), 2);
}

// Gives a role's position in the table, or -1 when no role has that name. The tests pass the
// result straight on to PadBindings_For, so the name must be one the table holds.
int RoleIndex(const char* name) {
    for (int r = 0; r < PadBindings_NumRoles(); ++r)
        if (std::string(PadBindings_Role(r).name) == name) return r;
    return -1;
}

TEST_F(PadTest, KeysWhoseNamesHaveSpacesCanBeBound) {
    PadBindings_Reset();
    // Names match without regard to case or to the number of spaces between words. The whole rest
    // of the line has to be a key name: the last line begins with a valid one but is refused for
    // the extra word.
    auto bad = PadBindings_Load("bind btn_b = key Left Shift\n"
                                "bind btn_c = key right   ctrl\n"
                                "bind btn_z = key Keypad Enter\n"
                                "bind btn_1 = key Left Shift Left\n",
                                "settings.cfg");
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].rfind("settings.cfg line 4: cannot bind to 'key Left Shift Left'", 0), 0u) << bad[0];
    const struct {
        const char* role;
        SDL_Scancode key;
    } cases[] = {{"btn_b", SDL_SCANCODE_LSHIFT}, {"btn_c", SDL_SCANCODE_RCTRL}, {"btn_z", SDL_SCANCODE_KP_ENTER}};
    for (const auto& c : cases) {
        const auto& b = PadBindings_For(RoleIndex(c.role));
        // Exactly one binding shows that the defaults were replaced, not added to.
        ASSERT_EQ(b.size(), 1u) << c.role;
        EXPECT_EQ(b[0].kind, PadBinding::Key);
        EXPECT_EQ(b[0].code, c.key) << c.role;
    }
    EXPECT_EQ(PadBindings_For(RoleIndex("btn_1")).size(), 2u) << "a role whose line failed keeps its defaults";
    PadBindings_Reset();
}

TEST_F(PadTest, MalformedBindLinesAreReportedAndTheDefaultsKept) {
    PadBindings_Reset();
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"bind btn_a key J", "settings.cfg line 2: a binding reads 'bind ROLE = SOURCE'; the default is kept"},
        {"bind = key J", "settings.cfg line 2: a binding reads 'bind ROLE = SOURCE'; the default is kept"},
        {"bind btn_a btn_b = key J", "settings.cfg line 2: a binding reads 'bind ROLE = SOURCE'; the default is kept"},
        {"bind", "settings.cfg line 2: a binding reads 'bind ROLE = SOURCE'; the default is kept"},
        {"bind btn_\x1b[2J = key J", "settings.cfg line 2: unknown role 'btn_\\x1B[2J'; the default is kept"},
        {"bind btn_a = key \x1b[2J",
         "settings.cfg line 2: cannot bind to 'key \\x1B[2J' (key NAME, mouse BUTTON or pad NAME); the default is "
         "kept"},
    };
    for (const auto& c : cases) {
        auto bad = PadBindings_Load(std::string("language = english\n") + c.line + "\n", "settings.cfg");
        ASSERT_EQ(bad.size(), 1u) << c.line;
        EXPECT_EQ(bad[0], c.message);
        // btn_a is checked after cases that name other roles too. The bindings are reset only
        // once, before the loop, so a case that did replace them would also show in the later
        // rounds.
        EXPECT_GE(PadBindings_For(RoleIndex("btn_a")).size(), 3u) << c.line;
    }
    // the settings layer leaves these lines to the bindings: the program goes on
    std::string err;
    for (const auto& c : cases)
        EXPECT_TRUE(SCHost_ParseText(std::string("language = english\n") + c.line + "\n", &err))
            << c.line << ": " << err;
    SCHost_Reset();
}

TEST_F(PadTest, MotorSpeakerAndTuningAreRecorded) {
    // Only channel 0 is connected. Channel 3 is valid but empty and channel 4 is out of range;
    // both return the same error, but the log tells them apart: the call for 3 is recorded and the
    // one for 4 is not.
    PadHost_SetConnected(0, true);
    WPADControlMotor(0, 1);
    WPADControlMotor(0, 0);
    const u8 data[6] = {0x8A, 0x01, 0x81, 0xF0, 0xF0, 0x0F};
    EXPECT_EQ(WPADSendStreamData(0, data, 6), KPAD_ERR_NONE);
    EXPECT_EQ(WPADSendStreamData(3, data, 6), KPAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(WPADSendStreamData(4, data, 6), KPAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(PadHost_TakeLog(), (std::vector<std::string>{"WPADControlMotor(0, 1)", "WPADControlMotor(0, 0)",
                                                           "WPADSendStreamData(0, 8A 01 81 F0 F0 0F)",
                                                           "WPADSendStreamData(3, 8A 01 81 F0 F0 0F)"}));
    // Tuning is kept per channel and needs no connected controller, as channel 2 shows. The object
    // interval is a single value read back without a channel.
    KPADSetPosParam(2, 0.01f, 0.5f);
    KPADSetObjInterval(0.2f);
    EXPECT_FLOAT_EQ(PadHost_Tuning(2).pos.x, 0.01f);
    EXPECT_FLOAT_EQ(PadHost_Tuning(2).pos.y, 0.5f);
    EXPECT_FLOAT_EQ(PadHost_ObjInterval(), 0.2f);
}
} // namespace
