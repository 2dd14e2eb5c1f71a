#include "platform/game_state.h"

namespace {
bool sSaving = false;
bool sIdle = true;
int sAllowUpdate = 0;
bool sCreated = false;
} // namespace

int GameState::sIsWiiShuttingDown = 0;

void GameState::Create(SystemCnf*, int, const char*, int) {
    sCreated = true;
}
void GameState::Destroy() {
    sCreated = false;
}
bool GameState::Exists() {
    return sCreated;
}

bool GameState::isSaving() {
    return sSaving;
}
bool GameState::isIdle() {
    return sIdle;
}
void GameState::SetAllowUpdateSaveGame(int allow) {
    sAllowUpdate = allow;
}

void GameState::SetSavingForTest(bool saving) {
    sSaving = saving;
}
void GameState::SetIdleForTest(bool idle) {
    sIdle = idle;
}
int GameState::AllowUpdateSaveGame() {
    return sAllowUpdate;
}

void GameState::Update(const Input*, float) {}
void GameState::Render() {}
