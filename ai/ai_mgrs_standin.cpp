/*
 * Keeps a single MapCellMgr that remembers a start cell; setting or resetting the cell does
 * nothing while no instance exists.
 */
#include "ai/map_cell_mgr.h"

MapCellMgr* MapCellMgr::mpMgr = nullptr;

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
