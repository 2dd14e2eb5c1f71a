// Whether a save may start now, and the save game's flags as the rest of the game asks for them.
#include "core/hud_query.h"
#include "platform/game_state.h"
#include "platform/save_game.h"

GameState* GameState::pGS = nullptr;
int GameState::sIsWiiShuttingDown = 0;

namespace {
int sForceSaving = -1;
int sForceIdle = -1;
} // namespace

bool GameState::isIdle() {
    if (sForceIdle >= 0) return sForceIdle != 0;
    if (Hud_GetSystemConditionCount() != 0) return false;
    // without a game state nothing can be saving
    if (!pGS) return true;
    SaveGame* sg = pGS->mpSaveGame;
    return !sg || sg->isIdle() || sg->isAutoSaving();
}

bool GameState::isSaving() {
    if (sForceSaving >= 0) return sForceSaving != 0;
    return pGS && pGS->mpSaveGame && pGS->mpSaveGame->isSaving();
}

bool GameState::isAutoSaving() {
    return pGS && pGS->mpSaveGame && pGS->mpSaveGame->isAutoSaving();
}

void GameState::SetAllowUpdateSaveGame(int allow) {
    if (pGS && pGS->mpSaveGame) pGS->mpSaveGame->mAllowUpdates = u8(allow ? 1 : 0);
}

int GameState::AllowUpdateSaveGame() {
    return pGS && pGS->mpSaveGame ? pGS->mpSaveGame->mAllowUpdates : 0;
}

void GameState::SetSavingForTest(bool saving) {
    sForceSaving = saving ? 1 : -1;
}

void GameState::SetIdleForTest(bool idle) {
    sForceIdle = idle ? -1 : 0;
}

