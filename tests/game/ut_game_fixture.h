// The game object run by the root job over the sample disc: the game registers as "Game Unittest"
// and the root job starts it once loaded. Helpers drive frames, the primary remote and the state.
#pragma once
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ai/ai_spatial_mgr.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "game/ut_game.h"
#include "host/os/call_log.h"
#include "platform/movie.h"
#include "sound/sound_mgr.h"
#include "core/input/controller_mgr.h"
#include "core/input/input_mgr.h"
#include "tests/startup/game_root_fixture.h"
#include "ui/overlay.h"

class UTGameTest : public GameRootTest {
  protected:
    void TearDown() override {
        if (mStarted) {
            mGame.Destroy();
            Root()->running = nullptr; // ended here: the root job's end has nothing left to end
        }
        AiSpatialMgr::Destroy(); // made by the frames of a game run without a world
        if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->DestroyInternal();
        GameRootTest::TearDown();
    }

    // Loads, starts the game and runs until it shows its first strap page.
    void Boot() {
        // player 1 on channel 0, its remote connected (the tests write its record directly)
        ControllerMgr::mpInstance->CreateInternal(reinterpret_cast<void*>(1), nullptr);
        ControllerMgr::mpInstance->GetInput(0)->connected = 1;
        ControllerMgr::mpInstance->GetInput(0)->deviceType = KPAD_DEV_NUNCHUK;
        Start();
        ASSERT_TRUE(RunUntil([&] { return Loaded(); }));
        ASSERT_EQ(Root()->running, &mGame);
        mStarted = true;
    }

    // After Boot, straight to the title's load: the static data in, the warnings and logos skipped;
    // with sound, its settings and records too, and the sound manager started as the start-up does.
    void LoadTitle(bool sound) {
        mGame.mStatusScriptLoaded = 1;
        if (sound) {
            DB_QFile(10, "global/scripts/sndbnk.ddf", nullptr, nullptr);
            DB_QFile(10, "global/scripts/sounds.ddf", nullptr, nullptr);
        }
        mGame.LoadStaticData();
        ASSERT_TRUE(RunUntil([] { return DB_Pending() == 0; }));
        DescMgr::Fixup();
        if (sound) Cinder::Sound::SoundMgr_Get()->Init();
        mGame.SwitchState(UTGame::STATE_TITLE_LOAD_TITLE, 0);
    }
    void BootToTitle(bool sound = false) {
        Boot();
        if (HasFatalFailure()) return;
        LoadTitle(sound);
    }

    // From the title, a new game in a world (the only one) that plays the mission, its movie skipped as a
    // resumed game skips it: + on the title's prompt (it takes presses once the title world shows it; A
    // ends the intro movie a title left idle plays).
    void StartNewGame(WorldDesc& world, const char* mission) {
        world = WorldDesc{};
        world.isNewGameStartWorld = 1;
        world.mission = Cinder::Crc32(mission).Value();
        mGame.mapWorlds[0] = &world;
        mGame.mWorldCount = 1;
        ASSERT_TRUE(RunToState(UTGame::STATE_TITLE_RUN_MISSION))
            << "no title to start the mission from: " << Where();
        Frame();
        for (int i = 0; i < 600 && mGame.mState == UTGame::STATE_TITLE_RUN_MISSION && !Overlay::IsPaused();
             ++i) {
            if (i % 30 == 0)
                Press(CMovie::sbMoviePlaying ? INPUT_BTN_A : INPUT_BTN_PLUS);
            else
                Frame();
        }
        ASSERT_TRUE(RunToState(UTGame::STATE_LOAD_MISSION))
            << "the title's prompt took no new game: " << Where();
        mGame.mResumeGame = 1;
        ASSERT_TRUE(RunToState(UTGame::STATE_RUN)) << "the mission did not start: " << Where();
    }

    // Where the game stands, for a failure's message.
    std::string Where() const {
        char line[200];
        std::snprintf(line, sizeof line, "the game is in %s (step %u), %d disc files pending%s%s%s",
                      UTGame::StateName(mGame.mState), unsigned(mGame.mStateParam), DB_Pending(),
                      CMovie::sbMoviePlaying ? ", a movie playing" : "",
                      Overlay::IsPaused() ? ", paused" : "",
                      Overlay::IsGameLock() ? ", a prompt holding the game" : "");
        return line;
    }

    // Runs frames until the game is in the state (and step), at most limit frames: a count, not a
    // time, so a slow (sanitized, loaded) build runs as many. The disc threads get their turn between
    // frames.
    bool RunToState(unsigned state, unsigned step = 0, int limit = 12000) {
        for (int frames = 0; frames <= limit; ++frames) {
            if (mGame.mState == state && mGame.mStateParam >= step) return true;
            Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    // A new press of the buttons on the primary remote for one frame, read as a frame reads the remote
    // (the scripts' input table too: script menus read it), and let go at the next read.
    void Press(u32 buttons) {
        Input* in = ControllerMgr::mpInstance->GetInput(0);
        Input_Update(in, in->connected, 1.0f / 60, nullptr, nullptr, buttons, nullptr, 0, 0, 0, 0);
        if (InputMgr::mpInstance) InputMgr::UpdateScriptInput(0);
        Frame();
        Input_Update(in, in->connected, 1.0f / 60, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0);
        if (InputMgr::mpInstance) InputMgr::UpdateScriptInput(0);
    }

    void Seconds(float s) {
        for (int i = 0, n = int(s * 60.0f + 0.5f); i < n; ++i)
            Frame();
    }

    UTGame mGame;
    bool mStarted = false;
};
