#include "ai/ai_manager.h"
#include "ai/map_cell_mgr.h"

AiManager* AiManager::mpMgr = nullptr;
MapCellMgr* MapCellMgr::mpMgr = nullptr;

void AiManager::Create() {
    if (!mpMgr) mpMgr = new AiManager;
}
void AiManager::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}
void AiManager::Update(float) {}
void AiManager::Render() {}
void AiManager::Flush() {}

void MapCellMgr::Create() {
    if (!mpMgr) mpMgr = new MapCellMgr;
}
void MapCellMgr::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}
void MapCellMgr::Update() {}
void MapCellMgr::Render() {}
void MapCellMgr::Reset() {
    if (mpMgr) mpMgr->mStartCell = 0;
}
void MapCellMgr::SetStartCellID(u32 cell) {
    if (mpMgr) mpMgr->mStartCell = cell;
}
