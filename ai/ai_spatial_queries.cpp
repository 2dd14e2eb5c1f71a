// The grid's readers and the position questions on it: is a spot free, is a hostile NPC near, is a
// reader inside another of some type; and the physics probes that spawning and positioning use.
#include <cmath>

#include "ai/ai_desc.h"
#include "ai/ai_spatial_mgr.h"
#include "character/person_sim.h"
#include "core/hash_fixed.h"
#include "host/os/os.h"
#include "host/physkit/physkit.h"
#include "physics/havok_physics.h"
#include "player/player.h"
#include "player/player_mgr.h"

namespace {

// Left squared to save the root; callers compare it with the square of their reach.
float Dist2(const V_t& a, const V_t& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

// Appends the readers of cell after cell to out and stops at max; what lies beyond is dropped
// without a sign. Span 1 visits 9 cells, span 2 visits 25. The loops count in int and the cast
// back to short comes only when the key is built.
int AiSpatialMgr::Gather(short cx, short cz, int span, AiSpatialReader** out, int max) {
    if (!mpHashGrid || max <= 0) return 0;
    int n = 0;
    for (int x = cx - span; x <= cx + span && n < max; ++x)
        for (int z = cz - span; z <= cz + span && n < max; ++z)
            n += int(HashFixed_FindAll(mpHashGrid, CellKey(short(x), short(z)), reinterpret_cast<void**>(out + n),
                                       u32(max - n)));
    return n;
}

// Creates the manager if there is none yet. The reader is registered first and filed in the grid
// second, so one without a position is on the list but in no cell.
void AiSpatialMgr::ReaderAdd(AiSpatialReader* reader) {
    AiSpatialMgr* m = Create();
    if (!m || !reader) return;
    if (m->mnReaders >= kMaxReaders) {
        OSReport("AiSpatialMgr::ReaderAdd - Error, %d readers are registered already: the reader is not filed\n",
                 kMaxReaders);
        return;
    }
    m->mapReaders[m->mnReaders++] = reader;
    const V_t* at = reader->GetPosition();
    if (!at || !mpHashGrid) return;
    const short cx = Cell(at->x), cz = Cell(at->z);
    // The flag records that the insert worked; ReaderRemove goes by it and not by the stored cell.
    if (HashFixed_Insert(mpHashGrid, CellKey(cx, cz), reader)) reader->SetFlags(AiSpatialReader::kFlagInGrid);
    reader->mnCellX = cx;
    reader->mnCellZ = cz;
}

// Must run before the reader is destroyed, since the list and the grid hold plain pointers. The
// last reader takes the freed place, so the order changes.
void AiSpatialMgr::ReaderRemove(AiSpatialReader* reader) {
    AiSpatialMgr* m = spAiSpatialMgr;
    if (!m || !reader) return;
    for (int i = 0; i < m->mnReaders; ++i) {
        if (m->mapReaders[i] != reader) continue;
        m->mapReaders[i] = m->mapReaders[--m->mnReaders];
        m->mapReaders[m->mnReaders] = nullptr;
        // The key comes from the stored cell, not from the current position: the reader may have
        // moved since it was filed.
        if (reader->TstFlags(AiSpatialReader::kFlagInGrid) && mpHashGrid &&
            HashFixed_RemoveSpecific(mpHashGrid, CellKey(reader->mnCellX, reader->mnCellZ), reader))
            reader->ClrFlags(AiSpatialReader::kFlagInGrid);
        return;
    }
}

// Returns 1 for a free spot, also when there is no position to test. The 3 x 3 cells around it
// cover combined radii up to one cell, 8 units.
int AiSpatialMgr::IsPositionClear(const V_t* pos, float radius, int ignorePlayers, unsigned skipFlags,
                                  hkpSimpleShapePhantom* phantom) {
    if (!Create() || !pos) return 1;
    AiSpatialReader* found[25];
    const int n = Gather(Cell(pos->x), Cell(pos->z), 1, found, 25);
    const AiSpatialReader* p0 = PlayerMgr::GetPlayer(0);
    const AiSpatialReader* p1 = PlayerMgr::GetPlayer(1);
    for (int i = 0; i < n; ++i) {
        AiSpatialReader* r = found[i];
        if (ignorePlayers && (r == p0 || r == p1)) continue;
        // One shared bit is enough to pass a reader over.
        if (r->mnFlags & skipFlags) continue;
        const V_t* at = r->GetPosition();
        // This compares addresses: a caller that hands in a reader's own position pointer does not
        // find that reader in its way.
        if (!at || at == pos) continue;
        const float reach = radius + r->GetRadius();
        if (Dist2(*at, *pos) < reach * reach) return 0;
    }
    // The physics world is asked last, after the cheaper reader test has found nothing.
    if (phantom) {
        hkpAllCdPointCollector collector;
        phantom->getClosestPoints(collector);
        if (collector.hasHit()) return 0;
    }
    return 1;
}

int AiSpatialMgr::IsPositionClearOfEnemies(const V_t* pos, float radius, unsigned factions) {
    if (!Create() || !pos) return 1;
    // The search spans the radius in cells. A script may ask with any radius: beyond 64 cells (512 units,
    // far past where NPCs are kept) the span stops growing, so a huge radius costs no more than that.
    const int span = std::isfinite(radius) && radius > 0 ? int(std::fmin(radius * 0.125f, 64.0f)) : 0;
    AiSpatialReader* found[50];
    const int n = Gather(Cell(pos->x), Cell(pos->z), span, found, 50);
    for (int i = 0; i < n; ++i) {
        AiSpatialReader* r = found[i];
        const V_t* at = r->GetPosition();
        if (!at || at == pos || r->GetType() != AiSpatialReader::SPATIALREADER_NPC) continue;
        auto* npc = static_cast<AiNpc*>(r);
        const AiClassDesc* cls = npc->mVars.classDesc;
        // An NPC counts as hostile when its class's enemy mask shares a bit with the factions
        // asked about.
        if (!cls || !(cls->enemiesFaction & factions)) continue;
        PersonSim* p = npc->GetPersonSim();
        // The dead block nothing.
        if (!p || p->IsDead()) continue;
        const float reach = radius + r->GetRadius();
        if (Dist2(*at, *pos) < reach * reach) return 0;
    }
    return 1;
}

// Returns 1 when the two radii overlap. Readers that just touch do not count, as the comparison is
// strict.
int AiSpatialMgr::IsReaderInsideType(AiSpatialReader* reader, AiSpatialReader::SPATIALREADER_TYPES type) {
    if (!Create() || !reader) return 0;
    const V_t* me = reader->GetPosition();
    if (!me) return 0;
    AiSpatialReader* found[50];
    const int n = Gather(Cell(me->x), Cell(me->z), 1, found, 50);
    for (int i = 0; i < n; ++i) {
        AiSpatialReader* r = found[i];
        if (!r) return 0;
        if (r->GetType() != type) continue;
        const V_t* at = r->GetPosition();
        if (!at) continue;
        const float reach = reader->GetRadius() + r->GetRadius();
        if (Dist2(*at, *me) < reach * reach) return 1;
    }
    return 0;
}

hkpSimpleShapePhantom* AiSpatialMgr::AiCreatePhantom(const V_t* pos, float radius) {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!world || !pos) return nullptr;
    auto* shape = new hkpSphereShape(radius);
    hkTransform t;
    t.setIdentity();
    // The sphere hangs above the spot so that the floor does not count as a hit: with radius 0.5
    // its centre is 1 unit up and its lowest point 0.5.
    t.setTranslation(hkVector4(pos->x, pos->y + 2 * radius, pos->z));
    auto* phantom = new hkpSimpleShapePhantom(shape, t, 0x13);
    world->addPhantom(phantom);
    // The world now holds the phantom and the phantom its shape, so both creation references are
    // given up. The returned pointer is good until AiRemovePhantom.
    phantom->removeReference();
    shape->removeReference();
    return phantom;
}

// Takes away the world's reference, the one that kept the phantom alive; the pointer must not be
// used afterwards.
void AiSpatialMgr::AiRemovePhantom(hkpSimpleShapePhantom* phantom) {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (phantom && world) world->removePhantom(phantom);
}
