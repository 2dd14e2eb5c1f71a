/*
 * Stages a fight of NPC waves in a zone, as a state machine stepped by Update. A player noted by
 * UpdatePersonSim moves it out of IDLE, the setup script function describes the waves through
 * addwave and addgrouptowave, and each wave is then loaded, started by its message, fought and
 * unloaded. SpawnAi requests the NPCs; the create, death and delete callbacks come back with the
 * zone as their data and change the wave's counts, which decide respawns and the end of the wave.
 * Unloading reads the current wave's groups, so it has to come before the wave index moves on or
 * the records are cleared.
 */
#include "ai/ai_encounter_zone_component.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ai/ai_spatial_mgr.h"
#include "character/person_sim.h"
#include "character/person_sim_mgr.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/script/script_args.h"
#include "core/script/script_class_table.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "host/os/os.h"

namespace {

// The third column is the byte offset into Params: finishMessage at 0, setupFunction at 4. A
// change to Params has to be matched here, in the entry count given to LoadParams and in the size
// and count given to RegisterComponent.
const ComponentStructDescEntry aAiEncounterZoneComponentStructDesc[2] = {
    {Cinder::Crc32("finishmessage").Value(), CFT_WORD, 0, 0, nullptr, 0},
    {Cinder::Crc32("createscript").Value(), CFT_WORD, 4, 0, nullptr, 0},
};

// Ranks the key as low 1, normal 2, critical 3; an unknown key gives 0, below low.
int Priority(u32 key) {
    if (key == AiEncounterZoneComponent::kPrioLow) return 1;
    if (key == Cinder::Crc32("normal").Value()) return 2;
    if (key == AiEncounterZoneComponent::kPrioHigh) return 3;
    return 0;
}

// Resolves a script function by its key. A key of 0, an unset variable and a variable of another
// type all give null, so a record may leave a callback out.
VM::VMObject* GlobalFunction(u32 key) {
    if (!key) return nullptr;
    const VM::VarType* v = VM::GetVar(key);
    return v && v->type == VM::TYPE_FUNCTION ? v->Object() : nullptr;
}

// A formation with markers, or null.
const FormationDesc* Formation(const AiEncounterZoneComponent::FormationSlot* s) {
    const auto* f = static_cast<const FormationDesc*>(DescMgr::FindID(int(s->key), int(kFormationType)));
    // An empty formation is turned into null here because the callers take a marker index modulo
    // count, which must not be zero.
    return f && f->count > 0 ? f : nullptr;
}

const AiCreateDesc* CreateDesc(u32 key) {
    return static_cast<const AiCreateDesc*>(DescMgr::FindID(int(key), int(kAiCreateType)));
}

// A text field of a record, cut at its size.
void Text(char* out, size_t size, const char* field, size_t fieldSize) {
    // The field may fill its whole size without a terminator, so the length is bounded by
    // fieldSize. The output is cut to leave room for the zero: 30 characters into a 25 byte buffer
    // keep 24. A size of 0 is not allowed, since size - 1 would wrap.
    size_t n = strnlen(field, fieldSize);
    if (n >= size) n = size - 1;
    std::memcpy(out, field, n);
    out[n] = 0;
}

const V_t* ContainerPos(ComponentContainer* c) {
    // The matrix is brought up to date before its translation row is read. SpawnAi also reads the
    // axes from the same matrix after this call and relies on the update.
    c->UpdateCompMtx();
    return reinterpret_cast<const V_t*>(c->GetCompMtx()->m[3]);
}

} // namespace

// Raised in StartWave and lowered in UnloadCurrentWave, with mbCounted making sure that a zone
// adds itself once at a time.
s32 AiEncounterZoneComponent::mnNumActiveEncounters = 0;

AiEncounterZoneComponent::AiEncounterZoneComponent(int name, ComponentContainer* container, const void* params)
    : ZonePropertiesComponent(name, container) {
    // With no params the record keeps its zero defaults: no finish message and no setup function.
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

AiEncounterZoneComponent::~AiEncounterZoneComponent() {
    // The reset comes first because unloading needs the wave records that ClearWaves wipes. With 0
    // it sends no reset message and leaves the ready callbacks locked, so ClearWaves still has to
    // release them.
    ResetEncounter(0);
    ClearWaves();
}

bool AiEncounterZoneComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || Component::IsKestrelType(typeId);
}

void AiEncounterZoneComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 2, aAiEncounterZoneComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

// Puts each wave back to its defaults and gives up the lock AddWave took on a ready callback. A
// callback that AiCreateCB has already queued is null by now, so it is not unlocked twice. Once
// the VM is gone there is nothing to unlock.
void AiEncounterZoneComponent::ClearWaves() {
    for (Wave& w : maWaves) {
        if (w.readyCallback && VM::IsCreated()) VM::UnlockObject(w.readyCallback);
        w = Wave{};
        w.faceOccupant = 1;
    }
}

// Starts with a zero timer, so the first wave's WAIT ends at its first update, unlike the start
// after a reset, which has a delay of two seconds.
void AiEncounterZoneComponent::Init() {
    ZonePropertiesComponent::Init();
    mOccupant.Set(nullptr);
    mLastEnemy.Set(nullptr);
    mnWaveCount = mnAiCount = mnActiveAis = mnPendingLoads = mnLoadedCount = mnDeadCount = 0;
    mnCurrentWave = -1;
    mnState = IDLE;
    mfTimer = 0;
    for (EncounterAi& e : maEncounterAis)
        e = EncounterAi{};
    ClearWaves();
}

void AiEncounterZoneComponent::UpdatePersonSim(PersonSim* p) {
    // The first player seen while the zone is idle becomes the occupant. Later players are
    // ignored, and none takes over during a fight: the zone has to be reset to IDLE first.
    if (p && p->IsPlayer() && !mOccupant.Get() && mnState == IDLE) mOccupant.Set(p);
}

void AiEncounterZoneComponent::SetPersonSimDefaults(PersonSim* p) {
    // Clears the occupant when that same player is passed in. Nothing else happens here: Update
    // sees the empty reference in READY or RUNNING and resets the zone, so a departure during
    // loading takes effect once loading is done.
    if (p && p->IsPlayer() && p == mOccupant.Get()) mOccupant.Set(nullptr);
}

// Latches the trigger on every described wave with this start message, not just the current one. A
// message for wave 2 that arrives while wave 1 is being fought is therefore remembered until wave
// 2 is READY. Message 0 is dropped, as it would match waves that have no start message.
void AiEncounterZoneComponent::Message(int msg) {
    if (!msg) return;
    for (int i = 0; i < mnWaveCount; ++i)
        if (maWaves[i].startMessage == u32(msg)) maWaves[i].triggered = 1;
}

int AiEncounterZoneComponent::AddWave(int containerKey, int startMessage, int killCount, int faceFormation,
                                      VM::VMObject* readyCallback, int faceOccupant) {
    if (mnWaveCount >= kMaxWaves) {
        OSReport("AiEncounterZoneComponent::AddWave - Error, %d waves are described already\n", kMaxWaves);
        return -1;
    }
    // Key 0 falls back to the zone's own container, which may itself be null and is then refused
    // like an unknown key.
    ComponentContainer* c = containerKey ? ComponentContainerMgr::FindContainer(containerKey) : mpContainer;
    if (!c) {
        OSReport("AiEncounterZoneComponent::AddWave - Error, no container 0x%08x for the wave\n", u32(containerKey));
        return -1;
    }
    Wave& w = maWaves[mnWaveCount];
    w.container = c;
    w.startMessage = u32(startMessage);
    // A kill count of 0 means no limit: the wave does not finish by itself, and respawns are held
    // back only by each group's maxSpawns.
    w.killCount = killCount < 0 ? 0 : killCount;
    w.faceFormation = faceFormation;
    w.faceOccupant = faceOccupant;
    w.readyCallback = readyCallback;
    // The lock keeps the script function alive until the wave is ready. It is released in
    // AiCreateCB after the call is queued, or in ClearWaves if that does not happen.
    if (readyCallback) VM::LockObject(readyCallback);
    return mnWaveCount++;
}

int AiEncounterZoneComponent::AddGroupToWave(int wave, int aicreateKey, int rank, int count, int maxSpawns,
                                             int formationKey, float respawnDelay) {
    if (wave < 0 || wave >= mnWaveCount) {
        OSReport("AiEncounterZoneComponent::AddGroupToWave - Error, wave %d is not described\n", wave + 1);
        return -1;
    }
    Wave& w = maWaves[wave];
    if (w.groupCount >= kMaxGroups) {
        OSReport("AiEncounterZoneComponent::AddGroupToWave - Error, eight groups in the wave already: the group is "
                 "refused\n");
        return -1;
    }
    // A group whose formation is unknown or has no markers is kept: each of its spawns fails at every
    // marker and counts as a death and a removal, so that the wave still ends by its kill count.
    const auto* f = static_cast<const FormationDesc*>(DescMgr::FindID(formationKey, int(kFormationType)));
    if (!f || f->count <= 0)
        OSReport("AiEncounterZoneComponent::AddGroupToWave - Error, formation 0x%08x %s: the group's NPCs are not "
                 "spawned\n",
                 u32(formationKey), f ? "has no markers" : "is unknown");
    // Groups of a wave that name the same formation share one slot and so its nextMarker. With
    // four markers, a first group of two takes markers 0 and 1 and a second group of two takes 2
    // and 3, instead of both starting at 0. The group keeps a pointer into the wave's own array,
    // so a wave with groups must not be copied elsewhere.
    FormationSlot* slot = nullptr;
    for (int i = 0; i < w.formationCount && !slot; ++i)
        if (w.formations[i].key == u32(formationKey)) slot = &w.formations[i];
    if (!slot) {
        if (w.formationCount >= kMaxFormations) {
            OSReport("AiEncounterZoneComponent::AddGroupToWave - Error, eight formations in the wave already\n");
            return -1;
        }
        slot = &w.formations[w.formationCount++];
        *slot = FormationSlot{u32(formationKey), 0};
    }
    Group& g = w.groups[w.groupCount];
    g = Group{};
    g.formation = slot;
    g.aicreate = u32(aicreateKey);
    // Ranks count from 1 and are clamped to the record's range, so 0 becomes 1.
    g.rank = rank < 1 ? 1 : rank > AiCreateDesc::kMaxRanks ? AiCreateDesc::kMaxRanks : rank;
    g.count = count < 0 ? 0 : count;
    // Here 0 means that the group has no spawn limit of its own.
    g.maxSpawns = maxSpawns < 0 ? 0 : maxSpawns;
    // A negative, infinite or NaN delay becomes 0, which makes the respawn happen at the next
    // running update.
    g.respawnDelay = std::isfinite(respawnDelay) && respawnDelay > 0 ? respawnDelay : 0;
    return w.groupCount++;
}

void AiEncounterZoneComponent::ForceUnload() {
    // Passes 1 so that data shared with the next wave is dropped as well.
    if (Current()) UnloadCurrentWave(1);
}

bool AiEncounterZoneComponent::IsWaveFinished() const {
    if (mnCurrentWave < 0 || mnCurrentWave >= mnWaveCount) return false;
    const Wave& w = maWaves[mnCurrentWave];
    // Counts removals, not deaths, so the wave goes on until enough of its dead have been taken
    // away. With a kill count of 5, five deaths and four removals do not finish it.
    return w.killCount != 0 && w.removals >= w.killCount;
}

// Searches the current wave's records. A record that has been cleared or given a new NPC no longer
// matches the old one, which is how the callbacks tell that an NPC has lost its place.
AiEncounterZoneComponent::EncounterAi* AiEncounterZoneComponent::FindAi(AiNpc* npc) {
    for (int i = 0; i < mnAiCount; ++i)
        if (maEncounterAis[i].npc == npc) return &maEncounterAis[i];
    return nullptr;
}

void AiEncounterZoneComponent::AnimLoadedCB(int, void* zone) {
    auto* z = static_cast<AiEncounterZoneComponent*>(zone);
    // The check keeps the counter from going below zero when a load reports back after a reset has
    // already zeroed it.
    if (z && z->mnPendingLoads > 0) --z->mnPendingLoads;
}

void AiEncounterZoneComponent::DescLoadedCB(int, void* zone) {
    // Both kinds of load share one counter, so LOADING waits until animations and descriptions are
    // in.
    AnimLoadedCB(0, zone);
}

// Moves to the next wave and requests the data of its groups. Each distinct animation file is
// requested once, and a file kept from the previous wave is found in maLoaded and skipped. When
// there is no next wave it returns with nothing pending, and Update then resets the zone from
// READY.
void AiEncounterZoneComponent::LoadNextWave() {
    ++mnCurrentWave;
    mnAiCount = 0;
    Wave* w = Current();
    if (!w) return;
    Mission* mission = MissionMgr::GetCurrentMission();
    char path[128] = {}, file[128] = {};
    MissionMgr::GetMissionCityData(path, file);
    for (int g = 0; g < w->groupCount; ++g) {
        const AiCreateDesc* d = CreateDesc(w->groups[g].aicreate);
        if (!d) continue;
        char anim[25], desc[25];
        Text(anim, sizeof anim, d->animfile, sizeof d->animfile);
        Text(desc, sizeof desc, d->descfile, sizeof d->descfile);
        const u32 key = Cinder::Crc32(anim).Value();
        bool loaded = false;
        for (int i = 0; i < mnLoadedCount && !loaded; ++i)
            loaded = maLoaded[i].file == key;
        if (loaded || mnLoadedCount >= kMaxLoaded) continue;
        maLoaded[mnLoadedCount++] = LoadedData{d->character, key};
        if (PersonSimMgr* mgr = PersonSimMgr::GetInstance()) mgr->PreloadChar(d->character, nullptr);
        // a record without files loads none
        if (mission && anim[0]) {
            // Raised before the request, so that a load that reports back within the call is still
            // counted correctly.
            ++mnPendingLoads;
            mission->LoadData(path, anim, nullptr, AnimLoadedCB, this);
        }
        if (mission && desc[0]) {
            ++mnPendingLoads;
            mission->LoadDesc(path, desc, nullptr, DescLoadedCB, this);
        }
    }
}

// Releases the current wave's data. With all at 0, files that the next wave also names stay
// loaded: if wave 1 uses A and B and wave 2 uses B and C, A goes, B keeps its entry in maLoaded,
// and LoadNextWave then asks for C alone. It must run while mnCurrentWave still points at the wave
// being left.
void AiEncounterZoneComponent::UnloadCurrentWave(int all) {
    // The zone leaves the count once, for the wave that put it there: activeAis is never lowered between
    // waves, and a wave whose records are unknown loads nothing.
    if (mbCounted) {
        mbCounted = false;
        if (mnNumActiveEncounters > 0) --mnNumActiveEncounters;
    }
    if (mnLoadedCount < 1) return;
    Wave* w = Current();
    if (!w) return;
    const Wave* next = mnCurrentWave + 1 < mnWaveCount ? &maWaves[mnCurrentWave + 1] : nullptr;
    Mission* mission = MissionMgr::GetCurrentMission();
    char path[128] = {}, file[128] = {};
    MissionMgr::GetMissionCityData(path, file);
    for (int g = 0; g < w->groupCount; ++g) {
        const AiCreateDesc* d = CreateDesc(w->groups[g].aicreate);
        if (!d) continue;
        char anim[25], desc[25];
        Text(anim, sizeof anim, d->animfile, sizeof d->animfile);
        Text(desc, sizeof desc, d->descfile, sizeof d->descfile);
        bool keep = false;
        for (int n = 0; !all && next && n < next->groupCount && !keep; ++n) {
            const AiCreateDesc* nd = CreateDesc(next->groups[n].aicreate);
            char other[25];
            if (nd) Text(other, sizeof other, nd->animfile, sizeof nd->animfile);
            keep = nd && strcasecmp(other, anim) == 0;
        }
        if (keep) continue;
        const u32 key = Cinder::Crc32(anim).Value();
        for (int i = 0; i < mnLoadedCount; ++i) {
            if (maLoaded[i].file != key) continue;
            // The last entry fills the gap, and the loop ends right after, so the moved entry is
            // not skipped by mistake. A second group with the same file finds no entry and does
            // not unload it again.
            maLoaded[i] = maLoaded[--mnLoadedCount];
            if (mission && anim[0]) mission->UnloadData(path, anim, nullptr, 0);
            if (PersonSimMgr* mgr = PersonSimMgr::GetInstance()) mgr->UnloadChar(d->character);
            if (mission && desc[0]) mission->UnloadDesc(path, desc, 0);
            break;
        }
    }
}

void AiEncounterZoneComponent::StartWave() {
    Wave* w = Current();
    if (!w) return;
    for (int g = 0; g < w->groupCount; ++g) {
        Group& grp = w->groups[g];
        for (int n = 0; n < grp.count; ++n) {
            if (mnAiCount >= kMaxAis) {
                OSReport("AiEncounterZoneComponent - Error, a wave holds %d NPCs at most: the rest are not spawned\n",
                         kMaxAis);
                // Leaves the loop of this group only; a later group with a count above 0 reports
                // the limit again.
                break;
            }
            EncounterAi& e = maEncounterAis[mnAiCount];
            e = EncounterAi{};
            e.group = &grp;
            const FormationDesc* f = Formation(grp.formation);
            // Hands out the markers in turn and wraps around: six NPCs on four markers get 0, 1,
            // 2, 3, 0, 1. firstMarker remembers where the search began, so that AiCreateCB can
            // tell when every marker has been tried.
            e.marker = e.firstMarker = f ? grp.formation->nextMarker % f->count : 0;
            ++grp.formation->nextMarker;
            // The counts go up before SpawnAi, because a spawn can fail within that call and
            // SpawnFailed then corrects these same counts and may finish the wave.
            ++grp.spawned;
            ++w->spawned;
            ++mnActiveAis;
            ++mnAiCount;
            SpawnAi(&e, grp.aicreate, grp.rank, f ? &f->markers[e.marker] : nullptr);
        }
    }
    if (mnActiveAis >= 1 && !mbCounted) {
        mbCounted = true;
        ++mnNumActiveEncounters;
    }
}

// Places one NPC at a marker and requests its creation. The outcome arrives later in AiCreateCB;
// what can be told at once, such as a missing marker, container or record, goes to SpawnFailed, so
// that the wave's counts still move on. The counts in spawned have been raised by the caller.
void AiEncounterZoneComponent::SpawnAi(EncounterAi* e, u32 aicreateKey, int rank, const FormationDesc::Marker* m) {
    Wave* w = Current();
    const AiCreateDesc* d = CreateDesc(aicreateKey);
    if (w && !m) {
        OSReport("AiEncounterZoneComponent::SpawnAi - Error, the wave's formation is not loaded or has no markers: the "
                 "NPC is not spawned\n");
        SpawnFailed(e);
        return;
    }
    if (w && !w->container) {
        OSReport("AiEncounterZoneComponent::SpawnAi - Error, the wave's container went: the NPC is not spawned\n");
        SpawnFailed(e);
        return;
    }
    if (!w || !d) {
        OSReport("AiEncounterZoneComponent::SpawnAi - Error, no aicreate 0x%08x: the NPC is not spawned\n", aicreateKey);
        SpawnFailed(e);
        return;
    }
    V_t right, forward, up{{0, 1, 0}}, origin = *ContainerPos(w->container);
    const Mtx_t* cm = w->container->GetCompMtx();
    PersonSim* const occupant = mOccupant.Get();
    if (w->faceFormation && occupant) {
        // Turns the whole formation toward the occupant in the ground plane. With the container at
        // the origin and the occupant at z 10, forward is (0, 0, 1) and right is (1, 0, 0), so a
        // marker with x 2 and z 3 lands at (2, y, 3). An occupant straight above or below leaves
        // no direction, and +z is used to avoid a division by zero.
        forward = V_t{{occupant->mvPos.x - origin.x, 0, occupant->mvPos.z - origin.z}};
        const float l = std::sqrt(forward.x * forward.x + forward.z * forward.z);
        forward = l > 0 ? V_t{{forward.x / l, 0, forward.z / l}} : V_t{{0, 0, 1}};
        right = V_t{{forward.z, 0, -forward.x}}; // (0, 1, 0) x forward
    } else {
        right = V_t{{cm->m[0][0], cm->m[0][1], cm->m[0][2]}};
        up = V_t{{cm->m[1][0], cm->m[1][1], cm->m[1][2]}};
        forward = V_t{{cm->m[2][0], cm->m[2][1], cm->m[2][2]}};
    }
    (void)up;
    V_t pos{{right.x * m->x + forward.x * m->z + origin.x, right.y * m->x + forward.y * m->z + origin.y,
             right.z * m->x + forward.z * m->z + origin.z}};
    // The marker's y is added to the world height, even when the container is tilted.
    pos.y += m->y;
    V_t dir = forward;
    if (w->faceOccupant && occupant) {
        // Each NPC is aimed from its own position, so those in a line turn toward the player at
        // different angles. If the occupant stands on the marker itself, the formation's forward
        // is kept.
        dir = V_t{{occupant->mvPos.x - pos.x, 0, occupant->mvPos.z - pos.z}};
        const float l = std::sqrt(dir.x * dir.x + dir.z * dir.z);
        if (l > 0) dir = V_t{{dir.x / l, 0, dir.z / l}};
    }
    // The angle runs from +x toward +z: a direction of (1, 0, 0) gives 0 and (0, 0, 1) gives a
    // quarter turn.
    const float yaw = std::atan2(dir.z, dir.x);
    const int priority = Priority(d->priority);
    int flags = d->markerAsGround ? int(AiSpatialMgr::kSpawnByPosition) : int(AiSpatialMgr::kSpawnAreaMap);
    // A record whose value is neither of the two constants adds neither flag.
    if (d->physical == kPhysical) flags |= AiSpatialMgr::kSpawnPhysical;
    if (d->physical == kNonPhysical) flags |= AiSpatialMgr::kSpawnNonPhysical;
    if (d->excludeFromCutscene) flags |= AiSpatialMgr::kSpawnCutsceneHeld;
    // An unknown vision key counts as normal.
    const int vision = d->vision == Cinder::Crc32("normal").Value() ? 0
                       : d->vision == kVisionSimple                ? 1
                       : d->vision == Cinder::Crc32("sphere").Value() ? 2
                                                                      : 0;
    e->npc = AiSpatialMgr::AiAlloc(1, priority);
    // Stops the countdown in Update. It is set before the request, since the callbacks write the
    // same field and their value has to last.
    e->respawnTimer = -1;
    if (!e->npc) {
        // Every NPC of the pool is busy: the spawn is tried again a second later.
        OSReport("AiEncounterZoneComponent::SpawnAi - no free NPC: the spawn waits\n");
        // The record stays in the wave with its counts untouched, so the retry is not counted as
        // another spawn.
        e->respawnTimer = 1.0f;
        return;
    }
    // Ranks count from 1 while the array and the request count from 0: rank 2 reads ranks[1] and
    // passes 1.
    const AiCreateDesc::Rank& r = d->ranks[(rank >= 1 && rank <= AiCreateDesc::kMaxRanks ? rank : 1) - 1];
    const auto* cls = static_cast<const AiClassDesc*>(DescMgr::FindID(int(d->aiclass), -1));
    // The zone is passed as the callback data. The callbacks cast it back, and ResetEncounter
    // finds leftover NPCs by comparing against it.
    AiSpatialMgr::AiCreateRequestNormal(e->npc, cls, int(d->person), int(d->character), int(d->animtable),
                                        int(d->spline), rank - 1, GlobalFunction(r.createcb), GlobalFunction(r.deathcb),
                                        GlobalFunction(r.deletecb), GlobalFunction(d->volookupcb), priority, 4, flags,
                                        vision, &pos, yaw, 1, AiDeathCB, AiDeleteCB, AiCreateCB, this,
                                        d->ignorePositionClear);
}

// Books a failed spawn as a creation, a death and a removal in one step, so that a wave with a
// kill count can still end. It may set FINISHED, so callers that loop over spawns check the state
// afterwards.
void AiEncounterZoneComponent::SpawnFailed(EncounterAi* e) {
    Wave* w = Current();
    if (!w) return;
    Group* g = e->group;
    // A group without a limit gets its spawn back, so failures do not use up the wave's spawn
    // budget. A group with a limit pays for it: with maxSpawns 2, the first failure schedules one
    // more try and the second leaves the record dead.
    if (g && g->maxSpawns == 0) {
        --g->spawned;
        --w->spawned;
        --mnActiveAis;
    }
    ++w->created;
    // dead, with a respawn when one is due, and at once removed
    e->respawnTimer = -2;
    e->npc = nullptr;
    ++w->deaths;
    if (g && (w->spawned < w->killCount || w->killCount == 0) && (g->maxSpawns == 0 || g->spawned < g->maxSpawns)) {
        e->respawnTimer = g->respawnDelay;
        ++g->spawned;
        ++w->spawned;
        ++mnActiveAis;
    }
    ++w->removals;
    if (IsWaveFinished()) mnState = FINISHED;
}

// Runs for each creation request. Success names the NPC and counts it; failure moves on to the
// next marker, or gives up once all have been tried. An NPC that is in no record of the current
// wave is ignored.
void AiEncounterZoneComponent::AiCreateCB(AiNpc* npc, void* zone, int ok) {
    auto* z = static_cast<AiEncounterZoneComponent*>(zone);
    EncounterAi* e = z ? z->FindAi(npc) : nullptr;
    Wave* w = z ? z->Current() : nullptr;
    if (!e || !w) return;
    if (ok) {
        ++w->created;
        Group* g = e->group;
        // Numbers run from 1 to 100 and start over. Groups of the same record add each other's
        // counters so that their names differ: with three spawned by one group, the second NPC of
        // the other gets 3 + 2 = 5 and a name ending in _05.
        if (g->nameCounter >= 100) g->nameCounter = 0;
        ++g->nameCounter;
        int number = g->nameCounter;
        for (int i = 0; i < w->groupCount; ++i)
            if (&w->groups[i] != g && w->groups[i].aicreate == g->aicreate) number += w->groups[i].nameCounter;
        const AiCreateDesc* d = CreateDesc(g->aicreate);
        char base[33] = {}, name[48];
        if (d) Text(base, sizeof base, d->name, sizeof d->name);
        std::snprintf(name, sizeof name, "%s_%.2d", base, number);
        const u32 key = Cinder::Crc32(name).Value();
        npc->SetName(int(key));
        if (PersonSim* p = npc->GetPersonSim()) p->SetName(int(key));
        npc->AddMission(MissionMgr::GetCurrentMission());
        if (OSHost_Verbose() && npc->GetPosition())
            OSReport("AI: encounter spawned %s (0x%08x) at %.2f %.2f %.2f, %d of %d in the wave\n", name, key,
                     npc->GetPosition()->x, npc->GetPosition()->y, npc->GetPosition()->z, w->created, w->spawned);
    } else {
        const FormationDesc* f = Formation(e->group->formation);
        const int count = f ? f->count : 0;
        // Tries the next marker, wrapping around until it is back at firstMarker. With three
        // markers and a start at 1, it goes on to 2 and 0, and on reaching 1 again the spawn has
        // failed. A formation with one marker fails after a single try.
        e->marker = count > 0 ? (e->marker + 1) % count : 0;
        e->npc = nullptr;
        if (f && e->marker != e->firstMarker) {
            z->SpawnAi(e, e->group->aicreate, e->group->rank, &f->markers[e->marker]);
        } else {
            z->SpawnFailed(e);
        }
    }
    // Once as many have been created as were spawned, the script is told. The call is queued, not
    // made here, and the pointer is cleared so that later respawns do not repeat it.
    if (w->spawned == w->created && w->readyCallback) {
        DScriptMgr::DelayedCall(w->readyCallback, 0, VM::GetSafeStackIndex());
        VM::UnlockObject(w->readyCallback);
        w->readyCallback = nullptr;
    }
}

// Counts the death and schedules a respawn where the limits allow. The record can be reused before
// the dead NPC is removed, so mapDeadAis keeps the old pointer for ResetEncounter.
void AiEncounterZoneComponent::AiDeathCB(AiNpc* npc, void* zone) {
    auto* z = static_cast<AiEncounterZoneComponent*>(zone);
    Wave* w = z ? z->Current() : nullptr;
    if (!w) return;
    EncounterAi* e = z->FindAi(npc);
    if (e && e->respawnTimer != -2) e->respawnTimer = -2;
    if (z->mnDeadCount < kMaxAis) z->mapDeadAis[z->mnDeadCount++] = npc;
    ++w->deaths;
    if (!e) return;
    Group* g = e->group;
    // Spawns no more than the kill count needs. With a kill count of 5 and three NPCs at the
    // start, the first two deaths bring spawned to 5 and later ones bring nobody back. The count
    // rises when the respawn is scheduled, not when it happens, so deaths close together cannot
    // overshoot.
    if ((w->spawned < w->killCount || w->killCount == 0) && (g->maxSpawns == 0 || g->spawned < g->maxSpawns)) {
        e->respawnTimer = g->respawnDelay;
        ++g->spawned;
        ++w->spawned;
        ++z->mnActiveAis;
    }
}

// Counts the removal and forgets the NPC in both lists, as its pointer must not be used after
// this. If a respawn has already put another NPC in the record, FindAi does not match and the new
// one stays.
void AiEncounterZoneComponent::AiDeleteCB(AiNpc* npc, void* zone) {
    auto* z = static_cast<AiEncounterZoneComponent*>(zone);
    Wave* w = z ? z->Current() : nullptr;
    if (!w) return;
    ++w->removals;
    for (int i = 0; i < z->mnDeadCount; ++i)
        if (z->mapDeadAis[i] == npc) {
            z->mapDeadAis[i] = z->mapDeadAis[--z->mnDeadCount];
            break;
        }
    // a removed NPC of the wave is the wave's no more
    if (EncounterAi* e = z->FindAi(npc)) e->npc = nullptr;
    if (z->IsWaveFinished()) z->mnState = FINISHED;
}

// Removes the zone's NPCs and unloads its data; with restart it also clears the waves and returns
// to IDLE, so the setup function has to describe them again for the next fight.
void AiEncounterZoneComponent::ResetEncounter(int restart) {
    AiSpatialMgr::AiRemoveAllCreateRequests();
    // Each removal runs the delete callback, which changes the records: they are re-read.
    for (int i = 0; i < mnAiCount; ++i) {
        AiNpc* npc = maEncounterAis[i].npc;
        // Cleared before AiRemove so that the callbacks find no record for this NPC and schedule
        // no respawn for it.
        maEncounterAis[i].npc = nullptr;
        if (npc) AiSpatialMgr::AiRemove(npc);
    }
    while (mnDeadCount > 0) {
        AiNpc* npc = mapDeadAis[--mnDeadCount];
        mapDeadAis[mnDeadCount] = nullptr;
        if (npc) AiSpatialMgr::AiRemove(npc);
    }
    mnDeadCount = 0;
    // and any NPC of the zone that no record holds any more
    if (AiSpatialMgr* m = AiSpatialMgr::GetInstance()) {
        // The scan starts over after each removal, because a removal may change the pool. The
        // callbacks are taken off first, so these leftovers do not touch the wave's counts, and
        // clearing callbackData keeps them from being found again.
        for (bool found = true; found;) {
            found = false;
            for (int slot = 0; slot < AiSpatialMgr::kMaxNpcs && !found; ++slot) {
                AiNpc* npc = m->GetNpc(slot);
                if (npc && npc->GetPersonSim() && npc->mVars.callbackData == this) {
                    npc->mVars.nativeDeleteCallback = nullptr;
                    npc->mVars.nativeDeathCallback = nullptr;
                    npc->mVars.callbackData = nullptr;
                    AiSpatialMgr::AiRemove(npc);
                    found = true;
                }
            }
        }
    }
    // Has to come before mnCurrentWave becomes -1, or the wave's data could no longer be found and
    // the zone would stay counted as active.
    if (Current()) UnloadCurrentWave(1);
    if (restart) {
        if (OSHost_Verbose()) OSReport("AI: encounter zone reset\n");
        if (mpContainer) mpContainer->SendMsg(int(kMsgReset), 1);
        // the zone's registration with its zone stands; the rest starts again
        mOccupant.Set(nullptr);
        mLastEnemy.Set(nullptr);
        mnWaveCount = mnAiCount = mnActiveAis = mnPendingLoads = mnLoadedCount = mnDeadCount = 0;
        mnCurrentWave = -1;
        // Also overrides a FINISHED that the delete callbacks may have set during the removals
        // above.
        mnState = IDLE;
        for (EncounterAi& e : maEncounterAis)
            e = EncounterAi{};
        ClearWaves();
    }
    // Holds back the next fight. IDLE counts this down and WAIT uses up what is left: a player who
    // enters half a second after the reset waits about 1.5 seconds before the first wave loads.
    mfTimer = 2.0f;
}

// Takes one step of the state machine per call, except that READY goes straight on into the
// running steps once its wave has started.
void AiEncounterZoneComponent::Update(float dt) {
    Component::Update(dt);
    switch (mnState) {
    case IDLE:
        mfTimer = std::fmax(0.0f, mfTimer - dt);
        if (mOccupant.Get()) mnState = SETUP;
        break;
    case SETUP:
        if (mParams.setupFunction) {
            const int safe = VM::GetSafeStackIndex();
            // The function gets the zone's own table as its argument, on which it can call addwave
            // and addgrouptowave. If it describes no wave, the zone passes through loading and
            // resets itself in READY.
            VM::SetTable(VM::GetStack(safe), GetKestrelTable());
            VM::Call(mParams.setupFunction, safe, 1, -1);
        }
        if (OSHost_Verbose()) OSReport("AI: encounter zone occupied: %d waves\n", int(mnWaveCount));
        mnState = WAIT;
        break;
    case WAIT:
        mfTimer -= dt;
        if (mfTimer <= 0) {
            mfTimer = 0;
            LoadNextWave();
            mnState = LOADING;
        }
        break;
    case LOADING:
        if (mnPendingLoads <= 0 && PersonSimMgr::IsPreloadingDone()) {
            mnState = READY;
            if (Wave* w = Current())
                if (w->container) w->container->SendMsg(int(kMsgWaveLoaded), 0);
        }
        break;
    case READY:
    case RUNNING:
        // A reset ends the update: going on into the running steps with no occupant would only reset the
        // zone, and send its reset message, a second time.
        if (!mOccupant.Get()) {
            ResetEncounter(1);
            break;
        }
        if (mnState == READY) {
            Wave* w = Current();
            if (!w) {
                ResetEncounter(1);
                break;
            }
            if (!w->triggered) break;
            StartWave();
            // spawns that failed at once may have finished the wave already
            if (mnState == FINISHED) break;
            mnState = RUNNING;
            if (OSHost_Verbose()) OSReport("AI: encounter wave %d starts: %d NPCs\n", mnCurrentWave + 1, int(mnAiCount));
        }
        if (Wave* w = Current()) {
            // The state is checked on each pass because a respawn that fails at once can finish
            // the wave.
            for (int i = 0; i < mnAiCount && mnState == RUNNING; ++i) {
                EncounterAi& e = maEncounterAis[i];
                if (e.respawnTimer < 0) continue;
                e.respawnTimer -= dt;
                if (e.respawnTimer <= 0) {
                    e.firstMarker = e.marker;
                    const FormationDesc* f = Formation(e.group->formation);
                    // The formation is looked up again at each respawn and may by now have fewer
                    // markers than the stored index assumes.
                    if (f) e.marker %= f->count;
                    SpawnAi(&e, e.group->aicreate, e.group->rank, f ? &f->markers[e.marker] : nullptr);
                }
            }
            // With a kill count of 5 this applies after the fourth death. Records that are dead
            // for good are passed over, since they can still hold their NPC until it is removed.
            if (!mLastEnemy.Get() && w->killCount > 0 && w->deaths == w->killCount - 1)
                for (int i = 0; i < mnAiCount && !mLastEnemy.Get(); ++i)
                    if (maEncounterAis[i].respawnTimer != -2 && maEncounterAis[i].npc)
                        mLastEnemy.Set(maEncounterAis[i].npc->GetPersonSim());
        }
        break;
    case FINISHED:
        mLastEnemy.Set(nullptr);
        if (mnCurrentWave + 1 < mnWaveCount) {
            // Runs while the finished wave is still current; LoadNextWave moves the index on
            // afterwards. The timer is still 0 from the last WAIT, so the next wave loads at the
            // next update.
            UnloadCurrentWave(0);
            mnState = WAIT;
        } else {
            const u32 finish = mParams.finishMessage;
            // The reset comes first, so the container gets the reset message before the finish
            // message, and the zone is already idle when the latter is sent.
            ResetEncounter(1);
            if (finish && mpContainer) mpContainer->SendMsg(int(finish), 0);
        }
        break;
    default:
        break;
    }
}

// ---- script --------------------------------------------------------------------------------------

namespace {

AiEncounterZoneComponent* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(AiEncounterZoneComponent::kTypeId));
    // The type is checked before the cast, so a script that calls the method on another object
    // gets null and the call does nothing.
    return o && o->IsKestrelType(int(AiEncounterZoneComponent::kTypeId)) ? static_cast<AiEncounterZoneComponent*>(o)
                                                                         : nullptr;
}

int IntArg(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (v->type != VM::TYPE_NUMBER) return 0;
    const float f = v->Number();
    // Converting NaN or a value outside the range of int is undefined, so such numbers become 0.
    // Fractions are cut: 3.7 gives 3.
    return std::isfinite(f) && std::fabs(f) < 1e9f ? int(f) : 0;
}

void DAddWave(int nargs, int result) {
    AiEncounterZoneComponent* z = Self();
    // Slot 0 holds the zone and is counted in nargs, so 5 means the four required arguments in
    // slots 1 to 4. Without a seventh slot, NPCs face the occupant.
    if (z && nargs >= 5) {
        VM::VMObject* ready = nargs > 5 && VM::IsFunction(5) ? VM::GetFunction(5) : nullptr;
        const int faceOccupant = nargs > 6 ? (VM::IsNumber(6) ? IntArg(6) : int(VM::GetAsBool(6))) : 1;
        const int faceFormation = VM::IsNumber(4) ? IntArg(4) : int(VM::GetAsBool(4));
        z->AddWave(int(DScriptMgr::GetKeyArg(1)), int(DScriptMgr::GetKeyArg(2)), IntArg(3), faceFormation, ready,
                   faceOccupant);
    } else if (z) {
        VM::Error("AiEncounterZoneComponent::DAddWave - Error, syntax is zone:addwave(container, start, killcount, "
                  "faceformation[, ready][, faceoccupant])");
    }
    VM::ReturnNil(result);
}

void DAddGroupToWave(int, int result) {
    AiEncounterZoneComponent* z = Self();
    if (z) {
        const float delay = ScriptArg::NumberOr(7, 0.0f);
        // Scripts count waves from 1. A missing or non-numeric wave becomes -1 here, which
        // AddGroupToWave reports and refuses.
        z->AddGroupToWave(IntArg(1) - 1, int(DScriptMgr::GetKeyArg(2)), IntArg(3), IntArg(4), IntArg(5),
                          int(DScriptMgr::GetKeyArg(6)), delay);
    }
    VM::ReturnNil(result);
}

// The 8 for addgrouptowave covers the zone and its seven arguments; addwave has optional ones and
// checks its own count.
const ScriptClassRow kRows[] = {
    {"addwave", "aiencounterzone_addwave", -1, DAddWave},
    {"addgrouptowave", "aiencounterzone_addgrouptowave", 8, DAddGroupToWave},
};

ScriptClassTable sClassTable;

} // namespace

VM::VMObject* AiEncounterZoneComponent::GetKestrelClass() {
    return sClassTable.Get(kRows);
}

void AiEncounterZoneComponent::DestroyKestrelClass() {
    sClassTable.Destroy();
}

namespace {

class AiEncounterZoneComponentFactory : public ComponentFactory {
  public:
    // Runs during static initialisation and only announces the factory; the registration that
    // needs the managers is left to Create.
    AiEncounterZoneComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(AiEncounterZoneComponent::kTypeId), this);
        // The 8 is the size of Params and the 2 its number of entries, both of which must agree
        // with the table above.
        ArchetypeMgr::RegisterComponent(int(AiEncounterZoneComponent::kTypeId), 8, aAiEncounterZoneComponentStructDesc, 2);
        AiEncounterDesc_Register();
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new AiEncounterZoneComponent(name, container, params);
    }
};

AiEncounterZoneComponentFactory gAiEncounterZoneCompFact;

} // namespace

// Calling this from elsewhere makes the linker keep this object file, and with it the global
// factory, which nothing else refers to by name.
void AiEncounterZoneComponentFactoryForceLink() {}
