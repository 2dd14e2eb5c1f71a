/*
 * Answers the manager's callers from constants and from test values kept outside the instance, so
 * the answers hold before Create and survive Destroy.
 */
#include "game/cutscene_in_game_mgr.h"

#include "host/os/call_log.h"

CutSceneInGameMgr* CutSceneInGameMgr::mpMgr = nullptr;

namespace {
int sPlaying = 0, sPlayerControl = 1, sPauseable = 0;
} // namespace

void CutSceneInGameMgr::Create() {
    if (!mpMgr) mpMgr = new CutSceneInGameMgr;
}
void CutSceneInGameMgr::Destroy() {
    delete mpMgr;
    // Cleared so that a later Create builds a new instance and a second Destroy deletes null,
    // which does nothing.
    mpMgr = nullptr;
}
void CutSceneInGameMgr::Update(float) {}
void CutSceneInGameMgr::Stop(int, void*) {}
void CutSceneInGameMgr::PassRenderInfoToOverlay() {}
int CutSceneInGameMgr::IsPlaying() {
    return sPlaying;
}
// Without a scene the player has control, whatever value was set.
int CutSceneInGameMgr::IsPlayerControl() {
    return sPlaying ? sPlayerControl : 1;
}
int CutSceneInGameMgr::IsCurrentCutscenePauseable() {
    return sPlaying ? sPauseable : 0;
}
void CutSceneInGameMgr::DoPause() {
    HostCallLog_Add("CutSceneInGameMgr::DoPause");
}
int CutSceneInGameMgr::IsOverlayOn() {
    return 1;
}
void CutSceneInGameMgr::SetPlayingForTest(int playing, int playerControl) {
    sPlaying = playing;
    sPlayerControl = playerControl;
}
void CutSceneInGameMgr::SetPauseableForTest(int pauseable) {
    sPauseable = pauseable;
}
