/*
 * Keeps the navigation cells around the player loaded and finds them by position, sector id or
 * portal key. SetStartCellID asks for the first cell; each Update then resolves blobs that have
 * arrived, hands the queued path searches their steps and, when the current cell changes, releases
 * cells that do not border it and asks for those that do. Portal switches go to the mission store
 * as well as to the loaded cells, so a cell resolved later picks them up. Slots, queue and current
 * index live in one manager, which Create must have made first.
 */
#include "ai/map_cell_mgr.h"

#include <cstdio>
#include <new>

#include "ai/ai_spatial_reader.h"
#include "ai/map_path_search.h"
#include "core/crc32.h"
#include "core/endian.h"
#include "core/mem_pool.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/stream/ai_map_str.h"
#include "host/os/os.h"
#include "platform/game_state.h"
#include "player/player_mgr.h"

MapCellMgr* MapCellMgr::mpMgr = nullptr;
MemPool* MapCellMgr::spRequestPool = nullptr;

namespace {

KeptClassTable spAimapTable;

// Bounds are inclusive on all six faces, so a point on a shared face is inside both cells;
// ValidateMapCell settles that tie in favour of the current one.
bool Inside(const MapCellData* c, const V_t* p) {
    return p->x >= c->min.x && p->x <= c->max.x && p->y >= c->min.y && p->y <= c->max.y && p->z >= c->min.z &&
           p->z <= c->max.z;
}

// The portal key of a script argument: a key value, or a name.
u32 KeyArg(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (v->type == VM::TYPE_STRING) return Cinder::Crc32(v->Object()->Text()).Value();
    return v->value;
}

void DActivatePortal(int, int result) {
    MapCellMgr::ActivatePortal(KeyArg(1));
    VM::ReturnNil(result);
}
void DDeactivatePortal(int, int result) {
    MapCellMgr::DeactivatePortal(KeyArg(1));
    VM::ReturnNil(result);
}

// The sector's portals as the edge search reads them (main thread only).
AiSectorView::Portal saViewPortals[256];

} // namespace

MapCellMgr* MapCellMgr::Create() {
    if (mpMgr) return mpMgr;
    mpMgr = new MapCellMgr;
    // One page for each place in the queue, sized so that MRAPath::Create can build a request in
    // it.
    spRequestPool = new MemPool(kMaxRequests, int(sizeof(MRAPath)));
    if (VM::IsCreated()) {
        spAimapTable = VM::NewTable(nullptr);
        if (spAimapTable) {
            VM::LockObject(spAimapTable);
            DScriptMgr::AddClassFunction(spAimapTable, "area_activateportal", "aimap_area_activateportal", 2,
                                         DActivatePortal, nullptr);
            DScriptMgr::AddClassFunction(spAimapTable, "area_deactivateportal", "aimap_area_deactivateportal", 2,
                                         DDeactivatePortal, nullptr);
            static const char* kLong[2] = {"aimap_area_activateportal", "aimap_area_deactivateportal"};
            static const char* kShort[2] = {"area_activateportal", "area_deactivateportal"};
            // The same function objects also become globals under their long names, so a script
            // can call aimap.area_activateportal or aimap_area_activateportal.
            for (int i = 0; i < 2; ++i)
                if (VM::VarType* f = VM::GetTableVar(spAimapTable, Cinder::Crc32(kShort[i])))
                    VM::SetVarFunction(Cinder::Crc32(kLong[i]), f->Object());
            VM::SetVarTable(Cinder::Crc32("aimap"), spAimapTable);
        }
    }
    return mpMgr;
}

void MapCellMgr::Destroy() {
    if (!mpMgr) return;
    // Taking the last request each time shortens the queue by one and clears its mnQueued mark, so
    // no request still believes it is queued once the manager is gone.
    while (mpMgr->mnRequests > 0)
        RemoveMapRequest(mpMgr->mpRequests[mpMgr->mnRequests - 1]);
    while (mpMgr->mnCells > 0)
        mpMgr->Release(mpMgr->mnCells - 1);
    // The global is set to nil before the table is unlocked. If the VM has already gone, only the
    // handle is dropped.
    if (spAimapTable && VM::IsCreated()) {
        VM::VarType nil{};
        nil.SetNil();
        VM::SetVar(Cinder::Crc32("aimap"), &nil);
        VM::UnlockObject(spAimapTable);
    }
    spAimapTable = nullptr;
    delete mpMgr;
    mpMgr = nullptr;
    delete spRequestPool;
    spRequestPool = nullptr;
}

// Frees slot i and fills the gap with the last slot, so cell indices do not survive a call. With 4
// cells and the last one current, Release(1) moves slot 3 to slot 1 and mnCurrent follows from 3
// to 1.
void MapCellMgr::Release(int i) {
    Slot& s = maCells[i];
    if (s.entry) s.entry->Delete(0);
    delete s.data;
    maCells[i] = maCells[mnCells - 1];
    maCells[mnCells - 1] = Slot{};
    --mnCells;
    if (mnCurrent == mnCells) mnCurrent = i;
}

void MapCellMgr::SetStartCellID(u32 key) {
    if (!mpMgr) return;
    mpMgr->mnStartCell = key;
    // With no current cell, ValidateMapCell accepts the new one as soon as it is resolved,
    // wherever the player stands.
    mpMgr->mnCurrent = -1;
    while (mpMgr->mnCells > 0)
        mpMgr->Release(mpMgr->mnCells - 1);
    if (AiMapStr* e = AiMapStr::Create(key, 0)) mpMgr->maCells[mpMgr->mnCells++].entry = e;
}

void MapCellMgr::AddResolvedCellForTest(MapCellData* cell) {
    if (!mpMgr || !cell) return;
    // The manager takes ownership on this path too, so a cell that finds no room is deleted here.
    if (mpMgr->mnCells >= kMaxCells) {
        delete cell;
        return;
    }
    Slot& s = mpMgr->maCells[mpMgr->mnCells++];
    s.data = cell;
    s.resolved = true;
    ApplyRecords(cell, false);
}

void MapCellMgr::Resolve(Slot& s) {
    char what[16];
    std::snprintf(what, sizeof what, "0x%08x", s.entry->Key());
    s.data = MapCellData_Read(s.entry->Data(), s.entry->Size(), what);
    // Set even when the blob could not be read: the slot keeps its entry with null data, is not
    // read again each frame, and still counts as loaded for its key.
    s.resolved = true;
    s.entry->SetFlag(SDE_RESOLVED);
    if (s.data) ApplyRecords(s.data, false);
}

// Brings the cell's portals in line with the mission store. With openUnrecorded false, as on
// arrival, a portal without a usable record keeps the state it was read with; with true it is
// opened.
void MapCellMgr::ApplyRecords(MapCellData* cell, bool openUnrecorded) {
    if (!cell->area) return;
    PersistenceMgr* store = GameState::GetMissionPersistence();
    for (u32 i = 0; i < cell->area->refCount; ++i) {
        const MapAreaData::PortalRef& ref = cell->area->refs[i];
        unsigned size = 0;
        const void* rec = store ? store->Load(ref.key, &size) : nullptr;
        MapAreaPortalNew* p = &cell->area->portals[ref.portal];
        if (rec && size != 4) {
            // the map writes one word: anything else is not its record
            OSReport("MapCellMgr - Error, the portal record %08x has %u bytes, not 4: ignored\n", unsigned(ref.key),
                     size);
            rec = nullptr;
        }
        if (!rec) {
            if (openUnrecorded) MapArea_PortalActivate(p);
            continue;
        }
        if (ReadBE32(rec))
            MapArea_PortalActivate(p);
        else
            MapArea_PortalDeactivate(p);
    }
}

void MapCellMgr::Update(float) {
    if (!mpMgr) return;
    const V_t* p = PlayerMgr::GetPos(0);
    // Without a player position the origin is used.
    mpMgr->mvPlayer = p ? *p : V_t{};
    mpMgr->Step(mpMgr->mvPlayer);
}

void MapCellMgr::Step(const V_t& player) {
    for (int i = 0; i < mnCells; ++i) {
        Slot& s = maCells[i];
        if (s.entry && !s.resolved && s.entry->HasFlag(SDE_ARRIVED)) Resolve(s);
    }
    if (mnRequests > 0) {
        // Integer share of the frame's steps: 7 requests get 30 / 7 = 4 each. The queue holds at
        // most 30, so the share never falls to 0.
        const int budget = kStepsPerFrame / mnRequests;
        for (int i = 0; i < mnRequests;) {
            MapReqBase* r = mpRequests[i];
            if (r->IsDone()) {
                // A finished request leaves on the pass after it ended. The last request takes its
                // place, so i stays put to visit that one too.
                r->mnQueued = 0;
                mpRequests[i] = mpRequests[--mnRequests];
                mpRequests[mnRequests] = nullptr;
                continue;
            }
            r->Update(budget);
            ++i;
        }
    }
    const int i = ValidateMapCell(&player);
    // Neighbours are loaded and released only on a change of cell; -1 means there is no usable
    // cell yet.
    if (i == mnCurrent || i < 0) return;
    mnCurrent = i;
    const MapCellData* cur = maCells[i].data;
    // A copy, so the list does not depend on the slots that are moved about below.
    const std::vector<u32> keep = cur ? cur->neighbourKeys : std::vector<u32>{};
    const u32 curKey = maCells[i].entry ? maCells[i].entry->Key() : 0;
    // Runs downwards because Release(k) pulls in the last slot, which this loop has already
    // decided to keep. mnCurrent is read afresh each time since Release may change it.
    for (int k = mnCells - 1; k >= 0; --k) {
        if (k == mnCurrent) continue;
        // A cell installed without streaming has no entry, so its key comes from its data.
        const u32 key = maCells[k].entry ? maCells[k].entry->Key() : (maCells[k].data ? maCells[k].data->key : 0);
        bool neighbour = false;
        for (u32 n : keep)
            neighbour = neighbour || n == key;
        if (!neighbour) Release(k);
    }
    for (u32 n : keep) {
        bool loaded = n == curKey;
        for (int k = 0; k < mnCells && !loaded; ++k)
            loaded = (maCells[k].entry && maCells[k].entry->Key() == n) || (maCells[k].data && maCells[k].data->key == n);
        if (loaded) continue;
        if (mnCells >= kMaxCells) {
            OSReport("MapCellMgr: %d navigation cells loaded already; cell 0x%08x left out\n", kMaxCells, n);
            break;
        }
        // Only the request is made here; the slot stays unresolved, and invisible to the lookups,
        // until the entry has arrived.
        if (AiMapStr* e = AiMapStr::Create(n, 0)) maCells[mnCells++] = Slot{e, nullptr, false};
    }
}

int MapCellMgr::ValidateMapCell(const V_t* p) {
    if (!mpMgr) return -1;
    MapCellMgr& m = *mpMgr;
    // The first cell is taken only when it is the single one loaded and has data; its bounds are
    // not tested.
    if (m.mnCurrent < 0) return m.mnCells == 1 && m.maCells[0].resolved && m.maCells[0].data ? 0 : -1;
    const Slot& cur = m.maCells[m.mnCurrent];
    if (!cur.resolved || !cur.data) return -1;
    // The current cell is tested first, so overlapping bounds do not make the choice flip between
    // cells and reload neighbours.
    if (Inside(cur.data, p)) return m.mnCurrent;
    for (int i = 0; i < m.mnCells; ++i)
        if (i != m.mnCurrent && m.maCells[i].resolved && m.maCells[i].data && Inside(m.maCells[i].data, p)) return i;
    // Outside every loaded cell the current one is kept, so leaving the bounds releases nothing.
    return m.mnCurrent;
}

int MapCellMgr::AddMapRequest(MapReqBase* r) {
    if (!mpMgr || !r) return 0;
    // A request already in the queue counts as success and is not added twice.
    if (r->mnQueued) return 1;
    if (mpMgr->mnRequests >= kMaxRequests) return 0;
    mpMgr->mpRequests[mpMgr->mnRequests++] = r;
    r->mnQueued = 1;
    return 1;
}

void MapCellMgr::RemoveMapRequest(MapReqBase* r) {
    if (!mpMgr || !r) return;
    for (int i = 0; i < mpMgr->mnRequests; ++i)
        if (mpMgr->mpRequests[i] == r) {
            mpMgr->mpRequests[i] = mpMgr->mpRequests[--mpMgr->mnRequests];
            mpMgr->mpRequests[mpMgr->mnRequests] = nullptr;
            break;
        }
    r->mnQueued = 0;
}

// Returns the first match in slot order, without preferring the current cell.
const MapCellData* MapCellMgr::GetCell(const V_t* p) {
    if (!mpMgr) return nullptr;
    for (int i = 0; i < mpMgr->mnCells; ++i) {
        const Slot& s = mpMgr->maCells[i];
        if (s.resolved && s.data && Inside(s.data, p)) return s.data;
    }
    return nullptr;
}

const MapCellData* MapCellMgr::GetCell(u32 id) {
    if (!mpMgr || id == kNoSector) return nullptr;
    // A sector id carries its cell's key in the high half, so one key comparison finds the cell.
    const u32 key = MapArea_CellKey(id);
    for (int i = 0; i < mpMgr->mnCells; ++i) {
        const Slot& s = mpMgr->maCells[i];
        if (s.resolved && s.data && s.data->key == key) return s.data;
    }
    return nullptr;
}

MapAreaData* MapCellMgr::GetCellArea(u32 id) {
    const MapCellData* c = GetCell(id);
    return c && c->area && c->area->sectorCount > 0 ? c->area : nullptr;
}

void MapCellMgr::SwitchPortals(u32 key, int open) {
    // The store is written before the manager is checked, so a switch is remembered even when no
    // loaded cell has the portal. The word is big-endian because ApplyRecords reads it back that
    // way.
    if (PersistenceMgr* store = GameState::GetMissionPersistence())
        if (void* rec = store->Save(key, 4)) WriteBE32(rec, u32(open));
    if (!mpMgr) return;
    for (int i = 0; i < mpMgr->mnCells; ++i) {
        MapCellData* c = mpMgr->maCells[i].data;
        if (!mpMgr->maCells[i].resolved || !c || !c->area) continue;
        // No early exit: one key may be referenced more than once and in several cells, and each
        // of those portals must switch.
        for (u32 r = 0; r < c->area->refCount; ++r)
            if (c->area->refs[r].key == key) {
                MapAreaPortalNew* p = &c->area->portals[c->area->refs[r].portal];
                open ? MapArea_PortalActivate(p) : MapArea_PortalDeactivate(p);
            }
    }
}

void MapCellMgr::ActivatePortal(u32 key) {
    SwitchPortals(key, 1);
}

void MapCellMgr::DeactivatePortal(u32 key) {
    SwitchPortals(key, 0);
}

void MapCellMgr::PersistenceUpdate() {
    if (!mpMgr) return;
    PersistenceMgr* store = GameState::GetMissionPersistence();
    for (int i = 0; i < mpMgr->mnCells; ++i) {
        MapCellData* c = mpMgr->maCells[i].data;
        if (!mpMgr->maCells[i].resolved || !c) continue;
        ApplyRecords(c, true);
        for (const MapAreaData::PortalRef& ref : c->switchRefs) {
            unsigned size = 0;
            const void* rec = store ? store->Load(ref.key, &size) : nullptr;
            // A missing or short record counts as switched on.
            u32 v = 1;
            if (rec && size >= 4) v = ReadBE32(rec);
            u8& flags = c->switchFlags[ref.portal];
            // Only the 0x0e bits change: flags 0x01 become 0x0f when off and 0x01 again when on.
            flags = v == 0 ? u8(flags | MapCellData::kSwitchedOff) : u8(flags & ~MapCellData::kSwitchedOff);
        }
    }
}

// Fills a view without copying the planes, which stay in the cell's storage, so the view must not
// outlive the cell. The portals go to one shared array that the next successful call overwrites.
bool MapCellMgr::GetSector(u32 sectorId, AiSectorView* out) {
    const MapAreaData* area = nullptr;
    const MapAreaSectorNew* s = MapArea_GetSector(sectorId, &area);
    if (!s || s->kind == MapAreaSectorNew::KIND_JUMP) return false;
    static_assert(sizeof(AiSectorView::Plane) == sizeof(Plane));
    out->planes = reinterpret_cast<const AiSectorView::Plane*>(s->planes);
    out->planeCount = s->count;
    for (int k = 0; k < s->portalCount; ++k) {
        const MapAreaPortalNew& p = area->portals[s->portals[k]];
        saViewPortals[k] = AiSectorView::Portal{p.p0, p.p1, p.closed};
    }
    out->portals = saViewPortals;
    out->portalCount = s->portalCount;
    return true;
}
