#include "game/cutscene_in_game_mgr.h"

namespace {
int snPlaying = 0, snPlayerControl = 0;
} // namespace

int CutSceneInGameMgr::IsPlaying() {
    return snPlaying;
}
int CutSceneInGameMgr::IsPlayerControl() {
    return snPlayerControl;
}
void CutSceneInGameMgr::SetPlayingForTest(int playing, int playerControl) {
    snPlaying = playing;
    snPlayerControl = playerControl;
}
