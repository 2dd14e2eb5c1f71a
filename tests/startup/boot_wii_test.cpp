/*
 * Drives the console's main loop one pass at a time on the host and checks how it leaves: by
 * reset, power, or the home menu. A test raises a request through a simulated button, the menu
 * state or a direct callback, then runs passes and compares two records, the exit codes caught by
 * a hook and the ordered log of host calls. The loop's state lives in process-wide globals, so the
 * fixture sets them before each test and puts back what later tests could notice. Further tests
 * cover the frame time and the order of update and render jobs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/boot.h"
#include "core/files/content_mgr.h"
#include "core/job.h"
#include "core/singleton.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/vi/vi.h"
#include "platform/game_state.h"
#include "platform/hbm_mgr.h"
#include "core/input/controller_mgr.h"
#include "player/player_input_mgr.h"
#include "render/gl/gl_context.h"
#include "sound/sound_mgr.h"
#include "tests/support/sound_mgr_scope.h"

namespace {
std::vector<int> gExits;
int gFrames = 0;

// Returns to its caller, so the process survives an exit request and a test can run further passes
// after it. Codes pile up in order, so a second exit would show as an extra element.
void CatchExit(int code) { gExits.push_back(code); }
void CountingFrame() { ++gFrames; }

// Pausing the sounds stops the rumble once more (the sound manager's own pause).
const std::vector<std::string> kQuiet = {
    "VISetBlack(1)", "VIFlush()", "VIWaitForRetrace()", "ControllerMgr::StopRumbling()", "SoundMgr::PauseAllSounds(1)",
    "ControllerMgr::StopRumbling()", "MIXQuit()", "AXQuit()", "AIReset()",
};

// Takes the log by value and drops the entries that start with the swap's name; rfind from
// position 0 can match only at the start. Swaps are logged with an argument, such as
// wiiglSwapBuffers(1), so a plain equality test would miss them.
std::vector<std::string> WithoutSwaps(std::vector<std::string> calls) {
    std::erase_if(calls, [](const std::string& c) { return c.rfind("wiiglSwapBuffers", 0) == 0; });
    return calls;
}

class BootLoopTest : public ::testing::Test {
  protected:
    SoundMgrScope mSoundMgrScope; // the sound manager made by the test goes with it
    void SetUp() override {
        gExits.clear();
        gFrames = 0;
        gbWiiResetButtonPressed = gbWiiPowerButtonPressed = gbWiiReturnToMenuRequest = 0;
        gbWiiDiscResetChecked = gbWiiStartUpDVDErrorHandling = 0;
        gbIsNotInResetPreProcess = 1;
        GameState::sIsWiiShuttingDown = 0;
        GameState::SetSavingForTest(false);
        HBMmgr::SetShowingForTest(false);
        // Saved before the rate is zeroed below, since TearDown restores both. A rate of 0 makes
        // the loop measure its frame time; a test wanting a fixed one sets the rate itself.
        mFps = Bravado_vFPS, mDelta = Bravado_vDelta;
        Bravado_vFPS = 0;
        ControllerMgr::CreateInstance();
        OSHost_SetExitHook(CatchExit);
        OSHost_SetReportHook([](const char*) {});
        OSSetResetCallback(ResetCallback);
        OSSetPowerCallback(PowerCallback);
        // the graphics layer may have been started by other tests of the process: these passes
        // swap nothing
        wiiglHideForTest(true);
        Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance(); // built before the log starts
        HostCallLog_Take();
        HostCallLog_Enable(true);
    }
    void TearDown() override {
        // Logging stops first, so the video calls further down leave nothing in the log for the
        // next test.
        HostCallLog_Enable(false);
        HostCallLog_Take(); // the calls no check took
        wiiglHideForTest(false);
        DVDContentMgr::mReadsInProgress = 0; // a reset cancels every read until the restart
        // the reset, power and menu paths black the video out: bring it back for later tests
        VISetBlack(0);
        VIFlush();
        OSHost_SetExitHook(nullptr);
        OSHost_SetReportHook(nullptr);
        OSHost_SetTestClock(false);
        // Some tests end with the save still marked as running, which would hold back a reset or
        // power request in a later one.
        GameState::SetSavingForTest(false);
        JobLib_Flush();
        ControllerMgr::DestroyInstance();
        Bravado_vFPS = mFps, Bravado_vDelta = mDelta; // the frame time the passes measured or fixed
    }
    float mFps = 0, mDelta = 0;
};
} // namespace

TEST_F(BootLoopTest, FixedFrameRateGivesExactFrameTimes) {
    Bravado_vFPS = 30;
    for (int i = 0; i < 3; ++i) {
        Bravado_UpdateTime();
        EXPECT_EQ(Bravado_vDelta, 1.0f / 30.0f);
    }
}

// With the clock at 1000 s the first step is cut to 0.1; an advance of 0.02 s passes through
// unchanged, and one of 5 s is cut to 0.1 again.
TEST_F(BootLoopTest, MeasuredFrameTimeIsClampedToATenth) {
    OSHost_SetTestClock(true, OSSecondsToTicks(1000));
    Bravado_UpdateTime(); // far beyond the last measurement
    EXPECT_FLOAT_EQ(Bravado_vDelta, 0.1f);
    OSHost_AdvanceTestClock(OSSecondsToTicks(0.02));
    Bravado_UpdateTime();
    EXPECT_NEAR(Bravado_vDelta, 0.02f, 1e-6f);
    OSHost_AdvanceTestClock(OSSecondsToTicks(5));
    Bravado_UpdateTime();
    EXPECT_FLOAT_EQ(Bravado_vDelta, 0.1f);
}

TEST_F(BootLoopTest, ResetWaitsForTheSaveThenRestarts) {
    GameState::SetSavingForTest(true);
    OSHost_PressReset();
    EXPECT_EQ(gbWiiResetButtonPressed, 1); // (no save game here whose updates the reset could allow)
    // Empties the log after the button press, so the check below sees only what the three waiting
    // passes called.
    HostCallLog_Take();
    for (int i = 0; i < 3; ++i) Bravado_RunPass(CountingFrame);
    EXPECT_TRUE(gExits.empty());
    EXPECT_EQ(gFrames, 3);
    EXPECT_TRUE(WithoutSwaps(HostCallLog_Take()).empty());

    GameState::SetSavingForTest(false);
    Bravado_RunPass(CountingFrame);
    EXPECT_EQ(WithoutSwaps(HostCallLog_Take()), kQuiet);
    EXPECT_EQ(gExits, std::vector<int>{OS_EXIT_RESTART});
    EXPECT_EQ(gbIsNotInResetPreProcess, 0);
    // The frame function never runs again.
    Bravado_RunPass(CountingFrame);
    // Three frames during the save plus one in the pass that restarted make 4; the pass after the
    // restart adds none.
    EXPECT_EQ(gFrames, 4);
}

// The request is held in sIsWiiShuttingDown while the save runs and cleared once the shutdown is
// done. Unlike a reset, this path also destroys the stream manager after the quieting calls.
TEST_F(BootLoopTest, PowerWaitsForTheSaveThenShutsDown) {
    GameState::SetSavingForTest(true);
    OSHost_PressPower();
    Bravado_RunPass(CountingFrame);
    EXPECT_EQ(GameState::sIsWiiShuttingDown, 1);
    EXPECT_TRUE(gExits.empty());
    GameState::SetSavingForTest(false);
    HostCallLog_Take();
    Bravado_RunPass(CountingFrame);
    std::vector<std::string> expected = kQuiet;
    expected.push_back("StreamMgr::Destroy()");
    EXPECT_EQ(WithoutSwaps(HostCallLog_Take()), expected);
    EXPECT_EQ(gExits, std::vector<int>{OS_EXIT_SHUTDOWN});
    EXPECT_EQ(GameState::sIsWiiShuttingDown, 0);
}

TEST_F(BootLoopTest, HomeMenuRunsOnlyThePlayerInput) {
    HBMmgr::SetShowingForTest(true);
    // The counter is not reset by the fixture, so the check is relative to its value here.
    int inputs = PlayerInputMgr::UpdateCountForTest();
    Bravado_RunPass(CountingFrame);
    EXPECT_EQ(gFrames, 0);
    EXPECT_EQ(PlayerInputMgr::UpdateCountForTest(), inputs + 1);
    EXPECT_EQ(HostCallLog_Take().back(), "wiiglSwapBuffers(1)");
    HBMmgr::SetShowingForTest(false);
    Bravado_RunPass(CountingFrame);
    EXPECT_EQ(gFrames, 1);
    EXPECT_EQ(HostCallLog_Take().back(), "wiiglSwapBuffers(0)");
}

// The enabled state follows the save on each pass, so it comes back without any further call.
TEST_F(BootLoopTest, HomeMenuIsDisabledWhileSaving) {
    GameState::SetSavingForTest(true);
    Bravado_RunPass(CountingFrame);
    EXPECT_EQ(HBMmgr::IsHomeMenuEnabled(), 0);
    GameState::SetSavingForTest(false);
    Bravado_RunPass(CountingFrame);
    EXPECT_EQ(HBMmgr::IsHomeMenuEnabled(), 1);
}

// The menu's result is picked up in the first pass, which still runs its frame, and acted on in
// the second, although the save is never cleared.
TEST_F(BootLoopTest, ReturnToMenuDoesNotWaitForTheSave) {
    GameState::SetSavingForTest(true);
    HBMmgr::SetNextResultForTest(2);
    Bravado_RunPass(CountingFrame);
    EXPECT_TRUE(gExits.empty());
    HostCallLog_Take();
    Bravado_RunPass(CountingFrame);
    EXPECT_EQ(gExits, std::vector<int>{OS_EXIT_RETURN_TO_MENU});
    std::vector<std::string> calls = HostCallLog_Take();
    // Only the leading entries are compared, as many as kQuiet holds, so calls logged after the
    // quieting do not matter here.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + kQuiet.size()), kQuiet);
    EXPECT_EQ(gFrames, 1) << "the frame does not run once the console is quieted";
}

TEST_F(BootLoopTest, StartUpDiscErrorModeLeavesTheSoundAlone) {
    Bravado_SetStartUpDVDErrorHandling(1);
    OSHost_PressPower();
    Bravado_RunPass(CountingFrame);
    std::vector<std::string> calls = HostCallLog_Take();
    for (const std::string& c : calls) EXPECT_EQ(c.find("SoundMgr"), std::string::npos) << c;
    EXPECT_EQ(gExits, std::vector<int>{OS_EXIT_SHUTDOWN});
}

// No pass is run: the callback itself quiets the console and exits before it returns.
TEST_F(BootLoopTest, ReturnToMenuCallbackLeavesToTheDataManager) {
    ReturnToMenuCallback();
    EXPECT_EQ(WithoutSwaps(HostCallLog_Take()), kQuiet);
    EXPECT_EQ(gExits, std::vector<int>{OS_EXIT_DATA_MANAGER});
}

TEST_F(BootLoopTest, FrameRunsJobsInOrderWithRenderTimeZero) {
    // Static because the job lambdas capture nothing and could not reach a local otherwise; it is
    // cleared below as it keeps its contents if the test is repeated in one process.
    static std::vector<float> times;
    times.clear();
    Bravado_vFPS = 60;
    Job__New([](Job* j, void*) { times.push_back(j->time); }, 0);
    JobLib_ExecuteRenderJobs(0);
    // A new job goes to the active manager, so this switch makes the next one a render job. The
    // update manager is made active again before the loop runs.
    JobLib_pActiveMgr = JobLib_pRenderMgr;
    Job__New([](Job* j, void*) { times.push_back(j->time + 100); }, 0);
    JobLib_pActiveMgr = JobLib_pUpdateMgr;
    Bravado_Mainloop();
    // The render job adds 100 to its time, which tells the two entries apart: 1/60 from the update
    // job first, then 0 + 100 from the render job.
    EXPECT_EQ(times, (std::vector<float>{1.0f / 60.0f, 100.0f}));
}
