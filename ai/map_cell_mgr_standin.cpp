/*
 * Provides the manager and the area queries without any map: the manager holds just a start cell,
 * portal switches are only recorded, and the queries give fixed answers. The switch record is
 * static, so it outlasts Reset and Destroy.
 */
#include "ai/map_cell_mgr.h"

MapCellMgr* MapCellMgr::mpMgr = nullptr;
int MapCellMgr::snPortalSwitches = 0;
int MapCellMgr::snLastSwitch = 0;
u32 MapCellMgr::snLastPortal = 0;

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
void MapCellMgr::PersistenceUpdate() {}
void MapCellMgr::ActivatePortal(u32 portal) {
    ++snPortalSwitches;
    snLastSwitch = 1;
    // With snLastSwitch, 1 for open and -1 for closed, this tells a caller which switch came last.
    snLastPortal = portal;
}
void MapCellMgr::DeactivatePortal(u32 portal) {
    ++snPortalSwitches;
    snLastSwitch = -1;
    snLastPortal = portal;
}
bool MapCellMgr::GetSector(u32, AiSectorView*) {
    return false;
}

int MapArea_SectorFind(const V_t*, int) {
    return -1;
}
int MapArea_SectorTest(const V_t*, u32* sectorId) {
    // The id becomes 0xFFFFFFFF, so a caller does not read an old value.
    if (sectorId) *sectorId = u32(-1);
    return 0;
}
void MapArea_GetGndPlane(Plane_t* out, u32) {
    if (out) *out = Plane_t{0, 1, 0, 0};
}
int MapArea_SectorCloseBy(const V_t*, u32* sectorId) {
    if (sectorId) *sectorId = u32(-1);
    return 0;
}
int MapArea_Clear2Position(u32, const V_t*) {
    return 1;
}
float MapArea_PositionOnSectorSide(u32, const V_t*, const V_t*) {
    return 1.0f;
}
