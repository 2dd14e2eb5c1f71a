// The city as the game sees it: one city at a time, the current one in gpCityMgr. The component
// containers lock the city objects they hold through the static entry points, which work on the
// rows themselves and on the current city's dynamic objects.
#pragma once
#include "core/math_types.h"
#include "core/stream/city_mgr.h"

struct CityGridInstance;
struct GridDefinition;

class CityMgrPub {
  public:
    // Makes the city manager (the city's stream memory from the grid) and makes it current.
    explicit CityMgrPub(GridDefinition* grid);
    ~CityMgrPub();
    CityMgrPub(const CityMgrPub&) = delete;
    CityMgrPub& operator=(const CityMgrPub&) = delete;

    // Starts the shutdown; the city is dead once its cells and objects are drained.
    void Destroy() { mpCityMgr->Destroy(); }
    bool isDead() const { return mpCityMgr->isDead(); }
    void Update(float dt, const V_t& position, const V_t& direction) {
        mpCityMgr->Update(dt, position, direction);
    }
    void RenderCell() { mpCityMgr->RenderCell(); }
    bool isIdle() const { return mpCityMgr->isIdle(); }
    bool IsCityLoaded() const { return mpCityMgr->IsCityLoaded(); }
    int IsPlayerOutdoor() const { return mpCityMgr->IsPlayerOutdoor(); }
    const V_t& GetCityPos() const { return mpCityMgr->GetPos(); }
    const V_t& GetCityFwd() const { return mpCityMgr->GetFwd(); }
    void SetStartCellID(u32 cell) { mpCityMgr->SetStartCellID(cell); }
    void AddPermanentObjects(int count, const u32* keys) { mpCityMgr->AddPermanentObjects(count, keys); }
    void RemovePermanentObjects(int count, const u32* keys) {
        mpCityMgr->RemovePermanentObjects(count, keys);
    }
    void SetBadStreamingCB(CellIteratorList::BadStreamingCB cb, void* user);
    void SetIsPlayerInWorldCB(CellIteratorList::IsPlayerInWorldCB cb, void* user);
    CityMgr* GetMgr() const { return mpCityMgr; }

    static void LockObject(CityGridInstance* row);
    static void UnlockObject(CityGridInstance* row);
    // Lets go of the object of a row nothing holds any more (its container and instance entry).
    static void DestroyCityInstance(CityGridInstance* row);
    static void SetObjectDynamicState(CityGridInstance* row, int on);

  private:
    CityMgr* mpCityMgr;
};

// The current city, or null.
CityMgr* CityMgrPub_GetCityMgr();
extern CityMgr* gpCityMgr;

// The reference count of a grid instance row (cells, locks and permanent holds).
int CityGridInstance_RefCount(const CityGridInstance* row);
