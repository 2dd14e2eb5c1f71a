/*
 * Owns one city manager and publishes it in a global that the static entry points read.
 * Construction sets the global and destruction clears it. Locking and unlocking need no current
 * city, because they change the reference count on the grid row itself.
 */
#include "core/stream/city_mgr_pub.h"

#include "core/grid_definition.h"

// The public face
// --------------------------------------------------------------------------------------------

CityMgr* gpCityMgr = nullptr;

CityMgr* CityMgrPub_GetCityMgr() {
    return gpCityMgr;
}

CityMgrPub::CityMgrPub(GridDefinition* grid) : mpCityMgr(new CityMgr(grid)) {
    gpCityMgr = mpCityMgr;
}

CityMgrPub::~CityMgrPub() {
    // A city made later may have replaced the global, which must then survive this destructor.
    if (gpCityMgr == mpCityMgr) gpCityMgr = nullptr;
    delete mpCityMgr;
}

void CityMgrPub::SetBadStreamingCB(CellIteratorList::BadStreamingCB cb, void* user) {
    mpCityMgr->GetCellList()->SetBadStreamingCB(cb, user);
}

void CityMgrPub::SetIsPlayerInWorldCB(CellIteratorList::IsPlayerInWorldCB cb, void* user) {
    mpCityMgr->GetCellList()->SetIsPlayerInWorldCB(cb, user);
}

void CityMgrPub::LockObject(CityGridInstance* row) {
    CityGridInstance_CreateInstanceA(row);
}

void CityMgrPub::UnlockObject(CityGridInstance* row) {
    CityGridInstance_ReleaseInstanceA(row);
}

void CityMgrPub::DestroyCityInstance(CityGridInstance* row) {
    // The dynamic table belongs to the current city, so null is passed when there is none.
    CityGridInstance_DestroyInstanceA(row, gpCityMgr ? gpCityMgr->GetDynamicObjects() : nullptr);
}

void CityMgrPub::SetObjectDynamicState(CityGridInstance* row, int on) {
    if (gpCityMgr) gpCityMgr->SetObjectDynamicState(row, on);
}

int CityGridInstance_RefCount(const CityGridInstance* row) {
    return row ? row->refCount : 0;
}
