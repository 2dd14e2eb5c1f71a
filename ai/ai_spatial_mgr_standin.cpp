/*
 * Hands out NPCs from the heap and keeps their spawn requests in one fixed array. The path is
 * AiAlloc, then one of the two AiCreateRequestNormal overloads; from then on the array owns the
 * NPC. A request stays filed until the purge of its mission or the removal of all requests, and
 * both delete the NPC through Drop. The enemy test at the end answers from a single position set
 * beforehand.
 */
#include "ai/ai_spatial_mgr.h"

#include "game/mission.h"

namespace {
AiSpatialMgr::CreateRequest saRequests[AiSpatialMgr::kMaxNpcs];
int snRequests = 0;
int snAllocated = 0;
bool sbPoolEmpty = false;

// Deletes the NPC of entry i and fills the hole with the last entry, so the order of the requests
// is not kept: with three filed, Drop(0) moves entry 2 to place 0.
void Drop(int i) {
    delete saRequests[i].npc;
    --snAllocated;
    saRequests[i] = saRequests[--snRequests];
}

// Takes over the NPC in either case. A full array deletes it on the spot, so the caller must not
// use its pointer after filing.
void Queue(const AiSpatialMgr::CreateRequest& r) {
    if (snRequests < AiSpatialMgr::kMaxNpcs)
        saRequests[snRequests++] = r;
    else
        delete r.npc;
}
} // namespace

// Files the NPC's script table in the mission's "ai" table under the NPC's name. Without a mission
// or such a table only the pointer is set, which the purge compares.
void AiNpc::AddMission(Mission* mission) {
    mpMission = mission;
    if (!mission) return;
    VM::VMObject* table = mission->GetKestrelTable();
    const VM::VarType* ai = table ? VM::GetTableVar(table, Cinder::Crc32("ai")) : nullptr;
    if (!ai || ai->type != VM::TYPE_TABLE) return;
    VM::VarType v{};
    VM::SetTable(&v, GetKestrelTable());
    VM::SetTableVar(ai->Object(), u32(mName), &v);
}

AiNpc* AiSpatialMgr::AiAlloc(int name, int) {
    if (sbPoolEmpty || snAllocated >= kMaxNpcs) return nullptr;
    AiNpc* npc = new AiNpc(name);
    if (npc) ++snAllocated;
    return npc;
}

// The marker form: the position stays zero and the flag before it false. The callbacks, user data
// and last number are ignored.
void AiSpatialMgr::AiCreateRequestNormal(AiNpc* npc, void* classDesc, u32 person, u32 character,
                                         u32 animTable, u32 value1, int value2, VM::VMObject* createCB,
                                         VM::VMObject* deathCB, VM::VMObject* deleteCB, VM::VMObject* object,
                                         int priority, int kind, u32 spawnFlags, int visionMode, u32 marker,
                                         void (*)(void*), void (*)(void*), void*, int) {
    Queue({npc,
           classDesc,
           person,
           character,
           animTable,
           value1,
           value2,
           createCB,
           deathCB,
           deleteCB,
           object,
           priority,
           kind,
           spawnFlags,
           visionMode,
           marker,
           false,
           {},
           0.0f});
}

// The position form: the marker is 0 and the flag true. A null position files the origin.
void AiSpatialMgr::AiCreateRequestNormal(AiNpc* npc, void* classDesc, u32 person, u32 character,
                                         u32 animTable, u32 value1, int value2, VM::VMObject* createCB,
                                         VM::VMObject* deathCB, VM::VMObject* deleteCB, VM::VMObject* object,
                                         int priority, int kind, u32 spawnFlags, int visionMode,
                                         const V_t* position, float angle, int, void (*)(void*),
                                         void (*)(void*), void*, int) {
    Queue({npc, classDesc, person, character, animTable, value1, value2, createCB, deathCB, deleteCB, object,
           priority, kind, spawnFlags, visionMode, 0, true, position ? *position : V_t{}, angle});
}

void AiSpatialMgr::AiCreateRequestPurgeMission(Mission* mission) {
    // Walks backwards because Drop moves the last entry into place i, and that entry has been
    // checked by then.
    for (int i = snRequests - 1; i >= 0; --i)
        if (saRequests[i].npc && saRequests[i].npc->mpMission == mission) Drop(i);
}

void AiSpatialMgr::AiRemoveAllCreateRequests() {
    while (snRequests > 0)
        Drop(snRequests - 1);
}

int AiSpatialMgr::NumCreateRequests() {
    return snRequests;
}

// The pointer leads into the array: after a Drop the same place may hold another request.
const AiSpatialMgr::CreateRequest* AiSpatialMgr::GetCreateRequest(int i) {
    return i >= 0 && i < snRequests ? &saRequests[i] : nullptr;
}

void AiSpatialMgr::SetPoolEmptyForTest(bool empty) {
    sbPoolEmpty = empty;
}

void MapCellMgr::PersistenceUpdate() {}

void AiEncounterZoneComponent::ForceUnload() {}

namespace {
bool sbEnemy = false;
V_t svEnemy{};
} // namespace

bool AiSpatialMgr::IsPositionClearOfEnemies(const V_t* pos, float radius, unsigned) {
    // Without an enemy or a position every spot is clear. Exactly on the radius is not: 3 and 4
    // units off on two axes with radius 5 compares 25 with 25.
    if (!sbEnemy || !pos) return true;
    const float dx = pos->x - svEnemy.x, dy = pos->y - svEnemy.y, dz = pos->z - svEnemy.z;
    return dx * dx + dy * dy + dz * dz > radius * radius;
}

void AiSpatialMgr::SetEnemyForTest(const V_t* pos) {
    sbEnemy = pos != nullptr;
    if (pos) svEnemy = *pos;
}
