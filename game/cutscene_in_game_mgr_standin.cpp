#include "game/cutscene_in_game_mgr.h"

namespace {
int sPlaying = 0, sPlayerControl = 1;
} // namespace

int CutSceneInGameMgr::IsPlaying() {
    return sPlaying;
}
int CutSceneInGameMgr::IsPlayerControl() {
    return sPlaying ? sPlayerControl : 1;
}
int CutSceneInGameMgr::IsOverlayOn() {
    return 1;
}
void CutSceneInGameMgr::SetPlayingForTest(int playing, int playerControl) {
    sPlaying = playing;
    sPlayerControl = playerControl;
}
