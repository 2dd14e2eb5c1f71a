// The game object run by the root job over the sample disc: the game registers as "Game Unittest"
// and the root job starts it once loaded. Helpers drive frames, the primary remote and the state.
#pragma once
#include <chrono>
#include <string>
#include <thread>

#include "ai/ai_spatial_mgr.h"
#include "core/script/script_mgr.h"
#include "game/ut_game.h"
#include "host/os/call_log.h"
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
