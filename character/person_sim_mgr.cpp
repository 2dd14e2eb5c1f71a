/*
 * Keeps fixed pools of persons, built once and reused, and a table of character data (meshes, limb
 * meshes, textures) that the persons draw from. A request names a pool, a person descriptor and a
 * character; it takes a free pool entry, finds or adds the character's data and counts a hold on
 * it. UpdatePools runs the persons first, then starts pending loads, polls the started ones and
 * hands out preload callbacks. Two counts rule the lifetimes: a person's lock count ends it at 0,
 * and a data entry's hold count at 0 lets its slot be reused. Rays gather hits on the physics
 * world and on the persons in one collector, and the script functions at the end call into the
 * same methods.
 */
#include "character/person_sim_mgr.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "anim/bone_array.h"
#include "anim/character_desc.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/files/database.h"
#include "core/geometry.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "render/mesh3d_str.h"
#include "render/tex_rom_str.h"
#include "core/script/script_args.h"
#include "physics/havok_physics.h"
#include "physics/surface_properties_component.h"

PersonSimMgr* PersonSimMgr::mpInstance = nullptr;
KeptClassTable PersonSimMgr::mpClassTable;

namespace {
// Keys that ask for a random person; none are registered.
bool IsRandomPersonKey(u32 key) {
    return key == 0 || key == 0x64F3F7B4u || key == 0x902FFFAEu;
}
u32 KeyArg(int slot) {
    return VM::GetStack(slot)->value;
}
// A character's data held this often (persons and preloads) is kept for good: wrapped to 0 it could be
// evicted under its holders.
constexpr u8 kDataHeldForGood = 0xFF;
// Counts up to 255 and stays there: once a 255th hold is open at the same time, DropData no longer
// lowers the count and the entry is permanent.
void HoldData(PersonSimMgr::CharacterDataPoolEntry* d) {
    if (d->mnRefCount < kDataHeldForGood) ++d->mnRefCount;
}
// Accepts a null entry and a count of 0, so an "unload" without a matching preload cannot wrap the
// count to 255 and pin the entry.
void DropData(PersonSimMgr::CharacterDataPoolEntry* d) {
    if (d && d->mnRefCount && d->mnRefCount < kDataHeldForGood) --d->mnRefCount;
}
} // namespace

// ---- creation parameters and ray hits ------------------------------------------------------------

void PersonSimMgr::PersonSimCreateParams::Init(int pool, u32 descKey, u32 characterKey, int option1,
                                               int option2, int option3, int option4, int option5,
                                               VM::VMObject* script, KestrelObject* owner) {
    mnPool = pool;
    mnDescKey = descKey;
    mnCharacterKey = characterKey;
    manOptions[0] = option1, manOptions[1] = option2, manOptions[2] = option3;
    manOptions[3] = option4, manOptions[4] = option5;
    mpScript = script;
    mpOwner = owner;
}

// Runs for the hits the physics cast reports. The body hit may be a child of a compound shape, so
// the root collidable is what leads to the rigid body; anything that is not an entity, a phantom
// for instance, is passed over. A null mpPerson and capsule -1 mark the hit as one on the world.
void PersonSimMgr::PersonRayHitCollector::addRayHit(const hkpCdBody& cdBody,
                                                    const hkpShapeRayCastCollectorOutput& hitInfo) {
    const hkpCollidable* root = cdBody.getRootCollidable();
    if (!root || root->getType() != HK_BROADPHASE_HANDLE_ENTITY || !root->getOwner()) return;
    PersonRayCastHitObject hit;
    hit.mpRigidBody = static_cast<hkpRigidBody*>(root->getOwner());
    hit.mpPerson = nullptr;
    hit.mfFraction = hitInfo.m_hitFraction;
    hit.mvNormal = V_t{{hitInfo.m_normal(0), hitInfo.m_normal(1), hitInfo.m_normal(2)}};
    hit.mnCapsule = -1;
    AddHit(hit);
}

void PersonSimMgr::PersonRayHitCollector::AddHit(const PersonRayCastHitObject& hit) {
    if (!mpHits || mnCapacity <= 0) return;
    if (mnNumHits < mnCapacity) {
        mpHits[mnNumHits++] = hit;
        return;
    }
    // Full: the nearest hits stay. A hit farther than every kept one is dropped (not put in the place
    // of a nearer one); rays beyond the farthest kept are no longer reported.
    int far = 0;
    for (int i = 1; i < mnNumHits; ++i)
        if (mpHits[i].mfFraction > mpHits[far].mfFraction) far = i;
    if (hit.mfFraction < mpHits[far].mfFraction) {
        mpHits[far] = hit;
        // The farthest has to be found again, because `far` now names the slot just overwritten.
        // With 0.7 and 0.6 kept, a hit at 0.1 replaces 0.7 and the farthest is now 0.6; an
        // early-out of 0.1 would cut off hits nearer than that.
        for (int i = 0; i < mnNumHits; ++i)
            if (mpHits[i].mfFraction > mpHits[far].mfFraction) far = i;
    }
    m_earlyOutHitFraction = mpHits[far].mfFraction;
}

// Compares instead of subtracting: fractions differ by less than 1, and such a difference turned
// into an int would be 0, making unequal hits look equal to qsort.
int PersonSimMgr::PersonRayHitCollector::SortCB(const void* a, const void* b) {
    const float fa = static_cast<const PersonRayCastHitObject*>(a)->mfFraction;
    const float fb = static_cast<const PersonRayCastHitObject*>(b)->mfFraction;
    return fa < fb ? -1 : fa > fb ? 1 : 0;
}

// ---- lifetime -------------------------------------------------------------------------------------

void PersonSimMgr::Create() {
    if (!mpInstance) mpInstance = new PersonSimMgr;
}

void PersonSimMgr::Destroy() {
    // mpInstance is cleared after the destructor has run, so the static entry points still reach
    // the manager while the persons are being torn down.
    delete mpInstance;
    mpInstance = nullptr;
}

// Hook called when a component container is about to go; the constructor adds it and the
// destructor removes it. It clears the pointers that persons in use keep into the container, which
// would otherwise dangle until their next update.
void PersonSimMgr::ContainerGoing(ComponentContainer* c) {
    if (!mpInstance) return;
    for (Pool& pool : mpInstance->maPools)
        for (int i = 0; i < pool.mnSize; ++i) {
            PersonSim* person = pool.mpEntries[i].mpPerson;
            if (!pool.mpEntries[i].mbInUse || !person) continue;
            person->ForgetRide(c);
            // An attachment is known by the address of the container's matrix, not by the
            // container itself, so the addresses are compared.
            if (person->mpAttachMtx == c->GetCompMtx()) person->DoDetach();
            // The ground found by the last ray goes with its object; the next ray finds another.
            if (person->mpGroundSurface && person->mpGroundSurfaceOwner == c)
                person->SetGroundSurface(nullptr);
            // A thing the attack aims at goes: the attack goes on at nothing, and so does the combo's next
            // step, which reads its target again from the builder's slot.
            if (PersonSim::IsContainerTargetKind(person->mnAttackTargetKind) && person->mpAttackTarget == c) {
                person->mpAttackTarget = nullptr;
                person->mnAttackTargetKind = -1;
            }
            if (person->mppAttackTargets && *person->mppAttackTargets == c && person->mpAttackTargetKinds &&
                PersonSim::IsContainerTargetKind(*person->mpAttackTargetKinds))
                *person->mppAttackTargets = nullptr;
        }
}

// Allocates the persons up front and leaves them deactivated. Later requests only mark entries as
// used, so a person's address stays the same from one use to the next and does not tell the uses
// apart; mnLife does.
PersonSimMgr::PersonSimMgr() {
    ComponentContainerMgr::AddGoingHook(ContainerGoing);
    for (int p = 0; p < kNumPools; ++p) {
        Pool& pool = maPools[p];
        pool.mnSize = kPoolSizes[p];
        pool.mpEntries = new PoolEntry[size_t(pool.mnSize)];
        for (int i = 0; i < pool.mnSize; ++i) {
            pool.mpEntries[i].mpPerson = new PersonSim;
            pool.mpEntries[i].mpPerson->KestrelDeactivate();
        }
    }
    mpRayCollector = new PersonRayHitCollector;
    if (!mpClassTable && VM::IsCreated()) {
        mpClassTable = VM::NewTable(nullptr);
        if (mpClassTable) {
            // The lock keeps the script machine from reclaiming the table while this static is
            // what refers to it; the destructor gives the lock back.
            VM::LockObject(mpClassTable);
            struct Row {
                const char* name;
                const char* longName;
                int params;
                VM::NativeFn fn;
            };
            // The parameter counts include slot 0, so the 2 of "unload" stands for slot 0 and one
            // key. "preload" and "spawn" pass -1 and look at their argument count themselves.
            static const Row kRows[] = {
                {"preload", "personsimmgr_preload", -1, DPreload},
                {"unload", "personsimmgr_unload", 2, DUnload},
                {"printstats", "personsimmgr_printstats", 1, DPrintStats},
                {"removecharacter", "personsimmgr_removecharacter", 2, DRemoveCharacter},
                {"enablecounters", "person_enablecounters", 2, DEnableCounters},
                {"spawn", "personsimmgr_spawn", -1, DSpawn},
            };
            // reached through the table of "personsimmgr" only: a global of a long name would outlive
            // the manager
            for (const Row& r : kRows)
                DScriptMgr::AddClassFunction(mpClassTable, r.name, r.longName, r.params, r.fn, nullptr);
        }
    }
    // Stands outside the block above so that the script object is also made when the class table
    // was already there.
    if (mpClassTable)
        if (VM::VMObject* object = VM::NewTable(mpClassTable))
            VM::SetVarTable(Cinder::Crc32("personsimmgr"), object);
}

PersonSimMgr::~PersonSimMgr() {
    // The order matters. Persons in use end first, because ending one drops its hold on a data
    // entry; the person objects go next, then the streams they drew from, and the class when no
    // person is left.
    ComponentContainerMgr::RemoveGoingHook(ContainerGoing);
    delete mpRayCollector;
    mpRayCollector = nullptr;
    for (Pool& pool : maPools)
        for (int i = 0; i < pool.mnSize; ++i)
            if (pool.mpEntries[i].mbInUse) DeletePersonSim(pool.mpEntries[i].mpPerson);
    for (Pool& pool : maPools) {
        for (int i = 0; i < pool.mnSize; ++i)
            delete pool.mpEntries[i].mpPerson;
        delete[] pool.mpEntries;
        pool.mpEntries = nullptr;
        pool.mnSize = pool.mnInUse = 0;
    }
    for (CharacterDataPoolEntry& e : maCharacterData)
        if (e.mnKey) DeleteCharacterData(&e);
    PersonSim::DestroyKestrelClass();
    if (mpClassTable && VM::IsCreated()) VM::UnlockObject(mpClassTable);
    mpClassTable = nullptr;
    // DeleteCharacterData leaves the callback alone, so even an entry whose key is 0 can still
    // hold a locked function; hence this second pass over the whole table.
    for (CharacterDataPoolEntry& e : maCharacterData)
        if (e.mpPreloadCB) {
            if (VM::IsCreated()) VM::UnlockObject(e.mpPreloadCB);
            e.mpPreloadCB = nullptr;
        }
}

// ---- persons --------------------------------------------------------------------------------------

PersonSim* PersonSimMgr::GetPersonSim(const V_t* pos, float angle, const PersonSimCreateParams& params) {
    return GetPersonSimInternal(pos, angle, params, 1, 0);
}

PersonSim* PersonSimMgr::GetPersonSimPlayer(const V_t* pos, float angle, int playerNumber,
                                            const PersonSimCreateParams& params) {
    return GetPersonSimInternal(pos, angle, params, 1, playerNumber);
}

PersonSim* PersonSimMgr::GetPersonSimNonPhysical(const V_t* pos, float angle,
                                                 const PersonSimCreateParams& params) {
    return GetPersonSimInternal(pos, angle, params, 0, 0);
}

// Answers null for a pool number out of range, a full pool, a random-person key, a character that
// gets no data entry or an unknown person descriptor. The hold, the in-use mark and the pool count
// are touched only after those checks, so a refusal has none of them to undo.
PersonSim* PersonSimMgr::GetPersonSimInternal(const V_t* pos, float angle,
                                              const PersonSimCreateParams& params, int physical,
                                              int playerNumber) {
    if (params.mnPool < 0 || params.mnPool >= kNumPools) return nullptr;
    Pool& pool = maPools[params.mnPool];
    if (pool.mnInUse >= pool.mnSize) return nullptr;
    PoolEntry* entry = nullptr;
    for (int i = 0; i < pool.mnSize && !entry; ++i)
        if (!pool.mpEntries[i].mbInUse) entry = &pool.mpEntries[i];
    if (!entry || IsRandomPersonKey(params.mnDescKey)) return nullptr;
    CharacterDataPoolEntry* data = AddCharacterToDataPool(params.mnCharacterKey);
    if (!data) return nullptr;
    const auto* desc = static_cast<const PersonSimDesc*>(
        DescMgr::FindID(int(params.mnDescKey), int(Cinder::Crc32("person").Value())));
    if (!desc) return nullptr;

    // Held before Create runs: the entry is not marked in use yet, so IsUsedByPersons would not
    // see this person. Were another character asked for meanwhile, an entry with count 0 could be
    // evicted to make room.
    HoldData(data);
    PersonSim* person = entry->mpPerson;
    // The options are not handed over in order: o[4] goes before the player number and o[3] comes
    // last, after the script and the owner.
    const int* o = params.manOptions;
    person->Create(pos, angle, desc, data->mpDesc, o[0], o[1], o[2], physical, o[4], playerNumber,
                   params.mpScript, params.mpOwner, o[3]);
    // This lock belongs to the caller, who gives it back through ReleasePersonSim. Without it the
    // next UpdatePools would find a count of 0 and delete the person.
    ++person->mnLockCount;
    entry->mpData = data;
    entry->mbInUse = 1;
    ++pool.mnInUse;
    if (data->mbLoaded) person->Loaded();
    return person;
}

// Compares addresses without reading the person, so a pointer to one already let go gives null.
// Once the pool hands the same object out again, the old pointer matches the new use.
PersonSimMgr::PoolEntry* PersonSimMgr::FindEntry(const PersonSim* person) {
    if (!person) return nullptr;
    for (Pool& pool : maPools)
        for (int i = 0; i < pool.mnSize; ++i)
            if (pool.mpEntries[i].mbInUse && pool.mpEntries[i].mpPerson == person) return &pool.mpEntries[i];
    return nullptr;
}

const PersonSimMgr::CharacterDataPoolEntry* PersonSimMgr::FindCharacterData(const PersonSim* person) const {
    const PoolEntry* e = const_cast<PersonSimMgr*>(this)->FindEntry(person);
    return e ? e->mpData : nullptr;
}

// Gives back one lock and ends the person when none is left. A pointer that is not in use is
// ignored. Called from within the person's own update, the ending waits until that update returns.
void PersonSimMgr::ReleasePersonSim(PersonSim* person) {
    if (!FindEntry(person)) return;
    --person->mnLockCount;
    if (person->mnLockCount <= 0) DeletePersonSim(person);
}

// Ends a person whatever its lock count. Its entry stays in use during Destroy, so a nested call
// for the same person finds it and may finish the job; the outer call must then not lower the pool
// and hold counts a second time.
void PersonSimMgr::DeletePersonSim(PersonSim* person) {
    PoolEntry* entry = FindEntry(person);
    if (!entry) return;
    if (person == mpUpdating) {
        mbDeleteUpdating = true; // its own update is under way: it ends once that returns
        return;
    }
    // Noted before the teardown, because mbInUse alone is not enough: after a nested delete and a
    // new request for the slot it is 1 again, and only the changed life shows that this is another
    // use.
    const u32 life = person->mnLife;
    person->Destroy();
    // An Exit run by the teardown may have let the person go already (and the pool handed it out again).
    if (!entry->mbInUse || person->mnLife != life) return;
    entry->mbInUse = 0;
    // An entry does not know its pool, so the pool is found by which array the entry's address
    // lies in.
    for (Pool& pool : maPools)
        if (entry >= pool.mpEntries && entry < pool.mpEntries + pool.mnSize) --pool.mnInUse;
    // Only the hold goes. The streams stay loaded, so the next person of this character can use
    // them at once, until the slot is needed for another.
    DropData(entry->mpData);
    entry->mpData = nullptr;
}

void PersonSimMgr::Restart() {
    if (mpInstance) mpInstance->RestartPools();
}

// Ends the persons on which no lock is held; locked ones live through a restart.
void PersonSimMgr::RestartPools() {
    for (Pool& pool : maPools)
        for (int i = 0; i < pool.mnSize; ++i)
            if (pool.mpEntries[i].mbInUse && pool.mpEntries[i].mpPerson->mnLockCount == 0)
                DeletePersonSim(pool.mpEntries[i].mpPerson);
}

void PersonSimMgr::Update(float dt) {
    if (mpInstance) mpInstance->UpdatePools(dt);
}

void PersonSimMgr::Render() {
    if (!mpInstance) return;
    for (Pool& pool : mpInstance->maPools)
        for (int i = 0; i < pool.mnSize; ++i)
            if (pool.mpEntries[i].mbInUse) pool.mpEntries[i].mpPerson->Render();
}

void PersonSimMgr::UpdatePools(float dt) {
    // An update may end this person or others, or ask for new ones: each entry is read again.
    for (Pool& pool : maPools)
        for (int i = 0; i < pool.mnSize; ++i) {
            PoolEntry& entry = pool.mpEntries[i];
            if (!entry.mbInUse) continue;
            PersonSim* person = entry.mpPerson;
            // While this is set, DeletePersonSim only raises mbDeleteUpdating, so the object is
            // not torn down under its own running Update. It is cleared before the deferred delete
            // below, which would otherwise be put off again.
            mpUpdating = person;
            mbDeleteUpdating = false;
            person->Update(dt);
            mpUpdating = nullptr;
            if (mbDeleteUpdating) {
                mbDeleteUpdating = false;
                DeletePersonSim(person);
                continue;
            }
            if (!entry.mbInUse || entry.mpPerson != person) continue;
            if (entry.mpData && entry.mpData->mbLoaded && !entry.mpData->mbLoadedNotified) {
                entry.mpData->mbLoadedNotified = 1;
                person->Loaded();
            }
            // mbInUse is read once more because Loaded may have ended the person.
            if (entry.mbInUse && person->mnLockCount == 0) DeletePersonSim(person);
        }

    for (CharacterDataPoolEntry& e : maCharacterData) {
        if (!e.mnKey) continue;
        if (e.mbLoadPending && mnLoadsStarted < kNumCharacterData) StartCharacterDataLoad(&e);
        // An entry started just above is no longer pending, so it is polled in the same pass. One
        // that failed is not polled.
        if (e.mbLoadPending || e.mbLoadFailed) continue;
        if (!e.mbLoaded) e.mbLoaded = IsCharacterDataLoaded(&e);
        if (e.mbLoaded && e.mpPreloadCB) {
            // Taken out of the entry before the call, so it goes out once, and unlocked after it,
            // so the function is still held while DelayedCall receives it.
            VM::VMObject* cb = e.mpPreloadCB;
            e.mpPreloadCB = nullptr;
            DScriptMgr::DelayedCall(cb, 0, VM::GetSafeStackIndex());
            VM::UnlockObject(cb);
        }
    }
}

// ---- character data -------------------------------------------------------------------------------

PersonSimMgr::CharacterDataPoolEntry* PersonSimMgr::AddCharacterToDataPool(u32 key) {
    // Returns the entry of a key, or sets one up in a free slot, evicting if the table is full;
    // null when nothing can be evicted or the character is unknown. A new entry comes back with a
    // count of 0, so the caller has to hold it. The whole table is searched for the key before a
    // free slot is used, or a character could get two entries. Key 0 marks a free slot and never
    // matches.
    CharacterDataPoolEntry* free = nullptr;
    for (CharacterDataPoolEntry& e : maCharacterData) {
        if (key && e.mnKey == key) return &e;
        if (!free && !e.mnKey) free = &e;
    }
    // An unreferenced entry that persons still stand on (a script's "unload" can bring a count to 0 under
    // them) keeps its streams: they are drawn from them.
    if (!free)
        for (int i = kNumCharacterData - 1; i >= 0 && !free; --i)
            if (maCharacterData[i].mnRefCount == 0 && !IsUsedByPersons(&maCharacterData[i])) {
                // Searched from the last slot down, so the highest-numbered entry without holders
                // goes first. Deleting also takes its load off mnLoadsStarted before the slot is
                // filled again.
                DeleteCharacterData(&maCharacterData[i]);
                free = &maCharacterData[i];
            }
    if (!free) return nullptr;
    const auto* desc =
        static_cast<const CharacterDesc*>(DescMgr::FindID(int(key), int(Cinder::Crc32("character").Value())));
    if (!desc) return nullptr;
    CharacterDataPoolEntry& e = *free;
    e.mnKey = key;
    e.mpDesc = desc;
    e.mpKeptDesc.reset();
    e.mnRefCount = 0;
    // The load is only asked for here; UpdatePools starts it.
    e.mbLoadPending = 1;
    e.mbLoaded = e.mbLoadFailed = e.mbPreloading = e.mbLoadedNotified = 0;
    // A callback left over from the slot's former character must not be called for the new one.
    if (e.mpPreloadCB) VM::UnlockObject(e.mpPreloadCB);
    e.mpPreloadCB = nullptr;
    e.mbLoadStarted = false;
    return &e;
}

// Creates the streams without waiting for them; IsCharacterDataLoaded tells later when they are
// ready. A mesh or texture that cannot be created marks the load as failed, while a missing limb
// mesh is left as null and counts as ready.
void PersonSimMgr::StartCharacterDataLoad(CharacterDataPoolEntry* e) {
    const CharacterDesc* d = e->mpDesc;
    for (int s = 0; s < kNumMeshes; ++s)
        if (d->meshKeys[s]) {
            e->mapMeshes[s] = Mesh3dStr::Create(d->meshKeys[s], 0, 0);
            if (!e->mapMeshes[s]) e->mbLoadFailed = 1;
        }
    // A limb set per level of detail and one for the shadow map, each a table of the skeleton's.
    for (int s = 0; s < kNumLimbSets; ++s) {
        // The shadow map's set comes right after the levels of detail, so its index equals their
        // number.
        const bool shadow = s == kCharacterNumLods;
        const u32 limbsKey = shadow ? d->shadowMapLimbsKey : d->limbsKeys[s];
        const u32 skeletonKey = shadow ? d->shadowMapSkeletonKey : d->skeletonKeys[s];
        if (!limbsKey || !skeletonKey) continue;
        const auto* limbs = static_cast<const Limbs*>(DB_GetLimbs(skeletonKey));
        if (!limbs) continue; // a missing limb table is no failure
        const int n = Limbs_NumLimbs(limbs);
        e->mapLimbs[s] = limbs;
        // The trailing parentheses fill the array with nulls, which the readiness test and the
        // deletion both skip. At least one element is asked for, so a table of 0 limbs gets an
        // array too. If the allocation fails the set stays null and is passed over as a whole.
        e->mapLimbMeshes[s] = new (std::nothrow) Mesh3dStr*[size_t(n > 0 ? n : 1)]();
        if (!e->mapLimbMeshes[s]) continue;
        for (int i = 0; i < n; ++i)
            e->mapLimbMeshes[s][i] = Mesh3dStr::Create(Limbs_Limb(limbs, i)->meshKey, 0, 0);
    }
    // The character descriptor holds one texture set: the second textures are never filled here.
    const int textures = d->numSkins < 0 ? 0 : d->numSkins > kNumTextures ? kNumTextures : d->numSkins;
    // The skin count from the descriptor was cut to 0..kNumTextures, so the loop stays inside the
    // array. A skin without a key leaves its slot null and the others keep their numbers.
    for (int t = 0; t < textures; ++t)
        if (d->skinTex[t]) {
            e->mapTextures[t] = TexRomStr::Create(d->skinTex[t], 0, 0);
            if (!e->mapTextures[t]) e->mbLoadFailed = 1;
        }
    e->mbLoadPending = 0;
    e->mbLoadStarted = true;
    // Counts entries whose streams exist, loaded ones included; it falls again in
    // DeleteCharacterData, not when a load completes.
    ++mnLoadsStarted;
}

bool PersonSimMgr::IsCharacterDataLoaded(const CharacterDataPoolEntry* e) {
    // A null stream counts as ready: a slot the character does not fill must not hold up the rest.
    const auto ready = [](const StreamDataEntry* s) { return !s || s->isReady(); };
    for (const Mesh3dStr* m : e->mapMeshes)
        if (!ready(m)) return false;
    for (int s = 0; s < kNumLimbSets; ++s)
        if (e->mapLimbMeshes[s])
            for (int i = 0; i < Limbs_NumLimbs(e->mapLimbs[s]); ++i)
                if (!ready(e->mapLimbMeshes[s][i])) return false;
    for (int t = 0; t < kNumTextures; ++t)
        if (!ready(e->mapTextures[t]) || !ready(e->mapTextures2[t])) return false;
    return true;
}

// Deletes the streams without asking who uses them, so callers first make sure that no person
// stands on the entry. It leaves the hold count and the preload callback as they are.
void PersonSimMgr::DeleteCharacterData(CharacterDataPoolEntry* e) {
    for (Mesh3dStr*& m : e->mapMeshes) {
        if (m) m->Delete(0);
        m = nullptr;
    }
    for (int s = 0; s < kNumLimbSets; ++s) {
        if (e->mapLimbMeshes[s]) {
            // The number of limbs comes from the limb table, so mapLimbs may be cleared only after
            // this loop.
            for (int i = 0; i < Limbs_NumLimbs(e->mapLimbs[s]); ++i)
                if (e->mapLimbMeshes[s][i]) e->mapLimbMeshes[s][i]->Delete(0);
            delete[] e->mapLimbMeshes[s];
        }
        e->mapLimbMeshes[s] = nullptr;
        e->mapLimbs[s] = nullptr;
    }
    for (int t = 0; t < kNumTextures; ++t) {
        if (e->mapTextures[t]) e->mapTextures[t]->Delete(0);
        if (e->mapTextures2[t]) e->mapTextures2[t]->Delete(0);
        e->mapTextures[t] = e->mapTextures2[t] = nullptr;
    }
    e->mnKey = 0;
    // An entry deleted while still pending was never counted, so taking it off would make the
    // count too low.
    if (e->mbLoadStarted) --mnLoadsStarted;
    e->mbLoadStarted = false;
}

// Called while descriptors are going away. CharacterDesc_KeepIfGoing may point an entry at a kept
// record; persons have their own pointer to the old one, so those still on the old address are
// moved along with the entry.
void PersonSimMgr::DescsGoing() {
    for (CharacterDataPoolEntry& e : maCharacterData) {
        if (!e.mnKey) continue;
        const CharacterDesc* was = e.mpDesc;
        CharacterDesc_KeepIfGoing(e.mpDesc, e.mpKeptDesc);
        if (e.mpDesc == was) continue;
        for (Pool& pool : maPools)
            for (int i = 0; i < pool.mnSize; ++i)
                if (pool.mpEntries[i].mpData == &e && pool.mpEntries[i].mpPerson &&
                    pool.mpEntries[i].mpPerson->mpCharacterDesc == was)
                    pool.mpEntries[i].mpPerson->mpCharacterDesc = e.mpDesc;
    }
}

// Asks the persons, not the count: one spawn makes the count 1, a script's "unload" of the same
// key brings it to 0, and the person still draws from the entry.
bool PersonSimMgr::IsUsedByPersons(const CharacterDataPoolEntry* entry) const {
    for (const Pool& pool : maPools)
        for (int i = 0; i < pool.mnSize; ++i)
            if (pool.mpEntries[i].mbInUse && pool.mpEntries[i].mpData == entry) return true;
    return false;
}

// Moves a person to another character's data and returns its descriptor. On null the person is
// unknown or the new character got no entry, and the old data and its hold are unchanged.
const CharacterDesc* PersonSimMgr::ChangeCharacter(PersonSim* person, u32 characterKey) {
    PoolEntry* entry = FindEntry(person);
    if (!entry) return nullptr;
    CharacterDataPoolEntry* data = AddCharacterToDataPool(characterKey);
    if (!data) return nullptr;
    // Dropped only after the new entry is found, so a failed change costs nothing. For the same
    // character a count of 1 goes to 0 and back to 1 with no eviction in between.
    DropData(entry->mpData);
    entry->mpData = data;
    HoldData(data);
    // Cleared even if the streams are ready, so that the person gets its Loaded call for the new
    // character. UpdatePools goes through persons before data: one update sets mbLoaded again, the
    // following one makes the call.
    data->mbLoaded = 0;
    data->mbLoadedNotified = 0;
    return data->mpDesc;
}

void PersonSimMgr::PreloadChar(u32 characterKey, VM::VMObject* callback) {
    CharacterDataPoolEntry* e = AddCharacterToDataPool(characterKey);
    if (!e) return;
    if (e->mbPreloading) {
        if (VM::VMObject* held = e->mpPreloadCB) {
            e->mpPreloadCB = nullptr;
            DScriptMgr::DelayedCall(held, 0, VM::GetSafeStackIndex());
            VM::UnlockObject(held);
        }
    } else {
        if (callback) {
            // Locked because the function may wait in the entry over many updates. The new one is
            // locked before the old one is unlocked, so the same function passed again is never
            // without a lock.
            VM::LockObject(callback);
            if (e->mpPreloadCB) VM::UnlockObject(e->mpPreloadCB);
            e->mpPreloadCB = callback;
        }
        e->mbPreloading = 1;
    }
    // Each preload that finds an entry adds a hold, so two preloads need two unloads before the
    // entry can be evicted.
    HoldData(e);
}

void PersonSimMgr::UnloadChar(u32 characterKey) {
    for (CharacterDataPoolEntry& e : maCharacterData)
        if (characterKey && e.mnKey == characterKey) {
            // Gives back one hold and deletes nothing; the streams stay until the slot is needed.
            // At 0 the entry also stops counting for IsPreloadingDone.
            DropData(&e);
            if (e.mnRefCount == 0) e.mbPreloading = 0;
            return;
        }
}

int PersonSimMgr::IsPreloadingDone() {
    // A value of 0 or more overrides the real state. Without a manager there is nothing to wait
    // for, so the answer is done.
    if (mnPreloadingDoneForTest >= 0) return mnPreloadingDoneForTest;
    return !mpInstance || mpInstance->IsPreloadingDonePools();
}

bool PersonSimMgr::IsPreloadingDonePools() const {
    // Only preloaded entries count; data that is loading just because a person was created does
    // not hold this up.
    for (const CharacterDataPoolEntry& e : maCharacterData)
        if (e.mnKey && e.mbPreloading && !e.mbLoaded) return false;
    return true;
}

// ---- rays -----------------------------------------------------------------------------------------

int PersonSimMgr::DoRayCastList(const V_t* from, const V_t* to, u32 filterInfo, PersonRayCastHitObject* hits,
                                int capacity, int includePlayers) {
    // Fills the caller's array with the nearest hits, sorted by distance, and returns their
    // number. The one collector is shared by successive casts, so it is set up anew each time: an
    // early-out fraction left over from a full list would cut this ray short.
    PersonRayHitCollector& c = *mpRayCollector;
    c.m_earlyOutHitFraction = 1;
    c.mnNumHits = 0;
    c.mpHits = hits;
    c.mnCapacity = capacity;
    if (!hits || capacity <= 0) return 0;
    if (hkpWorld* world = HavokPhysics::GetWorld()) {
        hkpWorldRayCastInput input;
        input.m_from.set(from->x, from->y, from->z);
        input.m_to.set(to->x, to->y, to->z);
        input.m_filterInfo = filterInfo;
        input.m_enableShapeCollectionFilter = false;
        world->castRay(input, c);
    }
    const V_t ray{{to->x - from->x, to->y - from->y, to->z - from->z}};
    const float length = std::sqrt(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z);
    for (Pool& pool : maPools)
        for (int i = 0; i < pool.mnSize; ++i) {
            if (!pool.mpEntries[i].mbInUse) continue;
            PersonSim* p = pool.mpEntries[i].mpPerson;
            // Persons with a player number are left out unless asked for.
            if (p->mnPlayer > 0 && !includePlayers) continue;
            // A ray of length 0 has no direction and would be divided by below.
            if (length <= 0) continue;
            if (!p->mpDesc->raytestbigcapsule) {
                // the character's own capsules
                float t = 0;
                int capsule = -1;
                V_t n{};
                if (!p->IntersectSegmentCapsules(from, to, &t, &capsule, &n)) continue;
                PersonRayCastHitObject hit;
                hit.mpRigidBody = nullptr;
                hit.mpPerson = p;
                hit.mfFraction = t;
                hit.mvNormal = n;
                hit.mnCapsule = capsule;
                c.AddHit(hit);
                continue;
            }
            // The big capsule's axis runs straight up from mvPos. With a proxylength of 1.0 and a
            // radius of 0.3 it is 1.3 long.
            const float r = p->mpDesc->proxyradius;
            const V_t axis{{0, p->mpDesc->proxylength + r, 0}};
            float t = 0;
            // A negative distance means a miss. t is the nearest place on the axis as a share of
            // its length, and the normal points from there to the entry point.
            const float distance = Segment_CapsuleEntry(from, &ray, length, &p->mvPos, &axis, r, &t);
            if (distance < 0) continue;
            const V_t at{{from->x + ray.x / length * distance, from->y + ray.y / length * distance,
                          from->z + ray.z / length * distance}};
            const V_t onAxis{{p->mvPos.x + axis.x * t, p->mvPos.y + axis.y * t, p->mvPos.z + axis.z * t}};
            V_t n{{at.x - onAxis.x, at.y - onAxis.y, at.z - onAxis.z}};
            const float nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // An entry point on the axis itself gives no direction; the normal then stays zero
            // instead of becoming NaN.
            if (nl > 0) n.x /= nl, n.y /= nl, n.z /= nl;
            PersonRayCastHitObject hit;
            hit.mpRigidBody = nullptr;
            hit.mpPerson = p;
            // Scaled like the physics hits so that both can be sorted together: 3 units along a
            // ray of 10 gives 0.3.
            hit.mfFraction = distance / length;
            hit.mvNormal = n;
            hit.mnCapsule = -1;
            c.AddHit(hit);
        }
    // AddHit stores hits as they come, the world's before the persons', so the order is made here.
    std::qsort(hits, size_t(c.mnNumHits), sizeof *hits, PersonRayHitCollector::SortCB);
    return c.mnNumHits;
}

// ---- script class ---------------------------------------------------------------------------------

void PersonSimMgr::DPreload(int nargs, int result) {
    // The argument count includes slot 0, so 2 means that the key in slot 1 is there. A callback
    // is taken only with exactly 3, and only if slot 2 holds a function.
    if (mpInstance && nargs >= 2)
        mpInstance->PreloadChar(KeyArg(1), nargs == 3 && VM::IsFunction(2) ? VM::GetFunction(2) : nullptr);
    VM::ReturnNil(result);
}

void PersonSimMgr::DUnload(int nargs, int result) {
    if (mpInstance && nargs >= 2) mpInstance->UnloadChar(KeyArg(1));
    VM::ReturnNil(result);
}

void PersonSimMgr::DPrintStats(int, int result) {
    VM::ReturnNil(result);
}

void PersonSimMgr::DRemoveCharacter(int nargs, int result) {
    // An entry that persons still stand on keeps its streams: they are drawn from them.
    if (mpInstance && nargs >= 2)
        for (CharacterDataPoolEntry& e : mpInstance->maCharacterData)
            if (e.mnKey && e.mnKey == KeyArg(1) && !mpInstance->IsUsedByPersons(&e))
                mpInstance->DeleteCharacterData(&e);
    VM::ReturnNil(result);
}

void PersonSimMgr::DSpawn(int nargs, int result) {
    // Takes a place table, a person key, a character key, the first option and an optional health,
    // which is 1 if left out. The person comes from pool 0. The script gets true, not the person,
    // and the lock taken at creation stays, so UpdatePools does not sweep the person away.
    PersonSim* p = nullptr;
    if (mpInstance && nargs >= 5 && VM::IsTable(1)) {
        V_t at{};
        float angle = 0;
        DScriptMgr::Table2PosAngle(VM::GetTable(1), &at, &angle);
        const float health = nargs >= 6 ? ScriptArg::NumberOr(5, 1.0f) : 1.0f;
        if (std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z) && std::isfinite(angle) &&
            std::isfinite(health) && health > 0) {
            PersonSimCreateParams params;
            params.Init(0, KeyArg(2), KeyArg(3), int(KeyArg(4)));
            p = mpInstance->GetPersonSim(&at, angle, params);
            if (p) {
                p->SetName(int(KeyArg(2)));
                // Set after creation, so the script's health replaces whatever Create put there,
                // both as maximum and as current value.
                p->mfMaxHealth = p->mfHealth = health;
            }
        } else {
            VM::Error("personsimmgr:spawn - a place or health that is not a finite number\n");
        }
    }
    if (p)
        VM::ReturnBool(result, 1);
    else
        VM::ReturnNil(result);
}

void PersonSimMgr::DEnableCounters(int nargs, int result) {
    // A number counts as on when it is not 0; other values go by the script machine's own truth
    // test. The switch is a static of PersonSim, so it holds for all persons. Without an argument
    // it stays as it was.
    if (nargs >= 2)
        PersonSim::mbCounterAttacksEnabled = VM::IsNumber(1)    ? VM::GetNumber(1) != 0
                                             : VM::GetAsBool(1) ? 1
                                                                : 0;
    VM::ReturnNil(result);
}
