// The queue of spawn requests: every second frame the spatial manager completes at most one, once its
// marker has streamed in, the container it needs exists and its spot is free.
#include <cmath>
#include <cstdlib>

#include "ai/ai_spatial_mgr.h"
#include "character/person_sim.h"
#include "character/person_sim_mgr.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/stream/rom_instance_str.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"

// Holds spawn requests in an array and turns them into live NPCs. Each AiCreateRequestNormal
// overload fills a local record and passes it to Queue, which locks its script objects;
// AiCreateRequestProcess then tries the records from the last to the first, and
// AiCreateRequestRemove gives back what a record holds. This comparator knows just two classes,
// priority below 1 and the rest, and puts the low class in front, so the backward walk reaches the
// rest first. Priorities 1 and 2 compare as equal, and qsort promises no order between equals.
int AiSpatialMgr::AiCreateRequestSort(const void* a, const void* b) {
    const auto* ra = static_cast<const AiCreateRequest*>(a);
    const auto* rb = static_cast<const AiCreateRequest*>(b);
    const bool la = ra->mPriority < 1, lb = rb->mPriority < 1;
    return la == lb ? 0 : la ? -1 : 1;
}

// Sorting moves whole records, so a reference or index into maRequests no longer names the same
// request after Queue or AiCreateRequestRemove.
void AiSpatialMgr::Sort() {
    if (mnRequests > 1) qsort(maRequests, mnRequests, sizeof(AiCreateRequest), AiCreateRequestSort);
}

void AiSpatialMgr::FillRequest(AiCreateRequest& r, AiNpc* npc, const AiClassDesc* cls, int person, int character,
                               int animTable, int container, int personArg, VM::VMObject* createCB,
                               VM::VMObject* deathCB, VM::VMObject* deleteCB, VM::VMObject* voLookup, int priority,
                               int kind, int flags, int visionMode, int usePhantom, AiNpcCallback fnDeath,
                               AiNpcCallback fnDelete, AiResultCallback fnResult, void* userData, int skipClear) {
    // The whole record is reset first; the type and the marker key or position are left to the
    // caller, which must set them after this call.
    r = AiCreateRequest{};
    r.mpNpc = npc;
    r.mpCreateCB = createCB;
    r.mpDeathCB = deathCB;
    r.mpDeleteCB = deleteCB;
    r.mpVoLookup = voLookup;
    r.mpfnDeath = fnDeath;
    r.mpfnDelete = fnDelete;
    r.mpfnResult = fnResult;
    r.mpUserData = userData;
    // The class is copied by value, so the caller's descriptor need not outlive the wait. mbClass
    // remembers whether there was one, and without it CreateClass later gets null.
    if (cls) r.mClass = *cls;
    r.mbClass = cls != nullptr;
    r.mPerson = person;
    r.mCharacter = character;
    r.mAnimTable = animTable;
    r.mContainer = container;
    // The narrow fields keep only the low bits: person argument, kind, priority and vision mode
    // must fit in -128 to 127, and flags in 16 bits.
    r.mPersonArg = s8(personArg);
    r.mKind = s8(kind);
    r.mPriority = s8(priority);
    r.mFlags = u16(flags);
    r.mVisionMode = s8(visionMode);
    r.mUsePhantom = usePhantom;
    r.mSkipClear = skipClear;
}

void AiSpatialMgr::Queue(const AiCreateRequest& r) {
    // Every request carries an NPC of the pool of 30, so the 30 records cannot run out; a request
    // without an NPC is refused.
    if (!r.mpNpc || mnRequests >= kMaxNpcs) {
        OSReport("AiSpatialMgr::AiCreateRequestNormal - Error, %s: the request is dropped\n",
                 r.mpNpc ? "the queue is full" : "no NPC");
        // The queue takes over the NPC with the call, so a refused one goes straight back to the
        // free list and the caller must not go on using it.
        if (r.mpNpc) mapFree[mnFree++] = r.mpNpc;
        return;
    }
    AiCreateRequest& q = maRequests[mnRequests];
    // The locks are taken on the stored copy, one for each object that is not null;
    // AiCreateRequestRemove releases the same five fields, so the two lists must stay alike.
    q = r;
    for (VM::VMObject* o : {q.mpCreateCB, q.mpDeathCB, q.mpSpareCB, q.mpDeleteCB, q.mpVoLookup})
        if (o) VM::LockObject(o);
    ++mnRequests;
    Sort();
}

void AiSpatialMgr::AiCreateRequestNormal(AiNpc* npc, const AiClassDesc* cls, int person, int character,
                                         int animTable, int container, int personArg, VM::VMObject* createCB,
                                         VM::VMObject* deathCB, VM::VMObject* deleteCB, VM::VMObject* voLookup,
                                         int priority, int kind, int flags, int visionMode, int markerKey,
                                         int usePhantom, AiNpcCallback fnDeath, AiNpcCallback fnDelete,
                                         AiResultCallback fnResult, void* userData, int skipClear) {
    AiSpatialMgr* m = Create();
    if (!m) return;
    AiCreateRequest r;
    m->FillRequest(r, npc, cls, person, character, animTable, container, personArg, createCB, deathCB, deleteCB,
                   voLookup, priority, kind, flags, visionMode, usePhantom, fnDeath, fnDelete, fnResult, userData,
                   skipClear);
    // Type 1 takes its position from a marker, which is looked up by key while the request is
    // processed and not here.
    r.mType = 1;
    r.mMarkerKey = markerKey;
    m->Queue(r);
}

void AiSpatialMgr::AiCreateRequestNormal(AiNpc* npc, const AiClassDesc* cls, int person, int character,
                                         int animTable, int container, int personArg, VM::VMObject* createCB,
                                         VM::VMObject* deathCB, VM::VMObject* deleteCB, VM::VMObject* voLookup,
                                         int priority, int kind, int flags, int visionMode, const V_t* pos,
                                         float yaw, int usePhantom, AiNpcCallback fnDeath, AiNpcCallback fnDelete,
                                         AiResultCallback fnResult, void* userData, int skipClear) {
    AiSpatialMgr* m = Create();
    if (!m) return;
    AiCreateRequest r;
    m->FillRequest(r, npc, cls, person, character, animTable, container, personArg, createCB, deathCB, deleteCB,
                   voLookup, priority, kind, flags, visionMode, usePhantom, fnDeath, fnDelete, fnResult, userData,
                   skipClear);
    // Type 2 carries its own position and yaw, so it has no marker to wait for; a null position
    // becomes a zeroed vector.
    r.mType = 2;
    r.mPos = pos ? *pos : V_t{};
    r.mYaw = yaw;
    m->Queue(r);
}

// Releases what the record holds and closes the gap with the last record. With three requests and
// index 0, record 2 moves to slot 0, slot 2 is cleared and the count becomes 2. Pass releaseNpc as
// 0 when the NPC has gone live and must not return to the pool.
void AiSpatialMgr::AiCreateRequestRemove(unsigned index, int releaseNpc) {
    if (index >= mnRequests) return;
    AiCreateRequest& r = maRequests[index];
    // The NPC is read out now because r names a slot that is overwritten below.
    AiNpc* npc = r.mpNpc;
    r.mpNpc = nullptr;
    if (r.mpPhantom) {
        AiRemovePhantom(r.mpPhantom);
        r.mpPhantom = nullptr;
    }
    for (VM::VMObject** o : {&r.mpCreateCB, &r.mpDeathCB, &r.mpSpareCB, &r.mpDeleteCB, &r.mpVoLookup})
        if (*o) {
            VM::UnlockObject(*o);
            *o = nullptr;
        }
    if (r.mpMarker) {
        r.mpMarker->Delete(0);
        r.mpMarker = nullptr;
    }
    maRequests[index] = maRequests[mnRequests - 1];
    // Clearing the old last slot keeps its pointers from being held twice; if index was the last
    // one, this is what empties it.
    maRequests[mnRequests - 1] = AiCreateRequest{};
    --mnRequests;
    Sort();
    // The NPC goes back last: its removal may run callbacks that queue or remove requests.
    if (releaseNpc && npc) {
        TakeRemoveRequest(npc);
        npc->Remove();
        mapFree[mnFree++] = npc;
    }
}

// Reaches just the NPCs still waiting in the queue; the loop itself takes no request out.
void AiSpatialMgr::AiCreateRequestPurgeMission(Mission* mission) {
    AiSpatialMgr* m = spAiSpatialMgr;
    if (!m) return;
    for (int i = m->mnRequests - 1; i >= 0; --i)
        if (AiNpc* npc = m->maRequests[i].mpNpc)
            if (npc->mpMission == mission) npc->RemMission();
}

void AiSpatialMgr::AiRemoveAllCreateRequests() {
    AiSpatialMgr* m = spAiSpatialMgr;
    if (!m) return;
    // The count is read anew on each turn, since removing an NPC may run callbacks that change the
    // queue. Result callbacks are not called from here.
    while (m->mnRequests > 0)
        m->AiCreateRequestRemove(unsigned(m->mnRequests - 1), 1);
    m->mnRequests = 0;
}

// A request has three ways out of a pass: "continue" before the give-up block leaves it queued for
// a later call, giving up removes it and reports 0, and success removes it, reports 1 and ends the
// pass.
void AiSpatialMgr::AiCreateRequestProcess() {
    for (int i = mnRequests - 1; i >= 0; --i) {
        // A callback run for an earlier request may have shortened the queue below i.
        if (i >= mnRequests) continue;
        AiCreateRequest& R = maRequests[i];
        AiNpc* npc = R.mpNpc;
        if (!npc) continue;
        // Drops the flag from any earlier use of this NPC; the non-physical branch below sets it
        // again.
        npc->ClrFlags(AiSpatialReader::kFlagNoClearance);
        PersonSimMgr::PersonSimCreateParams params;
        params.Init(R.mPriority >= 2 ? 1 : 0, u32(R.mPerson), u32(R.mCharacter), R.mAnimTable, int(R.mPersonArg), 0,
                    R.mContainer, (R.mFlags & kSpawnNoOption8) ? 0 : 1, R.mpVoLookup, npc);

        V_t point{};
        float yaw = 0;
        if (R.mType == 1) {
            // The marker is requested once and kept in the record, so later passes find it and
            // wait until its instance is there.
            if (!R.mpMarker) R.mpMarker = RomInstanceStr::Create(u32(R.mMarkerKey), 0, 0);
            const ::RomInstance* inst = R.mpMarker ? R.mpMarker->RomInstance() : nullptr;
            if (!inst) continue;
            point = inst->position;
            Mtx_t rot;
            Mtx_Q(&rot, &inst->rotation);
            // Yaw comes from the x and z parts of the matrix's row 2. An identity matrix has 0 and
            // 1 there, which gives atan2(1, 0), about 1.571; a row along +x gives 0.
            yaw = std::atan2(rot.m[2][2], rot.m[2][0]);
            // Position and yaw are already in locals, as inst must not be used once its marker is
            // deleted.
            R.mpMarker->Delete(0);
            R.mpMarker = nullptr;
            // the outcome is told once, at the end
        } else if (R.mType == 2) {
            point = R.mPos;
            yaw = R.mYaw;
        } else {
            continue;
        }
        // A container that is named but not found means waiting, not failing; container 0 skips
        // the test.
        if (R.mContainer && !ComponentContainerMgr::FindContainer(R.mContainer)) continue;

        short dx, dz;
        DeltaPos2Cam(&point, &dx, &dz);
        const char r = EvalCellDeltas(u16(dx), u16(dz), char(R.mPriority), char(R.mKind));
        bool giveUp = r == kRemove || r == 1;
        // A request with a phantom is settled in this same pass, by spawning or by giving up, and
        // AiCreateRequestRemove takes the phantom away in both cases.
        if (!giveUp && R.mUsePhantom && !R.mpPhantom) R.mpPhantom = AiCreatePhantom(&point, 0.6f);
        if (!giveUp && !R.mSkipClear && !IsPositionClear(&point, 0.6f, 0, AiSpatialReader::kFlagNoClearance, R.mpPhantom)) {
            // Kind 4 without a phantom waits for the spot to become free; all others give up when
            // it is taken.
            if (R.mKind == 4 && !R.mUsePhantom) continue;
            giveUp = true;
        }
        PersonSim* person = nullptr;
        if (!giveUp) {
            PersonSimMgr* mgr = PersonSimMgr::GetInstance();
            if (mgr && (R.mFlags & kSpawnNonPhysical)) {
                npc->mnAiFlags |= AiNpc::kSpawnedNonPhysical;
                npc->SetFlags(AiSpatialReader::kFlagNoClearance);
                person = mgr->GetPersonSimNonPhysical(&point, yaw, params);
            } else if (mgr) {
                // The physical person starts 0.025 above the point, so a y of 2 becomes 2.025,
                // while homePos below keeps the unraised point.
                const V_t raised{{point.x, point.y + 0.025f, point.z}};
                if (R.mFlags & kSpawnPhysical) npc->mnAiFlags |= AiNpc::kSpawnedPhysical;
                person = mgr->GetPersonSim(&raised, yaw, params);
            }
            giveUp = !person;
        }
        if (giveUp) {
            // The callback and its data are copied first because the removal refills or clears the
            // slot behind R. By the time the callback gets the NPC with 0, it is already back in
            // the free list.
            AiResultCallback result = R.mpfnResult;
            void* user = R.mpUserData;
            AiCreateRequestRemove(unsigned(i), 1);
            if (result) result(npc, user, 0);
            continue;
        }

        npc->PersonUse(person, (R.mFlags & kSpawnHidden) ? 1 : 0);
        npc->CreateClass(R.mbClass ? &R.mClass : nullptr);
        // The request's own lookup wins over the table that the person brings along.
        VM::VMObject* lookup = R.mpVoLookup ? R.mpVoLookup : person->mpVOLookupTable;
        AiNpc::SetCallback(&npc->mVars.voLookup, lookup);
        if (R.mFlags & kSpawnCutsceneHeld) npc->mnAiFlags |= AiNpc::kHeldInCutscenes;
        npc->mfOffscreenTime = 0;
        npc->mVars.homePos = point;
        npc->mVars.homeYaw = yaw;
        npc->mnKind = u8(R.mKind);
        npc->SetPrio(u8(R.mPriority));
        // Modes outside 0 to 2, such as -1, leave the NPC's present mode alone.
        if (R.mVisionMode >= 0 && R.mVisionMode <= 2) npc->mWorldDb.SetVisionMode(R.mVisionMode);
        // If both flags are set, the position flag wins.
        if (R.mFlags & kSpawnByPosition)
            npc->ConnectToPosition(&point);
        else if (R.mFlags & kSpawnAreaMap)
            npc->ConnectToAreaMap(&point);
        Refile(npc, npc->GetPosition());
        // The NPC must be in one of the two lists before the result callback runs, because the
        // Find below uses them to tell whether it is still alive.
        if (r == kFreeze) {
            npc->Freeze();
            mapFrozen[mnFrozen++] = npc;
        } else {
            npc->mnLod = EvalCellDeltas2LOD(u16(dx), u16(dz));
            mapActive[mnActive++] = npc;
        }
        AiResultCallback result = R.mpfnResult;
        void* user = R.mpUserData;
        VM::VMObject *createCB = R.mpCreateCB, *deathCB = R.mpDeathCB, *deleteCB = R.mpDeleteCB;
        AiNpcCallback fnDeath = R.mpfnDeath, fnDelete = R.mpfnDelete;
        // The request goes before any callback runs: a callback may queue or remove requests. Its
        // script functions stay locked by the NPC's own hold taken below.
        for (VM::VMObject* o : {createCB, deathCB, deleteCB})
            if (o) VM::LockObject(o);
        // The 0 keeps the NPC out of the free list, since the active or frozen list holds it now.
        AiCreateRequestRemove(unsigned(i), 0);
        npc->mVars.nativeDeathCallback = fnDeath;
        npc->mVars.nativeDeleteCallback = fnDelete;
        npc->mVars.callbackData = user;
        if (result) result(npc, user, 1);
        // the result callback may have removed the NPC again
        int at;
        if (Find(mapActive, mnActive, npc, &at) || Find(mapFrozen, mnFrozen, npc, &at)) {
            npc->CreateKestrel(createCB, deathCB, deleteCB);
            if (const V_t* p = npc->GetPosition())
                OSHost_Trace("AI: spawned NPC 0x%08x (slot %d) at %.2f %.2f %.2f\n", npc->GetName(),
                             int(npc->mVars.slotIndex), p->x, p->y, p->z);
        }
        // Undoes the locks taken just before the removal, also when the NPC is gone and
        // CreateKestrel was skipped.
        for (VM::VMObject* o : {createCB, deathCB, deleteCB})
            if (o) VM::UnlockObject(o);
        // One success ends the pass; requests that gave up earlier in it do not count.
        return;
    }
}
