// The title, credits and mission-chain states. Stand-ins until the title world and the missions
// land: the title shows the test menu of the registered top-level objects, the scripts' requests
// are obeyed where the states read them, and a mission that cannot load yet returns to the title.
#include "core/boot_wii.h"
#include "core/files/file.h"
#include "core/game_root.h"
#include "core/stream/stream_mgr.h"
#include "game/skydome.h"
#include "game/ut_game.h"
#include "host/os/os.h"
#include "platform/game_state.h"
#include "platform/hbm_mgr.h"
#include "platform/movie.h"
#include "player/input.h"
#include "ui/overlay.h"

namespace {
// Moves the game between title, credits and mission, mostly with states that set a few flags and
// switch on within the same call. The title, run and pause states are where play rests: they read
// the bits of mRequestWord and choose the way out. The title's exits delete the skydomes before
// anything else is entered. mbCreditsMode and mbMissionActive carry the choice across switches, so
// they have to be set before the state that reads them is entered. RenderStateTitleMission draws
// the title and can hand control to another top-level object.
const Input* Primary() {
    return ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPrimaryInput() : nullptr;
}
} // namespace

void UTGame::UpdateStateTitleLoadTitle(float) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(0);
    mAlternateStart = 0;
    Overlay::SetFadeRate(0.5f);
    // mbCreditsMode decides here between credits and title, so whoever wants the credits sets it
    // before switching to this state.
    SwitchState(mbCreditsMode ? STATE_CREDITS_RUN_MISSION : STATE_TITLE_RUN_MISSION, 0);
}

void UTGame::UpdateStateTitleLoadMission(float) {
    mControllerCheck = 1;
    SwitchState(STATE_TITLE_START_MISSION, 0);
}

void UTGame::UpdateStateTitleStartMission(float) {
    mControllerCheck = 1;
    SwitchState(STATE_TITLE_PRE_RUN_MISSION, 0);
}

void UTGame::UpdateStateTitlePreRunMission(float) {
    mControllerCheck = 0;
    SwitchState(mbCreditsMode ? STATE_CREDITS_RUN_MISSION : STATE_TITLE_RUN_MISSION, 0);
}

void UTGame::UpdateStateTitleRunMission(float) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(1);
    // Requests are not looked at until GameState is idle, and the fade-in waits for that as well.
    if (!GameState::isIdle()) return;
    // The parameter marks the fade as started. Coming back from a lost controller restores
    // parameter 1, so the title does not fade in a second time.
    if (mStateParam == 0) {
        // fade in from the boot's black
        Overlay::SetFadeAmount(1.0f, 0, 0, 0);
        Overlay::SetFadeRate(-2.0f);
        mStateParam = 1;
    }
    // The order is the priority: with the new game and credits bits both set, the new game wins.
    if (mRequestWord & REQUEST_NEW_GAME)
        SwitchState(STATE_TITLE_END_TO_NEW_GAME, 0);
    else if (mRequestWord & REQUEST_RESUME)
        SwitchState(STATE_TITLE_END_TO_LOAD_GAME, 0);
    else if (mRequestWord & REQUEST_CREDITS)
        SwitchState(STATE_TITLE_END_TO_CREDITS, 0);
}

void UTGame::UpdateStateTitleEndToWorldSelect(float) {
    mControllerCheck = 0;
    DeleteSkydomes();
    SwitchState(STATE_WORLD_SELECT, 0);
}

void UTGame::UpdateStateTitleEndToNewGame(float) {
    mControllerCheck = 0;
    DeleteSkydomes();
    // With a mission still active the way leads through the end-mission states first, which clear
    // mbMissionActive and go back to the title load.
    SwitchState(mbMissionActive ? STATE_PRE_END_MISSION : STATE_LOAD_MISSION, 0);
}

void UTGame::UpdateStateTitleEndToLoadGame(float) {
    mControllerCheck = 0;
    DeleteSkydomes();
    mbMissionActive = 1;
    SwitchState(STATE_LOAD_MISSION, 0);
}

void UTGame::UpdateStateTitleEndToMinigame(float) {
    mControllerCheck = 0;
    DeleteSkydomes();
    SwitchState(STATE_LOAD_MISSION, 0);
}

void UTGame::UpdateStateTitleEndToTitle(float) {
    mControllerCheck = 0;
    DeleteSkydomes();
    SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void UTGame::UpdateStateTitleEndToCredits(float) {
    mControllerCheck = 0;
    DeleteSkydomes();
    // Set before the switch, because the title load reads it to pick the credits state.
    mbCreditsMode = 1;
    SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void UTGame::UpdateStateTitleEndToBootMovies(float) {
    mControllerCheck = 0;
    DeleteSkydomes();
    SwitchState(STATE_MOVIES, 0);
}

void UTGame::UpdateStateCreditsRunMission(float) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(1);
    // no credits world yet: the credits are over at once
    mbCreditsMode = 0;
    // The flag was cleared first, since the title load would otherwise pick the credits again and
    // go round for ever. With mbCreditsEndMission 0 the path is title end, title load, title run.
    SwitchState(mbCreditsEndMission ? STATE_TITLE_END_TO_LOAD_GAME : STATE_TITLE_END_TO_TITLE, 0);
}

void UTGame::UpdateStateWorldSelect(float) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(1);
    const Input* in = Primary();
    if (in && (in->pressed & INPUT_BTN_A)) SwitchState(mbMissionActive ? STATE_PRE_END_MISSION : STATE_LOAD_MISSION, 0);
}

void UTGame::UpdateStateLoadMission(float) {
    mControllerCheck = 1;
    OSReport("UTGame: missions cannot be loaded yet; back to the title\n");
    // Left at 1, this would send the next new game or world selection to the end-mission states
    // instead of the load.
    mbMissionActive = 0;
    SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void UTGame::UpdateStateStartMission(float) {
    mControllerCheck = 1;
    SwitchState(STATE_PRE_RUN, 0);
}

void UTGame::UpdateStatePreRun(float) {
    mControllerCheck = 0;
    SwitchState(STATE_RUN, 0);
}

void UTGame::UpdateStateRun(float t) {
    HBMmgr::SetHomeMenuEnable(1);
    // The first call after pre-run has parameter 0 and keeps the check off; from the second call
    // on it is on. A return from a lost controller restores parameter 1, so the check is back at
    // once.
    if (mStateParam >= 1) mControllerCheck = 1;
    mStateParam = 1;
    UpdateSkydomes(t);
    // Quitting goes before a transition, and a transition before a pause, when several are wanted
    // in the same frame.
    if (mRequestWord & REQUEST_QUIT_TO_TITLE) {
        mbQuitToTitle = 1;
        SwitchState(STATE_PRE_END_MISSION, 0);
    } else if (mRequestWord & REQUEST_TRANSITION) {
        SwitchState(STATE_TRANSITION, 0);
    } else if (Overlay::IsPaused()) {
        SwitchState(STATE_PAUSE, 0);
    }
}

void UTGame::UpdateStatePause(float) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(1);
    // While the game lock holds, neither requests nor the end of the pause are acted on.
    if (Overlay::IsGameLock()) return;
    // REQUEST_RESUME ends the mission here like the other two. Going back to play is not a
    // request: it happens when Overlay no longer reports a pause.
    if (mRequestWord & (REQUEST_RESUME | REQUEST_ABANDON | REQUEST_QUIT_TO_TITLE)) {
        if (mRequestWord & REQUEST_ABANDON) mbAbandon = 1;
        if (mRequestWord & REQUEST_QUIT_TO_TITLE) mbQuitToTitle = 1;
        SwitchState(STATE_PRE_END_MISSION, 0);
    } else if (!Overlay::IsPaused()) {
        SwitchState(STATE_RUN, 0);
    }
}

void UTGame::UpdateStateTransition(float) {
    if (mpTransitionCallback) {
        VM::VMObject* callback = mpTransitionCallback;
        // Cleared before the call, so a callback that registers a new transition does not have it
        // wiped afterwards. The old object is unlocked only once the call has returned.
        mpTransitionCallback = nullptr;
        VM::Call(callback, VM::GetSafeStackIndex(), 0, -1);
        VM::UnlockObject(callback);
    }
    SwitchState(STATE_RUN, 0);
}

void UTGame::UpdateStateRestartMission(float t) {
    mControllerCheck = 0;
    mStateTimer += t;
    if (mStateTimer >= 3.0f) SwitchState(STATE_RESTART_MISSION_NOW, 0);
}

void UTGame::UpdateStateRestartMissionNow(float) {
    mControllerCheck = 0;
    // The restart goes back to the start-mission state and does not pass through the load again.
    if (GameState::isIdle()) SwitchState(STATE_START_MISSION, 0);
}

void UTGame::UpdateStatePreEndMission(float) {
    mControllerCheck = 0;
    HBMmgr::SetHomeMenuEnable(1);
    SwitchState(STATE_END_MISSION, 0);
}

void UTGame::UpdateStateEndMission(float) {
    mControllerCheck = 1;
    DeleteSkydomes();
    mbMissionActive = 0;
    // The run and pause states set these on the way out; clearing them keeps one mission's quit or
    // abandon from carrying over into the next.
    mbQuitToTitle = mbAbandon = 0;
    SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void UTGame::UpdateStateGameoverScreen(float) {
    mControllerCheck = 1;
    const Input* in = Primary();
    if (in && (in->pressed & (INPUT_BTN_ONE | INPUT_BTN_A))) SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void UTGame::UpdateStateDestroy(float) {
    mControllerCheck = 0;
    HBMmgr::SetHomeMenuEnable(0);
    mDone = 1;
}

void UTGame::RenderStateTitleMission() {
    // A playing movie has the screen to itself, so neither the title nor the test menu is drawn
    // over it.
    if (CMovie::sbMoviePlaying) return;
    if (!mbCreditsMode) Overlay::RenderTitle(mState == STATE_TITLE_RUN_MISSION);
    RenderGameRunning();
    if (mState != STATE_TITLE_RUN_MISSION) return;
    // The title world's menu comes with the missions: until then the title offers the test menu.
    GameRoot* root = Game_GetRoot();
    // The menu is offered only while this game is the running object, so the comparison after the
    // call can tell that the menu changed it.
    if (!root || root->running != this) return;
    Game_TestMenu(root, this);
    if (root->running != this) {
        // another object runs now: disc errors go back to the root job's own screen
        StreamMgr::SetDVDErrorCB(Game_OnDvdError, root);
        // The file object may not exist, hence the test. Its error callback is removed, so it no
        // longer reports to the handler set before.
        if (CFile* file = CFile::GetInstance()) file->SetErrorCB(nullptr, nullptr);
        Bravado_SetStartUpDVDErrorHandling(1);
        // The title's fade may still be on its way down from 1.0; zero amount and zero rate keep
        // it from covering the object that runs now.
        Overlay::SetFadeAmount(0, 0, 0, 0);
        Overlay::SetFadeRate(0);
    }
}
