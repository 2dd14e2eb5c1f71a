// Every test leaves the process-wide state it changed at rest, so that the whole test program can run
// in one process, in any order, as well as one suite per process. A test that leaves a known piece of
// it changed is reported by name (the state is put back for the tests after it) and the run fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/ai_manager.h"
#include "ai/ai_spatial_mgr.h"
#include "character/person_sim.h"
#include "core/dataset.h"
#include "character/person_sim_mgr.h"
#include "core/boot_wii.h"
#include "core/components/factory_mgr.h"
#include "core/files/content_mgr.h"
#include "core/heap.h"
#include "game/cutscene_in_game_mgr.h"
#include "host/gx/gx_host.h"
#include "core/input/controller_mgr.h"
#include "core/job.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/os/os_test_clock.h"
#include "host/soundkit/soundkit_host.h"
#include "platform/game_state.h"
#include "platform/hbm_mgr.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_motion_blur.h"
#include "sound/sound_mgr.h"
#include "tests/support/sound_mgr_scope.h"
#include "ui/gl_text_mgr.h"
#include "ui/scroll_credits.h"
#include "ui/subtitle_mgr.h"

namespace {

// The data sets' fix functions, type by type: fix-ups, then fix-downs.
struct FixTables {
    DatasetFixFn fn[2 * kDatasetNumTypes];
    bool operator==(const FixTables&) const = default;
};
FixTables CurrentFixTables() {
    FixTables t;
    for (int type = 0; type < kDatasetNumTypes; ++type) {
        t.fn[type] = Dataset_GetFixup(type);
        t.fn[kDatasetNumTypes + type] = Dataset_GetFixdown(type);
    }
    return t;
}

int JobsListed() {
    int n = 0;
    for (JobMgr* mgr : {JobLib_pUpdateMgr, JobLib_pRenderMgr})
        for (Node_t* j = mgr ? List_First(JobMgr_Jobs(mgr)) : nullptr; j; j = Node_Next(j)) ++n;
    return n;
}

// The screen's size in layout units, its 4:3 part, and whether it is wide.
struct ScreenSize {
    float w, h, sdW, sdH;
    int wide;
    bool operator==(const ScreenSize&) const = default;
};
ScreenSize Screen() {
    return {ORTHO_W, ORTHO_H, ORTHO_SD_W, ORTHO_SD_H, Bravado_isWideScreen};
}

// The frame rate asked for (0: measured) and the last frame's time.
struct FrameTime {
    float fps, delta;
    bool operator==(const FrameTime&) const = default;
};

class StateGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        mPushed = Mem_iPushed;
        mHeap = Mem_pCore1Heap;
        mTestClock = OSHost_TestClockOn();
        mCallLog = HostCallLog_Enabled();
        mSoundOutput = SoundKitHost_WantedOutput();
        mScale = GXHost_Scale();
        SoundsAtStart();
        mText = glTextMgr::mpMgr != nullptr;
        mJobs = JobsListed();
        mDelayed = MemDelay_Waiting();
        mFixTables = CurrentFixTables();
        mControllers = ControllerMgr::mpInstance;
        mCounters = PersonSim::mbCounterAttacksEnabled;
        mDeathTestStyle = GTEST_FLAG_GET(death_test_style);
        mLooseRecords = GameState::LooseRecords();
        mScreen = Screen();
        mAi = AiManager::GetInstance() || AiSpatialMgr::GetInstance();
        mActiveCB = FactoryMgr::HasActiveCB();
        mFrameTime = {Bravado_vFPS, Bravado_vDelta};
        mSubtitles = SubtitleMgr::mpInstance != nullptr;
        mCredits = ScrollCredits::mpInstance != nullptr;
        mMotionBlur = __gl.motionBlurAmount;
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const int reads = DVDContentMgr::mReadsInProgress;
        if (reads != 0) {
            // A finished test has no disc read in flight; -1 (every read cancelled) is left by a reset.
            Leak(test, "left DVDContentMgr::mReadsInProgress at %d", reads);
            DVDContentMgr::mReadsInProgress = 0;
        }
        if (HBMmgr::IsHomeMenuStart()) {
            Leak(test, "left the HOME menu open");
            HBMmgr::Destroy();
        }
        if (Mem_iPushed != mPushed || Mem_pCore1Heap != mHeap) {
            Leak(test, "left %d heap(s) pushed where it found %d", Mem_iPushed, mPushed);
            while (Mem_iPushed > mPushed)
                Mem_SetHeap(nullptr);
            Mem_pCore1Heap = mHeap;
        }
        if (const int jobs = JobsListed(); jobs != mJobs) {
            // Jobs left in the lists run in the next test's frames.
            Leak(test, "left %d job(s) in the job lists where it found %d", jobs, mJobs);
            if (jobs > mJobs) JobLib_Flush();
        }
        if (const int delayed = MemDelay_Waiting(); delayed > mDelayed) {
            // Blocks left waiting are freed in some later test's frames, their heaps perhaps gone.
            Leak(test, "left %d block(s) waiting for a delayed free", delayed);
            MemDelay_FreeWaiting();
        }
        if (!(CurrentFixTables() == mFixTables)) {
            // The next test's data sets would be fixed by this one's readers.
            Leak(test, "left the data sets' fix functions changed");
            Dataset_ResetFixTables();
        }
        if (ControllerMgr::mpInstance != mControllers) {
            // A controller manager left made keeps its records (connected, the device) for the next.
            Leak(test, "left the controller manager %s", mControllers ? "gone" : "made");
            if (!mControllers) ControllerMgr::DestroyInstance();
        }
        if (PersonSim::mbCounterAttacksEnabled != mCounters) {
            Leak(test, "left the counter-attacks %s", mCounters ? "off" : "on");
            PersonSim::mbCounterAttacksEnabled = mCounters;
        }
        if (GTEST_FLAG_GET(death_test_style) != mDeathTestStyle) {
            // The next test's death tests would start the program again instead of forking it.
            Leak(test, "left the death test style \"%s\"", GTEST_FLAG_GET(death_test_style).c_str());
            GTEST_FLAG_SET(death_test_style, mDeathTestStyle);
        }
        if (OSHost_TestClockOn() != mTestClock) {
            Leak(test, "left the test clock %s", mTestClock ? "off" : "on");
            OSHost_SetTestClock(mTestClock);
        }
        if (GXHost_Scale() != mScale) {
            Leak(test, "left the picture's scale at %u where it found %u", GXHost_Scale(), mScale);
            GXHost_SetScale(mScale);
        }
        if (HostCallLog_Enabled() != mCallLog) {
            Leak(test, "left the host call log %s", mCallLog ? "off" : "on");
            HostCallLog_Enable(mCallLog);
        }
        if (const size_t calls = HostCallLog_Count(); !HostCallLog_Enabled() && calls > 0) {
            // The next test that turns the log on would take these calls as its own.
            Leak(test, "left %zu call(s) in the host call log", calls);
            HostCallLog_Take();
        }
        if (SoundKitHost_WantedOutput() != mSoundOutput) {
            // The next test's sound kit would open that output: a silent one captures nothing.
            Leak(test, "left the sound kit's output at %d where it found %d",
                 int(SoundKitHost_WantedOutput()), int(mSoundOutput));
            SoundKitHost_SetOutput(mSoundOutput);
        }
        if (CutSceneInGameMgr::IsForcedForTest()) {
            Leak(test, "left the cutscene manager's answers forced");
            CutSceneInGameMgr::SetPlayingForTest(-1, 1);
            CutSceneInGameMgr::SetPauseableForTest(0);
        }
        // Objects placed without a game state keep their saved states in loose stores; the next test's
        // objects of the same names would come back in them. Put back quietly: a test that places
        // objects has no other way to end them.
        if (GameState::LooseRecords() > mLooseRecords) GameState::FlushLoose();
        if (Screen() != mScreen) {
            // The next test's pointer and layout would be worked out on this one's screen.
            Leak(test, "left the screen %gx%g (wide %d) where it found %gx%g (wide %d)", double(ORTHO_W),
                 double(ORTHO_H), Bravado_isWideScreen, double(mScreen.w), double(mScreen.h), mScreen.wide);
            ORTHO_W = mScreen.w, ORTHO_H = mScreen.h, ORTHO_SD_W = mScreen.sdW, ORTHO_SD_H = mScreen.sdH;
            Bravado_isWideScreen = mScreen.wide;
        }
        if (PersonSimMgr::PreloadingDoneForTest() >= 0) {
            Leak(test, "left the answer of IsPreloadingDone forced");
            PersonSimMgr::SetPreloadingDoneForTest(-1);
        }
        if (!mAi && (AiManager::GetInstance() || AiSpatialMgr::GetInstance())) {
            // Made by a query or a frame of the test's world, it keeps NPCs of that world for the next.
            Leak(test, "left the AI manager made");
            AiManager::Destroy();
            AiSpatialMgr::Destroy();
        }
        if (FrameTime{Bravado_vFPS, Bravado_vDelta} != mFrameTime) {
            // The next test's gestures and frames would be measured at this one's frame rate.
            Leak(test, "left the frame time %g s (fixed rate %g) where it found %g s (%g)", double(Bravado_vDelta),
                 double(Bravado_vFPS), double(mFrameTime.delta), double(mFrameTime.fps));
            Bravado_vFPS = mFrameTime.fps, Bravado_vDelta = mFrameTime.delta;
        }
        if (SubtitleMgr::mpInstance && !mSubtitles) {
            // The next test's manager would be this one, its class never set in that test's script machine.
            Leak(test, "left the subtitle manager made");
            SubtitleMgr::Destroy();
        }
        if (ScrollCredits::mpInstance && !mCredits) {
            // The next test's credits would be this one's, their record gone with its descriptors.
            Leak(test, "left the scrolling credits made");
            ScrollCredits::Destroy();
        }
        if (FactoryMgr::HasActiveCB() && !mActiveCB) {
            // The next test's placed objects would be made only for the mission that runs.
            Leak(test, "left the placed objects' mission check registered");
            FactoryMgr::RegisterActiveCB(nullptr);
        }
        if (__gl.motionBlurAmount != mMotionBlur) {
            // The next test's frames would be laid over the frames before them.
            Leak(test, "left the motion blur at %g where it found %g", double(__gl.motionBlurAmount),
                 double(mMotionBlur));
            glSetMotionBlurExt(mMotionBlur);
        }
        SoundsAtEnd(test);
        if (glTextMgr::mpMgr && !mText) {
            // its font read may be in the hands of a disc streamer the test has ended
            Leak(test, "left the text manager made");
            glTextMgr::Destroy();
        }
    }
    // The sound manager: a test that made it drops it (it holds the sound kit's one event system); one
    // that found it leaves its pauses as they were.
    void SoundsAtStart() {
        mSounds = SoundMgr_IsMade();
        Cinder::Sound::SoundMgr* mgr = mSounds ? Cinder::Sound::SoundMgr_Get() : nullptr;
        mPauses = mgr ? mgr->GetPauseCount() : 0;
        mFullPauses = mgr ? mgr->GetFullPauseCount() : 0;
    }
    void SoundsAtEnd(const ::testing::TestInfo& test) {
        if (!SoundMgr_IsMade()) return;
        if (!mSounds) {
            Leak(test, "left the sound manager made");
            SoundMgr_Drop();
            return;
        }
        Cinder::Sound::SoundMgr* mgr = Cinder::Sound::SoundMgr_Get();
        if (mgr->GetPauseCount() != mPauses || mgr->GetFullPauseCount() != mFullPauses) {
            Leak(test, "left the sounds paused %d time(s) (%d of them all) where it found %d (%d)",
                 mgr->GetPauseCount(), mgr->GetFullPauseCount(), mPauses, mFullPauses);
            SoundMgr_Drop();
        }
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (mLeaks == 0) return;
        std::fprintf(stderr, "state guard: %d test(s) left process-wide state changed\n", mLeaks);
        std::fflush(nullptr);
        std::_Exit(1);
    }
    template <class... A> void Leak(const ::testing::TestInfo& test, const char* what, A... args) {
        std::fprintf(stderr, "state guard: %s.%s ", test.test_suite_name(), test.name());
        if constexpr (sizeof...(args) == 0)
            std::fputs(what, stderr);
        else
            std::fprintf(stderr, what, args...);
        std::fputc('\n', stderr);
        ++mLeaks;
    }
    int mLeaks = 0;
    int mPushed = 0;
    Heap* mHeap = nullptr;
    bool mTestClock = false;
    bool mCallLog = false;
    SoundKitOutput mSoundOutput = SOUNDKIT_OUTPUT_LOOPBACK;
    u32 mScale = 1;
    bool mSounds = false;
    int mPauses = 0;
    int mFullPauses = 0;
    bool mText = false;
    int mJobs = 0;
    int mDelayed = 0;
    FixTables mFixTables = {};
    ControllerMgr* mControllers = nullptr;
    s32 mCounters = 1;
    std::string mDeathTestStyle;
    int mLooseRecords = 0;
    ScreenSize mScreen = {};
    bool mAi = false;
    bool mActiveCB = false;
    FrameTime mFrameTime = {};
    bool mSubtitles = false;
    bool mCredits = false;
    float mMotionBlur = 0;
};

const bool sStateGuardInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StateGuard);
    return true;
}();

} // namespace
