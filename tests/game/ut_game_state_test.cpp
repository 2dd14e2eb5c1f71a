// The game object's state switching and system conditions: the script notifications and the
// pauses in their order, requests across a condition, the controller check with its return point,
// disc errors and their return points, bad streaming in mission and title worlds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/files/content_mgr.h"
#include "core/script/script_mgr.h"
#include "core/stream/stream_mgr.h"
#include "host/dvd/dvd.h"
#include "core/input/input.h"
#include "core/script/desc_mgr.h"
#include "render/tex_rom_str.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay_desc.h"
#include "tests/game/ut_game_fixture.h"
#include <algorithm>

namespace {

// Condition hooks that log their calls: "E<key> <a1> <a2> <a3>;" and "X<key>;" (userdata as
// numbers, numbers as integers, nil as nothing).
std::string gHookLog;

std::string Arg(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (v->type == VM::TYPE_USERDATA) return std::to_string(v->value);
    if (v->type == VM::TYPE_NUMBER) return std::to_string(int(v->Number()));
    return "";
}
void EnterHook(int, int) {
    gHookLog += "E" + Arg(0) + " " + Arg(1) + " " + Arg(2) + " " + Arg(3) + ";";
}
void ExitHook(int, int) {
    gHookLog += "X" + Arg(0) + ";";
}

class UTGameStateTest : public UTGameTest {
  protected:
    void BootToLogos() {
        Boot();
        mGame.mStatusScriptLoaded = 1;
        LoadHooks();
        mGame.SwitchState(UTGame::STATE_BOOT_LOGOS, 3);
        mGame.mControllerCheck = 1;
        Log();
    }
    static void LoadHooks() {
        VM::SetVarFunction(UTGame::kConditionEnterFn, VM::NewFunction(UTGame::kConditionEnterFn, 4, EnterHook, nullptr));
        VM::SetVarFunction(UTGame::kConditionExitFn, VM::NewFunction(UTGame::kConditionExitFn, 1, ExitHook, nullptr));
        gHookLog.clear();
    }
    static std::string Hooks() { return gHookLog; }
    // The recorded sound, overlay and script-pause calls since the last look.
    static std::string Log() {
        std::string out;
        for (const std::string& c : HostCallLog_Take())
            if (c.rfind("SoundMgr::", 0) == 0 || c.rfind("Overlay::", 0) == 0) out += c + ";";
        return out;
    }
    Input* Remote() { return ControllerMgr::mpInstance->GetInput(0); }
};

TEST_F(UTGameStateTest, ConditionToConditionRunsTheOldExitThenTheNewEntry) {
    BootToLogos();
    HostCallLog_Enable(true);
    Log();
    mGame.mLostStatus = {1, 0, ControllerMgr::kNotConnected};
    mGame.SwitchState(UTGame::STATE_CONTROLLER_LOST, 0);
    EXPECT_EQ(mGame.mInSystemCondition, 1);
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, 1);
    mGame.mDiscErrorCode = 5;
    mGame.SwitchState(UTGame::STATE_DVD_ERROR, 0);
    // keys as userdata print as their numbers
    const std::string lost = std::to_string(UTGame::kStatusControllerLost);
    const std::string disc = std::to_string(UTGame::kStatusDVDError);
    EXPECT_EQ(Hooks(), "E" + lost + " " + std::to_string(ControllerMgr::kNotConnected) + " 1 1;X" + lost + ";E" +
                           disc + " 5  ;")
        << Hooks();
    const std::string calls = Log();
    EXPECT_NE(calls.find("Overlay::SetSystemCondition(0);SoundMgr::ResumeAllSounds();Overlay::PauseMovie(0);"
                         "Overlay::SetSystemCondition(1);SoundMgr::PauseAllSounds(1);Overlay::PauseMovie(1);"),
              std::string::npos)
        << calls;
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, 1);
    EXPECT_EQ(Overlay::GetSystemConditionCount(), 1);
    HostCallLog_Enable(false);
}

TEST_F(UTGameStateTest, ARequestMadeDuringAConditionSurvivesItsEnd) {
    BootToLogos();
    mGame.mRequestWord = UTGame::REQUEST_CREDITS;
    mGame.SwitchState(UTGame::STATE_BAD_STREAMING, 0);
    EXPECT_EQ(mGame.mRequestWord, 0u); // entering clears it
    mGame.mRequestWord = UTGame::REQUEST_NEW_GAME | UTGame::REQUEST_KEEP;
    mGame.SwitchState(UTGame::STATE_RUN, 0);
    EXPECT_EQ(mGame.mRequestWord, UTGame::REQUEST_NEW_GAME | UTGame::REQUEST_KEEP);
    mGame.SwitchState(UTGame::STATE_PAUSE, 0);
    EXPECT_EQ(mGame.mRequestWord, UTGame::REQUEST_KEEP);
}

TEST_F(UTGameStateTest, EntryDuringAScriptIsDelayedTheExitIsNot) {
    BootToLogos();
    static UTGame* sGame;
    sGame = &mGame;
    DScriptMgr::AddFunction("enterlost", 0, [](int, int) { sGame->SwitchState(UTGame::STATE_CONTROLLER_LOST, 0); },
                            nullptr);
    DScriptMgr::AddFunction("leavelost", 0, [](int, int) { sGame->SwitchState(UTGame::STATE_BOOT_LOGOS, 3); },
                            nullptr);
    DScriptMgr::Call(Cinder::Crc32("enterlost"), 0, -1);
    EXPECT_EQ(Hooks(), ""); // queued
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(Hooks().substr(0, 1), "E");
    DScriptMgr::Call(Cinder::Crc32("leavelost"), 0, -1);
    EXPECT_NE(Hooks().find(";X"), std::string::npos) << Hooks();
}

TEST_F(UTGameStateTest, LostControllerOnTheTenthEmptyReadStopsTheLogoUntilAPressWithItBack) {
    BootToLogos();
    // the remote goes: its record turns unconnected once the controller manager gives up on it
    Remote()->connected = 0;
    Frame();
    ASSERT_EQ(mGame.mState, UTGame::STATE_CONTROLLER_LOST);
    EXPECT_EQ(mGame.mLostReturnState, UTGame::STATE_BOOT_LOGOS);
    EXPECT_EQ(mGame.mLostReturnParam, 3u);
    EXPECT_EQ(mGame.mpLostInput, Remote());
    EXPECT_NE(Hooks().find("E" + std::to_string(UTGame::kStatusControllerLost) + " " +
                           std::to_string(ControllerMgr::kNotConnected) + " 1 1;"),
              std::string::npos)
        << Hooks();
    // A while it is still missing changes nothing; the same problem is not entered again
    Press(INPUT_BTN_A);
    Frame();
    EXPECT_EQ(mGame.mState, UTGame::STATE_CONTROLLER_LOST);
    EXPECT_EQ(Hooks().find(";E"), std::string::npos);
    // back, but only A returns, to the step where the logo was
    Remote()->connected = 1;
    Frame();
    EXPECT_EQ(mGame.mState, UTGame::STATE_CONTROLLER_LOST);
    Press(INPUT_BTN_A);
    EXPECT_EQ(mGame.mState, UTGame::STATE_BOOT_LOGOS);
    EXPECT_GE(mGame.mStateParam, 3u);
    EXPECT_EQ(mGame.mLostStatus.status, 0u);
    EXPECT_EQ(mGame.mpLostInput, nullptr);
}

TEST_F(UTGameStateTest, AnotherProblemWhileLostEntersTheStateAgainWithItsDetails) {
    BootToLogos();
    Remote()->connected = 0;
    Frame();
    ASSERT_EQ(mGame.mState, UTGame::STATE_CONTROLLER_LOST);
    Remote()->connected = 1;
    Remote()->deviceType = KPAD_DEV_CORE; // back without the Nunchuk
    Press(INPUT_BTN_A);
    EXPECT_EQ(mGame.mState, UTGame::STATE_CONTROLLER_LOST);
    EXPECT_EQ(mGame.mLostStatus.status, ControllerMgr::kWrongAttachment);
    EXPECT_EQ(mGame.mLostReturnState, UTGame::STATE_BOOT_LOGOS); // still where the game was
    EXPECT_NE(Hooks().find(";X"), std::string::npos);
    Remote()->deviceType = KPAD_DEV_NUNCHUK;
    Press(INPUT_BTN_A);
    EXPECT_EQ(mGame.mState, UTGame::STATE_BOOT_LOGOS);
}

TEST_F(UTGameStateTest, DiscErrorsReturnWhereTheGameWasAndProbeTheDrive) {
    BootToLogos();
    // A read in flight when the drive is forced would hand the frame to the root's disc page and the
    // game's state would miss it: that page has its own tests, here only the game's state runs.
    StreamMgr::SetDVDErrorCB(nullptr, nullptr);
    mGame.SwitchState(UTGame::STATE_MOVIES, 2);
    UTGame::OnDVDErrorCB(5, &mGame);
    ASSERT_EQ(mGame.mState, UTGame::STATE_DVD_ERROR);
    EXPECT_EQ(mGame.mDiscReturnState, UTGame::STATE_MOVIES);
    EXPECT_EQ(mGame.mDiscReturnParam, 2u);
    UTGame::OnDVDErrorCB(7, &mGame); // a second error changes nothing
    EXPECT_EQ(mGame.mDiscErrorCode, 5);
    // the drive's changes: 4 -> 6 tells the scripts again, 6 -> 1 does not
    DVDHost_ForceDriveStatus(DVD_STATE_NO_DISK);
    Frame();
    const size_t entries = std::count(gHookLog.begin(), gHookLog.end(), 'E');
    DVDHost_ForceDriveStatus(DVD_STATE_WRONG_DISK);
    Frame();
    EXPECT_EQ(size_t(std::count(gHookLog.begin(), gHookLog.end(), 'E')), entries + 1);
    EXPECT_NE(Hooks().find(" 6  ;"), std::string::npos) << Hooks();
    DVDHost_ForceDriveStatus(DVD_STATE_BUSY);
    Frame();
    EXPECT_EQ(size_t(std::count(gHookLog.begin(), gHookLog.end(), 'E')), entries + 1);
    EXPECT_EQ(mGame.mState, UTGame::STATE_DVD_ERROR);
    // the drive ready again ends it without a callback
    ContentMgr::mErrorCode = 3;
    DVDHost_ForceDriveStatus(DVD_STATE_END);
    ASSERT_TRUE(RunToState(UTGame::STATE_MOVIES, 0));
    EXPECT_EQ(ContentMgr::mErrorCode.load(), 0);
    EXPECT_EQ(mGame.mControllerCheck, 1);

    // from the controller-lost state the return point is the one before the controller problem
    mGame.mLostReturnState = UTGame::STATE_LANGUAGE;
    mGame.mLostReturnParam = 2;
    mGame.SwitchState(UTGame::STATE_CONTROLLER_LOST, 0);
    UTGame::OnDVDErrorCB(5, &mGame);
    EXPECT_EQ(mGame.mDiscReturnState, UTGame::STATE_LANGUAGE);
    EXPECT_EQ(mGame.mDiscReturnParam, 2u);
    UTGame::OnDVDErrorCB(0, &mGame);
    EXPECT_EQ(mGame.mState, UTGame::STATE_LANGUAGE);
}

// Bad streaming ends where it began: in the mission's Run, in a mission still starting (no player
// yet), in the title and credits worlds, on the title's lost-remote screen.
TEST_F(UTGameStateTest, BadStreamingEndsWhereItBegan) {
    BootToLogos();
    struct Case {
        unsigned from, param;
    };
    for (Case c : {Case{UTGame::STATE_RUN, 1}, Case{UTGame::STATE_TITLE_RUN_MISSION, 1},
                   Case{UTGame::STATE_CREDITS_RUN_MISSION, 0}, Case{UTGame::STATE_START_MISSION, 1},
                   Case{UTGame::STATE_CONTROLLER_LOST, 0}}) {
        mGame.mLostReturnState = UTGame::STATE_TITLE_RUN_MISSION;
        mGame.SwitchState(c.from, c.param);
        HostCallLog_Enable(true);
        Log();
        UTGame::OnBadStreamingCB(1, &mGame);
        EXPECT_EQ(mGame.mState, UTGame::STATE_BAD_STREAMING);
        EXPECT_EQ(Overlay::IsBadStreaming(), 1);
        UTGame::OnBadStreamingCB(0, &mGame);
        EXPECT_EQ(mGame.mState, c.from);
        EXPECT_EQ(mGame.mStateParam, c.param) << c.from;
        EXPECT_EQ(mGame.mLostReturnState, UTGame::STATE_TITLE_RUN_MISSION);
        EXPECT_EQ(Overlay::IsBadStreaming(), 0);
        const std::string calls = Log();
        EXPECT_LT(calls.find("Overlay::StartBadStreaming"), calls.find("Overlay::SetSystemCondition(1)")) << calls;
        EXPECT_LT(calls.find("Overlay::SetSystemCondition(0)"), calls.find("Overlay::EndBadStreaming")) << calls;
        HostCallLog_Enable(false);
    }
    // a disc error that takes over, with the streaming good again before the drive: the title
    mGame.SwitchState(UTGame::STATE_TITLE_RUN_MISSION, 1);
    UTGame::OnBadStreamingCB(1, &mGame);
    UTGame::OnDVDErrorCB(5, &mGame);
    UTGame::OnBadStreamingCB(0, &mGame);
    EXPECT_EQ(mGame.mState, UTGame::STATE_DVD_ERROR);
    EXPECT_EQ(Overlay::IsBadStreaming(), 0);
    UTGame::OnDVDErrorCB(0, &mGame);
    EXPECT_EQ(mGame.mState, UTGame::STATE_TITLE_RUN_MISSION);
    EXPECT_EQ(mGame.mStateParam, 1u);
}

// A disc error replaces the lost-remote screen; once the drive is ready the game goes back to where it
// was before the remote went, and the controller check finds the remote still missing.
TEST_F(UTGameStateTest, ADiscErrorDuringALostRemoteReturnsAndTheCheckFindsItStillMissing) {
    BootToLogos();
    Remote()->connected = 0;
    Frame();
    ASSERT_EQ(mGame.mState, UTGame::STATE_CONTROLLER_LOST);
    UTGame::OnDVDErrorCB(5, &mGame);
    ASSERT_EQ(mGame.mState, UTGame::STATE_DVD_ERROR);
    DVDHost_ForceDriveStatus(DVD_STATE_END);
    ASSERT_TRUE(RunToState(UTGame::STATE_BOOT_LOGOS, 0)); // once the drive's probe read is done
    Frame();
    EXPECT_EQ(mGame.mState, UTGame::STATE_CONTROLLER_LOST);
    EXPECT_EQ(mGame.mLostReturnState, UTGame::STATE_BOOT_LOGOS);
    EXPECT_EQ(mGame.mpLostInput, Remote());
    // back, A: the logo goes on
    Remote()->connected = 1;
    Press(INPUT_BTN_A);
    EXPECT_EQ(mGame.mState, UTGame::STATE_BOOT_LOGOS);
}
} // namespace

// The credits world draws its texts in the "credits" font sizes, taken as the title's fade-in ends,
// and gives them back as the credits fade out at their end.
TEST_F(UTGameStateTest, TheCreditsTakeTheirFontSizesAndGiveThemBack) {
    ASSERT_NO_FATAL_FAILURE(Boot());
    const std::string xml = "<descriptors>\n<freetype name=\"credits\">\n  <font file=\"fonts/dejavu\" bigsize=\"30\" "
                            "normalsize=\"26\" smallsize=\"20\" capslock=\"false\"/>\n</freetype>\n</descriptors>\n";
    ASSERT_TRUE(DescMgr::AddXML(xml.c_str(), int(xml.size()), 1));
    const auto big = [] {
        glTextMgr::SetSize(Cinder::Crc32("big"));
        unsigned char w = 0, h = 0;
        glTextMgr::GetSize(w, h);
        return int(h);
    };
    const int ingame = big();
    ASSERT_NE(ingame, 30);
    mGame.mbCreditsMode = 1;
    Overlay::SetFadeAmount(0, 0, 0, 0);
    mGame.SwitchState(UTGame::STATE_TITLE_PRE_RUN_MISSION, 1);
    Frame();
    ASSERT_EQ(mGame.mState, UTGame::STATE_CREDITS_RUN_MISSION);
    EXPECT_EQ(big(), 30) << "the credits' sizes";
    Overlay::SetFadeAmount(1, 0, 0, 0);
    mGame.SwitchState(UTGame::STATE_CREDITS_RUN_MISSION, 4);
    Frame();
    EXPECT_EQ(mGame.mStateParam, 5u);
    EXPECT_EQ(big(), ingame) << "the game's sizes again";
    mGame.mbCreditsMode = 0;
}

// The world list is stepped with the stick too: each frame of the list asks for the stick's
// conversion to cross directions on the primary remote's next reading.
TEST_F(UTGameStateTest, TheWorldListAsksForTheStickAsTheCrossEachFrame) {
    ASSERT_NO_FATAL_FAILURE(Boot());
    Input* in = Remote();
    ASSERT_EQ(ControllerMgr::mpInstance->GetPrimaryInput(), in);
    for (int step : {0, 1}) {
        in->flags = s16(in->flags & ~(INPUT_ATOD_X | INPUT_ATOD_Y));
        mGame.mStateParam = u32(step);
        mGame.UpdateStateWorldSelect(0.0f);
        const bool asked = (in->flags & (INPUT_ATOD_X | INPUT_ATOD_Y)) == (INPUT_ATOD_X | INPUT_ATOD_Y);
        EXPECT_EQ(asked, step == 1) << "step " << step;
    }
}

namespace {
// The game-over screen shows the overlay record's two game-over textures as the title's top and
// bottom while the screen fades in; A (or 1) fades it out, and once dark its textures go, the
// mission is no longer active and the title loads.
TEST_F(UTGameStateTest, TheGameOverScreenShowsItsTexturesAndFadesToTheTitle) {
    ASSERT_NO_FATAL_FAILURE(Boot());
    OverlayDesc* d = Overlay::SafeDesc();
    ASSERT_NE(d, nullptr);
    struct Restore {
        OverlayDesc* d;
        u32 top, bottom;
        ~Restore() { d->gameOverTop = top, d->gameOverBottom = bottom; }
    } restore{d, d->gameOverTop, d->gameOverBottom};
    // the boot logos stand in: the sample's overlay record names no game-over textures
    d->gameOverTop = kBootLogo;
    d->gameOverBottom = kBootLogoWide;
    ASSERT_TRUE(RunToState(UTGame::STATE_LANGUAGE)); // the global data that has them is in
    mGame.mbMissionActive = 1;
    mGame.SwitchState(UTGame::STATE_GAMEOVER_SCREEN, 0);
    Frame();
    const TexRomStr* top = Overlay::GetTitleTexture(Overlay::TITLE_TOP);
    const TexRomStr* bottom = Overlay::GetTitleTexture(Overlay::TITLE_BOTTOM);
    EXPECT_TRUE(top && top->Key() == d->gameOverTop) << "the game-over top texture";
    EXPECT_TRUE(bottom && bottom->Key() == d->gameOverBottom) << "the game-over bottom texture";
    Seconds(2.0f);
    EXPECT_EQ(Overlay::GetFadeAmount(), 0.0f) << "faded in";
    EXPECT_EQ(mGame.mState, UTGame::STATE_GAMEOVER_SCREEN) << "waits for a button";
    Press(INPUT_BTN_A);
    Frame();
    EXPECT_GT(Overlay::GetFadeAmount(), 0.0f) << "fading out";
    EXPECT_EQ(mGame.mState, UTGame::STATE_GAMEOVER_SCREEN) << "leaves once dark";
    ASSERT_TRUE(RunToState(UTGame::STATE_TITLE_LOAD_TITLE, 0, 600));
    EXPECT_EQ(Overlay::GetFadeAmount(), 1.0f);
    EXPECT_EQ(mGame.mbMissionActive, 0);
    EXPECT_EQ(Overlay::GetTitleTexture(Overlay::TITLE_TOP), nullptr) << "its textures released";
    EXPECT_EQ(Overlay::GetTitleTexture(Overlay::TITLE_BOTTOM), nullptr);
}
} // namespace
