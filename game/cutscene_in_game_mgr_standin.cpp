#include "game/cutscene_in_game_mgr.h"

CutSceneInGameMgr* CutSceneInGameMgr::mpMgr = nullptr;

void CutSceneInGameMgr::Create() {
    if (!mpMgr) mpMgr = new CutSceneInGameMgr;
}
void CutSceneInGameMgr::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}
void CutSceneInGameMgr::Update(float) {}
void CutSceneInGameMgr::Stop(int, void*) {}
void CutSceneInGameMgr::PassRenderInfoToOverlay() {}
