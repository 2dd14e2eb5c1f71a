// The system conditions: bad streaming, a lost controller and disc errors; how each is detected,
// what its state does every frame and how the game returns to where it was.
#include "core/files/content_mgr.h"
#include "game/ut_game.h"
#include "host/dvd/dvd.h"
#include "platform/hbm_mgr.h"
#include "core/input/input.h"
#include "ui/overlay.h"

namespace {
DVDFileInfo sProbe;
bool sbProbeOpen = false;
alignas(32) u8 saProbeBuffer[32];

Input* PlayerInputOf(const ControllerMgr::ControllerStatus& status) {
    return ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPlayerInput(status.player - 1) : nullptr;
}
} // namespace

void UTGame::DVDReadCallback(s32, DVDFileInfo*) {}

bool UTGame::SwitchStateOnControllerLost() {
    if (!mControllerCheck || !ControllerMgr::mpInstance) return false;
    ControllerMgr::ControllerStatus status{1, 0, 0};
    if (ControllerMgr::mpInstance->CheckAllPlayerControllers(status)) {
        mLostStatus.status = 0;
        mLostStatus.player = 0;
        return false;
    }
    if (status.status == mLostStatus.status && status.player == mLostStatus.player) return false;
    mLostStatus = status;
    mpLostInput = PlayerInputOf(status);
    if (mState != STATE_CONTROLLER_LOST) {
        mLostReturnState = mState;
        mLostReturnParam = mStateParam;
    }
    SwitchState(STATE_CONTROLLER_LOST, 0);
    return true;
}

void UTGame::UpdateStateControllerLost(float) {
    HBMmgr::SetHomeMenuEnable(1);
    mControllerCheck = 0;
    if (!ControllerMgr::mpInstance) return;
    ControllerMgr::ControllerStatus status{1, 0, 0};
    const bool allWell = ControllerMgr::mpInstance->CheckAllPlayerControllers(status) != 0;
    if (!mpLostInput || !(mpLostInput->pressed & INPUT_BTN_A)) return;
    if (!allWell) {
        if (status.player == mLostStatus.player && status.status == mLostStatus.status) return;
        mLostStatus = status;
        mpLostInput = PlayerInputOf(status);
        SwitchState(STATE_CONTROLLER_LOST, 0);
        return;
    }
    mLostStatus.status = 0;
    mpLostInput = nullptr;
    SwitchState(mLostReturnState, mLostReturnParam);
}

void UTGame::OnDVDErrorCB(int code, void* user) {
    auto* game = static_cast<UTGame*>(user);
    if (code != 0) {
        if (game->mState == STATE_DVD_ERROR) return;
        if (game->mState == STATE_CONTROLLER_LOST) {
            game->mDiscReturnState = game->mLostReturnState;
            game->mDiscReturnParam = game->mLostReturnParam;
            // the disc error replaces the controller problem: forgotten, the check finds it again
            game->mLostStatus.status = 0;
            game->mLostStatus.player = 0;
            game->mpLostInput = nullptr;
        } else {
            game->mDiscReturnState = game->mState;
            game->mDiscReturnParam = game->mStateParam;
        }
        game->mDiscErrorCode = code;
        game->mControllerCheck = 0;
        game->SwitchState(STATE_DVD_ERROR, 0);
    } else if (game->mState == STATE_DVD_ERROR) {
        game->mControllerCheck = 1;
        game->SwitchState(game->mDiscReturnState, game->mDiscReturnParam);
    }
}

void UTGame::UpdateStateDVDError(float) {
    HBMmgr::SetHomeMenuEnable(1);
    mControllerCheck = 0;
    if (!sbProbeOpen) {
        sbProbeOpen = true;
        if (DVDOpen("system.cnf", &sProbe))
            DVDReadAsyncPrio(&sProbe, saProbeBuffer, 0, 0, DVDReadCallback, 2);
    }
    const s32 status = DVDGetDriveStatus();
    if (status == DVD_STATE_END) {
        ContentMgr::mErrorCode = 0;
        DVDClose(&sProbe);
        sbProbeOpen = false;
        OnDVDErrorCB(0, this);
        mLastDriveStatus = status;
        return;
    }
    if (mLastDriveStatus > 0 && mLastDriveStatus != status &&
        (status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY)) {
        // the condition changed: the scripts are told again, nothing is paused or resumed
        const int safe = VM::GetSafeStackIndex();
        VM::GetStack(safe)->Set(VM::TYPE_USERDATA, kStatusDVDError);
        VM::Call(kConditionExitFn, safe, 1, -1);
        VM::GetStack(safe)->Set(VM::TYPE_USERDATA, kStatusDVDError);
        VM::GetStack(safe + 1)->SetNumber(float(status));
        VM::GetStack(safe + 2)->SetNil();
        VM::GetStack(safe + 3)->SetNil();
        VM::Call(kConditionEnterFn, safe, 4, -1);
    }
    mLastDriveStatus = status;
}

void UTGame::OnBadStreamingCB(int bad, void* user) {
    auto* game = static_cast<UTGame*>(user);
    if (bad) {
        // The end of the condition goes back to the state it interrupted: a mission still loading has
        // no player to run, a title or credits world no mission.
        if (game->mState != STATE_BAD_STREAMING) {
            game->mBadStreamingReturnState = game->mState;
            game->mBadStreamingReturnParam = game->mStateParam;
        }
        Overlay::StartBadStreaming();
        game->SwitchState(STATE_BAD_STREAMING, 0);
        return;
    }
    if (game->mState == STATE_BAD_STREAMING) {
        game->SwitchState(game->mBadStreamingReturnState, game->mBadStreamingReturnParam);
    } else if (game->mState == STATE_DVD_ERROR && game->mDiscReturnState == STATE_BAD_STREAMING) {
        // a disc error took over the condition: it returns where the bad streaming would have
        game->mDiscReturnState = game->mBadStreamingReturnState;
        game->mDiscReturnParam = game->mBadStreamingReturnParam;
    }
    Overlay::EndBadStreaming();
}

void UTGame::UpdateStateBadStreaming(float) {
    mControllerCheck = 0;
    HBMmgr::SetHomeMenuEnable(0);
}
