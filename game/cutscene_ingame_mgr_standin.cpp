/*
 * Gives fixed answers without state, so callers need no instance.
 */
#include "game/cutscene_ingame_mgr.h"

bool CutSceneInGameMgr::IsPlaying() {
    return false;
}
bool CutSceneInGameMgr::IsPlayerControl() {
    return true;
}
bool CutSceneInGameMgr::IsOverlayOn() {
    return true;
}
