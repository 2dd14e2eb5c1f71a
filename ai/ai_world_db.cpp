/*
 * Keeps, for one NPC, the list of objects it perceives and how aware it is of each. A trigger
 * listener that follows the NPC adds and removes entries, and other NPCs' entries can be passed on
 * to it. Each entry points to a record shared by all observers of the same object, found by key in
 * a hash table; both come from fixed pools that must exist before the first entry is made. Update
 * moves the listener, sets up the eye matrix, lets the awareness values decay and then applies the
 * rule for the entry's type, which uses the chosen vision mode.
 */
#include "ai/ai_world_db.h"

#include <cmath>
#include <algorithm>
#include <new>

#include "ai/ai_desc.h"
#include "ai/ai_npc.h"
#include "ai/ai_npc_variables.h"
#include "ai/ai_spatial_mgr.h"
#include "ai/ai_world_db_entry_component.h"
#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "core/hash_tab.h"
#include "core/matrix.h"
#include "core/mem_pool.h"
#include "core/ptr32.h"
#include "core/script/script_class_table.h"
#include "anim/character.h"
#include "host/os/os.h"
#include "objects/hotspot_component.h"
#include "physics/havok_physics.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr u32 kSightFilter = 45;
constexpr int kMarkerHead = 131;

float Clamp01(float v) {
    return v < 0 ? 0.0f : v > 1 ? 1.0f : v;
}

// Corrects by one turn at most, so the input must lie within one and a half turns of zero.
float WrapPi(float a) {
    if (a > kPi) a -= 2 * kPi;
    if (a < -kPi) a += 2 * kPi;
    return a;
}

V_t Sub(const V_t& a, const V_t& b) {
    return V_t{{a.x - b.x, a.y - b.y, a.z - b.z}};
}

float Len(const V_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Length on the ground, with the height left out.
float HLen(const V_t& v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}

// Rows 0 to 2 of a matrix are its axes, row 3 its position; below, row 1 serves as up and row 2 as
// forward.
V_t Row(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}

// A sight line passes when it hits nothing or hits the object's own body.
bool RayPasses(const V_t& from, const V_t& to, hkpRigidBody* body) {
    hkpRigidBody* hit = nullptr;
    if (!HavokPhysics::DoRayCast(&from, &to, kSightFilter, nullptr, nullptr, &hit)) return true;
    // Without a body each hit blocks the line. Both rules that look for objects pass none.
    return body && hit == body;
}

} // namespace

V_t AiWorldDbEntryShared::mInnerRingPoints[kInner];
V_t AiWorldDbEntryShared::mOuterRingPoints[kOuter];

// Fills the unit circles on the ground that ClosestRingPos scales by its radius, in steps of 60
// degrees inside and 30 outside: outer point 1 is (0.87, 0, 0.5). Before this runs all points are
// zero, which would put each place at the object's centre.
void AiWorldDbEntryShared::InitRingPoints() {
    for (int i = 0; i < kInner; ++i)
        mInnerRingPoints[i] = V_t{{std::cos(i * kPi / 3), 0, std::sin(i * kPi / 3)}};
    for (int i = 0; i < kOuter; ++i)
        mOuterRingPoints[i] = V_t{{std::cos(i * kPi / 6), 0, std::sin(i * kPi / 6)}};
}

MemPool* AiWorldDb::sMemPoolDBEntries = nullptr;
MemPool* AiWorldDb::sMemPoolDBEntriesShared = nullptr;
HashTab* AiWorldDb::sHashTabDBEntriesShared = nullptr;

// The index is the mode number given to SetVisionMode. Each test stands beside the setup that
// prepares the eye matrix for it.
const AiWorldDb::VisionMode AiWorldDb::saVisionModes[3] = {
    {&AiWorldDb::InFOVNormal, &AiWorldDb::SetupVisionMtxNormal},
    {&AiWorldDb::InFOVSimple, &AiWorldDb::SetupVisionMtxSimple},
    {&AiWorldDb::InFOVSphere, &AiWorldDb::SetupVisionMtxSphere},
};

void AiWorldDb::MemPoolCreate() {
    if (sMemPoolDBEntries) return;
    sMemPoolDBEntries = new MemPool(kMaxEntries, int(sizeof(AiWorldDbEntry)));
    sMemPoolDBEntriesShared = new MemPool(kMaxShared, int(sizeof(AiWorldDbEntryShared)));
    sHashTabDBEntriesShared = HashTab_New(97);
}

// The databases must be cleared first: their entries lie in these pools, and UnLock hands pages
// back to them. Afterwards Create and FromPointer return null until the pools are made again.
void AiWorldDb::MemPoolDestroy() {
    delete sMemPoolDBEntries;
    delete sMemPoolDBEntriesShared;
    if (sHashTabDBEntriesShared) HashTab_Delete(sHashTabDBEntriesShared);
    sMemPoolDBEntries = sMemPoolDBEntriesShared = nullptr;
    sHashTabDBEntriesShared = nullptr;
}

// ---- entries -------------------------------------------------------------------------------------


AiWorldDbEntry* AiWorldDbEntry::Create(int key, AiWorldDbEntryComponent* c, float distance) {
    // Two records make up a perception: the one shared under the key, reused if it exists, and the
    // observer's own entry. A step that fails undoes the steps before it. The new entry carries no
    // lock; the caller takes the first.
    if (!AiWorldDb::sMemPoolDBEntries) return nullptr;
    auto* shared = static_cast<AiWorldDbEntryShared*>(HashTab_Find(AiWorldDb::sHashTabDBEntriesShared, u32(key)));
    // Tested before the count goes up, so it never passes 255.
    if (shared && shared->refCount == 0xFF) {
        OSReport("AiWorldDbEntry::Create - %d entries of the object are in use: it is not perceived again\n",
                 int(shared->refCount));
        return nullptr;
    }
    if (!shared) {
        void* page = AiWorldDb::sMemPoolDBEntriesShared->AllocDataPage();
        if (!page) {
            OSReport("AiWorldDbEntry::Create - all %d shared records are in use: the object is not perceived\n",
                     AiWorldDb::kMaxShared);
            return nullptr;
        }
        shared = new (page) AiWorldDbEntryShared{};
        shared->key = u32(key);
        if (!HashTab_Insert(AiWorldDb::sHashTabDBEntriesShared, u32(key), shared)) {
            // A record missing from the table could not be found again, so its page goes back at
            // once.
            AiWorldDb::sMemPoolDBEntriesShared->DeletePage(page);
            return nullptr;
        }
    }
    void* page = AiWorldDb::sMemPoolDBEntries->AllocDataPage();
    if (!page) {
        OSReport("AiWorldDbEntry::Create - all %d entries are in use: the object is not perceived\n",
                 AiWorldDb::kMaxEntries);
        // Count 0 means the shared record was made just now for this entry. One that other
        // observers use has to stay.
        if (shared->refCount == 0) {
            HashTab_Remove(AiWorldDb::sHashTabDBEntriesShared, shared->key);
            AiWorldDb::sMemPoolDBEntriesShared->DeletePage(shared);
        }
        return nullptr;
    }
    auto* e = ::new (page) AiWorldDbEntry;
    ++shared->refCount;
    // The first entry links record and component both ways; later entries of the same object use
    // the component already there.
    if (!shared->component) {
        shared->component = c;
        if (c) c->mpShared = shared;
    }
    e->mpShared = shared;
    e->mfDistance = distance;
    e->KestrelActivate();
    return e;
}

// Drops one lock and destroys the entry with the last: from 2 it goes to 1 and lives on, from 1 to
// 0 and is gone, pointer included. A count of kLocksKept is pinned and never falls.
void AiWorldDbEntry::UnLock() {
    if (mnLockCount == kLocksKept) return;
    if (mnLockCount > 0) --mnLockCount;
    if (mnLockCount > 0) return;
    KestrelDeactivate();
    AiWorldDbEntryShared* s = mpShared;
    if (s && (mnEntryFlags & kUser)) {
        // An entry that was counted among the object's users is taken off that count before it
        // goes.
        mnEntryFlags &= u8(~kUser);
        if (s->users > 0) --s->users;
    }
    mnEntryFlags |= kReleased;
    if (s && s->refCount > 0 && --s->refCount == 0) {
        // The last entry takes the shared record with it. The component's pointer to the record is
        // cleared first, or it would lead into a freed page.
        if (s->component) s->component->mpShared = nullptr;
        HashTab_Remove(AiWorldDb::sHashTabDBEntriesShared, s->key);
        AiWorldDb::sMemPoolDBEntriesShared->DeletePage(s);
    }
    mpShared = nullptr;
    mnMagic = 0;
    // The memory is the pool's, so the destructor is called by hand, the counterpart of the
    // placement new in Create.
    this->~AiWorldDbEntry();
    AiWorldDb::sMemPoolDBEntries->DeletePage(this);
}

// Checks that a raw pointer is a live entry: inside the pool, exactly at the start of an element
// and carrying the magic number. With elements of 100 bytes, offset 300 would pass and 310 would
// not.
AiWorldDbEntry* AiWorldDbEntry::FromPointer(void* p) {
    MemPool* pool = AiWorldDb::sMemPoolDBEntries;
    if (!pool || !p) return nullptr;
    const char* base = static_cast<const char*>(pool->Data());
    const char* at = static_cast<const char*>(p);
    const size_t size = size_t(pool->ElementSize());
    if (at < base || at >= base + size * size_t(pool->Count()) || size_t(at - base) % size) return nullptr;
    auto* e = static_cast<AiWorldDbEntry*>(p);
    return e->mnMagic == kMagic ? e : nullptr;
}

// The getters below depend on this: once the entry is released or the object's component is gone
// they answer 0 or null.
bool AiWorldDbEntry::IsValid() const {
    return !(mnEntryFlags & kReleased) && mpShared && mpShared->component;
}

int AiWorldDbEntry::GetType() const {
    return IsValid() ? mpShared->component->GetEntryType() : 0;
}

void* AiWorldDbEntry::GetObject() const {
    return IsValid() ? mpShared->component->mpObject : nullptr;
}

// The result points into the live object or its matrix and is not a copy, so callers that go on
// working with it copy it first.
const V_t* AiWorldDbEntry::GetPosition() const {
    if (!IsValid()) return nullptr;
    AiWorldDbEntryComponent* c = mpShared->component;
    if (c->GetEntryType() == AiWorldDbEntryComponent::TYPE_PERSON && c->mpObject)
        return &static_cast<PersonSim*>(c->mpObject)->mvPos;
    ComponentContainer* container = c->GetContainer();
    if (!container) return nullptr;
    // Brings the matrix up to date before its position row is read.
    container->UpdateCompMtx();
    return reinterpret_cast<const V_t*>(container->GetCompMtx()->m[3]);
}

float AiWorldDbEntry::GetSpeed() const {
    if (GetType() != AiWorldDbEntryComponent::TYPE_PERSON || !GetObject()) return 0;
    return Len(static_cast<PersonSim*>(GetObject())->mvVelocity);
}

float AiWorldDbEntry::GetAngle() const {
    if (!IsValid()) return 0;
    if (GetType() == AiWorldDbEntryComponent::TYPE_PERSON && GetObject())
        return static_cast<PersonSim*>(GetObject())->mfAngle;
    ComponentContainer* container = mpShared->component->GetContainer();
    if (!container) return 0;
    const Mtx_t* m = container->GetCompMtx();
    // Heading of the forward axis on the ground, with 0 along x and a quarter turn along z. An
    // exact minus half turn is turned into plus, so each direction has one value.
    float a = std::atan2(m->m[2][2], m->m[2][0]);
    if (a <= -kPi) a += 2 * kPi;
    return a;
}

// For a person the answer is its owner, and null if that owner is no spatial reader.
AiSpatialReader* AiWorldDbEntry::GetSpatialReader() const {
    const int type = GetType();
    if (type == AiWorldDbEntryComponent::TYPE_PERSON && GetObject()) {
        KestrelObject* owner = static_cast<PersonSim*>(GetObject())->mpOwner;
        return owner ? dynamic_cast<AiSpatialReader*>(owner) : nullptr;
    }
    // The object is stored as a void pointer, so a component of this type must have been given an
    // AiSpatialReader pointer, not one to a derived class.
    if (type == AiWorldDbEntryComponent::TYPE_READER) return static_cast<AiSpatialReader*>(GetObject());
    return nullptr;
}

// Returns 0 both without a position and without a sector close by, and keeps the answer in the
// entry.
u32 AiWorldDbEntry::GetAISectorID() {
    u32 sector = 0;
    const V_t* p = GetPosition();
    if (!p || !MapArea_SectorCloseBy(p, &sector)) sector = 0;
    mnSectorId = sector;
    return sector;
}

VM::VMObject* AiWorldDbEntry::GetObjKestrelTable() const {
    return IsValid() ? mpShared->component->GetKestrelTable() : nullptr;
}

// Claims the free place on the ring that is nearest to the person and clear, and returns its
// index. The output is the offset from the object, not a world position: slot 0 at radius 2 gives
// (2, 0, 0). The place stays taken until the matching release call. With -1 nothing is claimed and
// the output is untouched.
int AiWorldDbEntry::ClosestRingPos(PersonSim* p, float radius, V_t* out, const V_t* points, u8* slots, int count) {
    const V_t* at = GetPosition();
    if (!p || !at) return -1;
    const V_t centre = *at;
    float best = 999999.9f;
    int chosen = -1;
    const float ball = p->GetBallRadius();
    for (int i = 0; i < count; ++i) {
        if (slots[i]) continue;
        const V_t c{{points[i].x * radius + centre.x, points[i].y * radius + centre.y, points[i].z * radius + centre.z}};
        hkpSimpleShapePhantom* phantom = AiSpatialMgr::AiCreatePhantom(&c, ball);
        const float d = Len(Sub(p->mvPos, c));
        // Clear means no reader, players included, and no physics contact within the person's
        // ball.
        if (AiSpatialMgr::IsPositionClear(&c, ball, 0, 0, phantom) && d < best) {
            // A nearer place was found, so the earlier claim is given back; only one slot is
            // marked at the end.
            if (chosen >= 0) slots[chosen] = 0;
            slots[i] = 1;
            best = d;
            chosen = i;
            *out = V_t{{points[i].x * radius, points[i].y * radius, points[i].z * radius}};
        }
        // Runs for refused places too, or each of them would leave a phantom in the world.
        AiSpatialMgr::AiRemovePhantom(phantom);
    }
    return chosen;
}

int AiWorldDbEntry::GetClosestInnerRingPos(PersonSim* p, float radius, V_t* out) {
    // The ring slots live in the shared record, so the entry must be valid before they are
    // touched.
    if (!IsValid()) return -1;
    return ClosestRingPos(p, radius, out, AiWorldDbEntryShared::mInnerRingPoints, mpShared->innerRing,
                          AiWorldDbEntryShared::kInner);
}

int AiWorldDbEntry::GetClosestOuterRingPos(PersonSim* p, float radius, V_t* out) {
    if (!IsValid()) return -1;
    return ClosestRingPos(p, radius, out, AiWorldDbEntryShared::mOuterRingPoints, mpShared->outerRing,
                          AiWorldDbEntryShared::kOuter);
}

// An index out of range is ignored, so the -1 of a failed claim may be passed here.
void AiWorldDbEntry::ReleaseInnerRing(int i) {
    if (mpShared && i >= 0 && i < AiWorldDbEntryShared::kInner) mpShared->innerRing[i] = 0;
}

void AiWorldDbEntry::ReleaseOuterRing(int i) {
    if (mpShared && i >= 0 && i < AiWorldDbEntryShared::kOuter) mpShared->outerRing[i] = 0;
}

bool AiWorldDbEntry::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

namespace {
ScriptClassTable sEntryClass; // no methods
} // namespace

VM::VMObject* AiWorldDbEntry::GetKestrelClass() {
    return sEntryClass.Get(nullptr, 0);
}

void AiWorldDbEntry::DestroyKestrelClass() {
    sEntryClass.Destroy();
}

// ---- the database --------------------------------------------------------------------------------

AiWorldDb::AiWorldDb() : mpVariables(nullptr) {}

AiWorldDb::~AiWorldDb() {
    Clear();
}

// Overwrites the list and the listener without freeing them, so it is meant for a fresh or cleared
// database.
void AiWorldDb::Init(AiNpcVariables* v) {
    mpVariables = v;
    mpFirst = mpLast = nullptr;
    mpListener = nullptr;
    mpInFov = &AiWorldDb::InFOVNormal;
    mpSetupVisionMtx = &AiWorldDb::SetupVisionMtxNormal;
    mnFactionsDirty = 0;
}

void AiWorldDb::SetVisionMode(int mode) {
    // An unknown mode leaves the current one in force. The test and its setup change together,
    // since the tests for modes 0 and 2 read the matrix that their setup writes.
    if (mode < 0 || mode > 2) return;
    mpInFov = saVisionModes[mode].inFov;
    mpSetupVisionMtx = saVisionModes[mode].setup;
}

PersonSim* AiWorldDb::GetPerson() const {
    return mpVariables ? mpVariables->personSim : nullptr;
}

void AiWorldDb::CreateListener(const V_t* pos, float radius, u32 friends, u32 enemies, u32 neutral) {
    // At most one listener exists per database; a second call replaces the first.
    if (mpListener) {
        mpListener->Destroy();
        mpListener = nullptr;
    }
    mpListener = TriggerListener::Create(pos, radius, ListenWorldDBEnter, ListenWorldDBExit, this, nullptr, nullptr, 0);
    if (!mpListener) return;
    // The three slots must exist before SetListenerMasks fills them: 0 friends, 1 enemies, 2
    // neutral. Add comes last, so the listener goes live with its masks in place.
    mpListener->mvSlotCount = 3;
    SetListenerMasks(friends, enemies, neutral);
    mpListener->Add();
}

void AiWorldDb::SetListenerMasks(u32 friends, u32 enemies, u32 neutral) {
    if (!mpListener) return;
    mpListener->SetCollisionFilter(int(friends), 0);
    mpListener->SetCollisionFilter(int(enemies), 1);
    mpListener->SetCollisionFilter(int(neutral), 2);
    // One commit for all three masks.
    mpListener->CommitCollisionFilter();
}

void AiWorldDb::Append(AiWorldDbEntry* e) {
    e->mpNext = nullptr;
    e->mpPrev = mpLast;
    if (mpLast)
        mpLast->mpNext = e;
    else
        mpFirst = e;
    mpLast = e;
}

// The comparisons with mpFirst and mpLast keep the list intact when an entry that is not linked is
// passed in.
void AiWorldDb::Unlink(AiWorldDbEntry* e) {
    if (e->mpPrev)
        e->mpPrev->mpNext = e->mpNext;
    else if (mpFirst == e)
        mpFirst = e->mpNext;
    if (e->mpNext)
        e->mpNext->mpPrev = e->mpPrev;
    else if (mpLast == e)
        mpLast = e->mpPrev;
    e->mpNext = e->mpPrev = nullptr;
}

void AiWorldDb::Clear() {
    if (mpListener) {
        TriggerListener* l = mpListener;
        mpListener = nullptr; // exit callbacks that run meanwhile find no listener
        l->Destroy();
    }
    // An unlock may run no script, but the list is re-read after each removal all the same.
    while (mpFirst)
        DBEntryRemove(mpFirst);
}

// A first value for the eye, one unit above the person's origin, that holds until a vision setup
// replaces it.
void AiWorldDb::InitVisionMtx() {
    PersonSim* p = GetPerson();
    if (!p) return;
    mVisionMtx = p->mMtx;
    mVisionMtx.m[3][1] += 1.0f;
}

// A linear search by the object's key, which is its packed container pointer. Null means the NPC
// does not know the object.
AiWorldDbEntry* AiWorldDb::FindByKey(u32 key) const {
    for (AiWorldDbEntry* e = mpFirst; e; e = e->mpNext)
        if (e->mpShared && e->mpShared->key == key) return e;
    return nullptr;
}

void AiWorldDb::ListenWorldDBEnter(TriggerComponent* t, void* user) {
    auto* db = static_cast<AiWorldDb*>(user);
    // The trigger that carries this NPC's own person is passed over, so it does not perceive
    // itself.
    if (!db || !t || t->GetUserdata() == db->GetPerson()) return;
    db->DBEntryAdd(t);
}

void AiWorldDb::ListenWorldDBExit(TriggerComponent* t, void* user) {
    auto* db = static_cast<AiWorldDb*>(user);
    if (!db || !t || t->GetUserdata() == db->GetPerson()) return;
    // Uses the same key as DBEntryAdd. An object whose entry was refused on entering is not found
    // and nothing happens.
    if (AiWorldDbEntry* e = db->FindByKey(Ptr32_Pack(t->GetContainer()))) db->DBEntryRemove(e);
}

int AiWorldDb::DBEntryAdd(TriggerComponent* t) {
    ComponentContainer* container = t->GetContainer();
    auto* c = container ? static_cast<AiWorldDbEntryComponent*>(
                              container->GetComponentByType(int(AiWorldDbEntryComponent::kTypeId)))
                        : nullptr;
    // Only containers with an entry component can be perceived.
    if (!c) return 0;
    *c->GetUserData() = t->GetUserdata();
    float distance = 0;
    // Measured from the listener's centre; stays 0 without a listener.
    if (mpListener) distance = Len(Sub(*t->GetPos(), mpListener->mPos));
    AiWorldDbEntry* e = AiWorldDbEntry::Create(int(Ptr32_Pack(container)), c, distance);
    if (!e) return 0;
    // This is the list's own lock, given back by DBEntryRemove.
    e->Lock();
    Append(e);
    return 1;
}

// Takes over what another NPC knows. Returns 1 if the object was known or could be added, 0
// otherwise.
int AiWorldDb::DBEntryAddExternal(AiWorldDbEntry* ext) {
    PersonSim* me = GetPerson();
    if (!ext || !ext->IsValid() || !me) return 0;
    const V_t* at = ext->GetPosition();
    if (!at) return 0;
    const float d = Len(Sub(me->mvPos, *at));
    // Weights the news by distance: an informer at 10 units and a listener at 20 give about 0.5,
    // so an awareness of 0.8 arrives as 0.4. A nearer listener gets more than the informer had, up
    // to the clamp. The small addend prevents a division by zero.
    const float f = ext->mfDistance / (d + 0.001f);
    if (AiWorldDbEntry* own = FindByKey(ext->mpShared->key)) {
        // An object already known only gains global awareness; no second entry is made.
        own->mfAwarenessGlobal = Clamp01(own->mfAwarenessGlobal + f * ext->mfAwarenessGlobal);
        return 1;
    }
    AiWorldDbEntry* e = AiWorldDbEntry::Create(int(ext->mpShared->key), ext->mpShared->component, d);
    if (!e) return 0;
    e->Lock();
    e->mnEntryFlags |= AiWorldDbEntry::kInformed;
    // Hearsay expires: Update counts this down and then removes the entry.
    e->mfTimeLeft = 10;
    e->mfAwarenessGlobal = Clamp01(f * ext->mfAwarenessGlobal);
    e->mfAwarenessVision = Clamp01(f * ext->mfAwarenessVision);
    e->mfAwarenessThreat = Clamp01(f * ext->mfAwarenessThreat);
    e->mfAwarenessAttack = Clamp01(f * ext->mfAwarenessAttack);
    Append(e);
    return 1;
}

void AiWorldDb::DBEntryRemove(AiWorldDbEntry* e) {
    if (!e) return;
    // Unlinked first, because UnLock may destroy the entry. If someone else still holds a lock the
    // entry lives on, but outside the list and inactive.
    Unlink(e);
    e->KestrelDeactivate();
    e->UnLock();
}

// ---- vision --------------------------------------------------------------------------------------

void AiWorldDb::SetupVisionMtxNormal() {
    PersonSim* p = GetPerson();
    if (!p) return;
    const Mtx_t* marker = nullptr;
    // The head marker is used only while there is a character that is not a ragdoll. Otherwise the
    // eye is the body matrix raised by 1.8.
    if (p->mpCharacter && !p->mpCharacter->GetRagDoll()) marker = p->GetMarkerMtx(kMarkerHead);
    if (marker) {
        PSMTX44Concat(marker, &p->mMtx, &mVisionMtx);
    } else {
        mVisionMtx = p->mMtx;
        mVisionMtx.m[3][1] += 1.8f;
    }
}

// Nothing to prepare: InFOVSimple reads the person's own matrix.
void AiWorldDb::SetupVisionMtxSimple() {}

void AiWorldDb::SetupVisionMtxSphere() {
    PersonSim* p = GetPerson();
    if (!p) return;
    mVisionMtx = p->mMtx;
    mVisionMtx.m[3][1] += 1.8f;
}

// Looks for the target and then, if given, the head: each must lie in range and within the view
// angles and have a free line from the eye. On success mSeenFrom and mSeenPoint hold that line.
// The distance returned is the one on the ground.
int AiWorldDb::InFOVNormal(const V_t* target, const V_t* head, hkpRigidBody* body, float* outDist, V_t* outDir) {
    PersonSim* p = GetPerson();
    if (!p || !mpVariables->classDesc) return 0;
    const AiClassDesc* cls = mpVariables->classDesc;
    const V_t P = p->mvPos;
    const V_t E = Row(mVisionMtx, 3);
    const float R = cls->range;
    *outDist = HLen(Sub(*target, P));
    // Closer than one unit the view angles do not matter; a free line from one unit above the
    // origin is enough. If it is blocked the normal test still follows.
    if (*outDist < 1.0f) {
        const V_t up = Row(p->mMtx, 1);
        const V_t from{{P.x + up.x, P.y + up.y, P.z + up.z}};
        if (RayPasses(from, *target, body)) {
            mSeenFrom = from;
            mSeenPoint = *target;
            return 1;
        }
    }
    const V_t* points[2] = {target, head};
    for (const V_t* pt : points) {
        if (!pt) continue;
        V_t dir = Sub(*pt, E);
        const float dist = Len(dir);
        // Out of range ends the whole test; the head is not tried after the target.
        if (dist > R) return 0;
        if (dist > 0) dir = V_t{{dir.x / dist, dir.y / dist, dir.z / dist}};
        *outDir = dir;
        V_t local;
        // The direction in the eye's own axes, where z is straight ahead.
        Mtx_VMul3(&mVisionMtx, &dir, &local);
        V_t hz{{local.x, 0, local.z}}, vt{{0, local.y, local.z}};
        // Split into a sideways and an up-and-down part. Once each has length 1, its z is the
        // cosine of the angle off the view axis. Parts that are almost zero are left alone to
        // avoid dividing by nothing.
        const float h2 = hz.x * hz.x + hz.z * hz.z, v2 = vt.y * vt.y + vt.z * vt.z;
        if (h2 > 0.00001f) {
            const float l = std::sqrt(h2);
            hz.x /= l, hz.z /= l;
        }
        if (v2 > 0.00001f) {
            const float l = std::sqrt(v2);
            vt.y /= l, vt.z /= l;
        }
        // The limits are cosines, so larger means narrower: a local direction of (0.6, 0, 0.8)
        // passes a limit of 0.5 and fails one of 0.9. Up and down have limits of their own.
        const bool inView = hz.z >= cls->hfov && ((vt.y > 0 && vt.z >= cls->vfovupper) ||
                                                  (vt.y <= 0 && vt.z >= cls->vfovlower));
        if (!inView) continue;
        // The ray is as long as the ground distance: for a target 10 units away and 1.8 below the
        // eye it ends at 10 of 10.16.
        const float len = std::min(*outDist, R);
        const V_t to{{E.x + dir.x * len, E.y + dir.y * len, E.z + dir.z * len}};
        if (RayPasses(E, to, body)) {
            mSeenFrom = E;
            mSeenPoint = to;
            return 1;
        }
    }
    return 0;
}

// Judges the angle alone: neither range nor obstacles count. The direction returned keeps its full
// length, unlike in the other two modes.
int AiWorldDb::InFOVSimple(const V_t* target, const V_t*, hkpRigidBody*, float* outDist, V_t* outDir) {
    PersonSim* p = GetPerson();
    if (!p || !mpVariables->classDesc) return 0;
    V_t d = Sub(*target, p->mvPos);
    *outDir = d;
    *outDist = HLen(d);
    const float l = Len(d);
    // No direction can be formed at the person's own origin; such a target counts as unseen.
    if (l <= 0) return 0;
    const V_t f = Row(p->mMtx, 2);
    return (d.x * f.x + d.y * f.y + d.z * f.z) / l > mpVariables->classDesc->hfov ? 1 : 0;
}

// Sees all around within range, measured on the ground, as long as the line to the target or else
// to the head is free. The seen line is stored before each ray, so after a failure it holds the
// last one tried.
int AiWorldDb::InFOVSphere(const V_t* target, const V_t* head, hkpRigidBody* body, float* outDist, V_t* outDir) {
    PersonSim* p = GetPerson();
    if (!p || !mpVariables->classDesc) return 0;
    V_t d = Sub(*target, p->mvPos);
    *outDist = HLen(d);
    const float l = Len(d);
    *outDir = l > 0 ? V_t{{d.x / l, d.y / l, d.z / l}} : d;
    if (*outDist > mpVariables->classDesc->range) return 0;
    const V_t E = Row(mVisionMtx, 3);
    mSeenFrom = E;
    mSeenPoint = *target;
    if (RayPasses(E, *target, body)) return 1;
    if (head) mSeenPoint = *head;
    return head && RayPasses(E, *head, body) ? 1 : 0;
}

// ---- the update ----------------------------------------------------------------------------------

void AiWorldDb::StandardRule(AiWorldDbEntry* e, float dt) {
    // Runs after Update has let the values decay. Being seen raises vision, closeness, height and
    // facing set the threat, and a player's attack on this NPC sets the attack part. Their sum
    // becomes the global awareness.
    AiWorldDbEntryComponent* c = e->mpShared->component;
    PersonSim* me = GetPerson();
    const bool isPerson = c->GetEntryType() == AiWorldDbEntryComponent::TYPE_PERSON;
    PersonSim* other = isPerson ? static_cast<PersonSim*>(c->mpObject) : nullptr;
    // A person still being created has no usable state; its entry keeps the decayed values.
    if (isPerson && (!other || !other->mbCreated)) return;
    const V_t* at = e->GetPosition();
    if (!at) return;
    const V_t o = *at;
    V_t h = o;
    if (other) other->GetHeadPosition(&h);
    // Starts far beyond practical ranges, so a vision test that gives up before measuring raises
    // nothing.
    float dist = 10000000.0f;
    V_t dir{};
    const int seen = (this->*mpInFov)(&o, &h, nullptr, &dist, &dir);
    const AiWorldDbEntryParams& prm = c->Params();
    if (dist <= prm.range) {
        if (seen) {
            if (e->mfAwarenessVision <= 0 && other && other->mnPlayer > 0)
                OSHost_Trace("AI: NPC 0x%08x sees player %d at distance %.2f (range %.2f), eye %.2f %.2f %.2f, target "
                             "%.2f %.2f %.2f\n",
                             mpVariables->nameKey, int(other->mnPlayer), dist,
                             mpVariables->classDesc ? mpVariables->classDesc->range : 0.0f, mSeenFrom.x, mSeenFrom.y,
                             mSeenFrom.z, mSeenPoint.x, mSeenPoint.y, mSeenPoint.z);
            // Sight builds up over time and more slowly from afar: at distance 30 with vision 0.4
            // and a time step of 0.5 it gains 0.4 * 0.5 * 0.5 = 0.1.
            const float k = dist < 20 ? 1.0f : dist < 50 ? 0.5f : 0.1f;
            e->mfAwarenessVision = Clamp01(e->mfAwarenessVision + prm.vision * k * dt);
        }
        // Full threat up to about 3 units, then falling with distance: 0.6 at 10 units becomes 0.6
        // / 3.3 = 0.18.
        float t = prm.threat / std::max(0.33f * dist, 1.0f);
        const float dy = std::fabs(o.y - me->mvPos.y);
        // Height takes away a tenth per unit: half is left at 5 units, nothing from 10 on.
        if (dy >= 1.0f) t *= 1 - std::min(dy, 10.0f) / 10;
        if (other) {
            const float dx = o.x - me->mvPos.x, dz = o.z - me->mvPos.z;
            // the heading of the way from the NPC to the person, in the headings' own convention: a person
            // facing the NPC (heading half a turn from it) counts fully, one turned away half
            const float a = WrapPi(std::atan2(dz, dx));
            const float heading = WrapPi(e->GetAngle());
            float diff = std::fabs(a - heading);
            // Takes the shorter way round: a difference of 5 becomes 1.28.
            if (diff > kPi) diff = std::fabs(diff - 2 * kPi);
            t *= 0.5f * (1 + diff / kPi);
        }
        // Threat jumps up at once but sinks gradually, by this 0.1 on top of the decay in Update.
        if (t >= e->mfAwarenessThreat)
            e->mfAwarenessThreat = t;
        else
            e->mfAwarenessThreat = Clamp01(e->mfAwarenessThreat - 0.1f * dt);
        if (other && other->mnPlayer > 0) {
            // Only a player whose attack is aimed at this very NPC counts.
            if (other->mnState == PS_ATTACK && other->mpAttackTarget == me) {
                e->mfAwarenessAttack = t * prm.attack;
                e->mfAwarenessThreat = std::min(t + prm.attack, 1.0f);
            } else {
                e->mfAwarenessAttack = 0;
            }
        }
    }
    // Replaces the decayed global value. The sum is not clamped, so 1 + 0.5 + 0.2 is stored as
    // 1.7.
    e->mfAwarenessGlobal = e->mfAwarenessVision + e->mfAwarenessThreat + e->mfAwarenessAttack;
    e->mfDistance = dist;
}

void AiWorldDb::VisionOnlyRule(AiWorldDbEntry* e, float dt) {
    AiWorldDbEntryComponent* c = e->mpShared->component;
    const V_t* at = e->GetPosition();
    if (!at) return;
    const V_t o = *at;
    float dist = 10000000.0f;
    V_t dir{};
    const int seen = (this->*mpInFov)(&o, &o, nullptr, &dist, &dir);
    const AiWorldDbEntryParams& prm = c->Params();
    // The gain scales with distance over range: at 5 of 20 units a quarter of the vision rate. The
    // test on the range also keeps the division valid.
    if (dist <= prm.range && seen && prm.range > 0)
        e->mfAwarenessVision = Clamp01(e->mfAwarenessVision + dist / prm.range * prm.vision * dt);
    e->mfAwarenessThreat = e->mfAwarenessAttack = 0;
    e->mfAwarenessGlobal = e->mfAwarenessVision;
    e->mfDistance = dist;
}

// A hotspot matters the nearer the NPC stands to the spot's standing place, within its AI range.
void AiWorldDb::HotspotRule(AiWorldDbEntry* e) {
    AiWorldDbEntryComponent* c = e->mpShared->component;
    // the spot beside the entry in its container
    ComponentContainer* box = c->GetContainer();
    auto* spot = box ? static_cast<HotspotComponent*>(box->GetComponentByType(int(HotspotComponent::kTypeId))) : nullptr;
    PersonSim* me = GetPerson();
    const V_t* at = spot ? spot->GetPersonPos() : nullptr;
    // Without a spot or its standing place the entry keeps the decayed value.
    if (!me || !at) return;
    const float d = std::hypot(at->x - me->mvPos.x, at->z - me->mvPos.z);
    const float range = spot->Params().aiRange;
    // With range 10 and a distance of 4.99 this gives 0.5. A range of 0 switches the interest off.
    e->mfAwarenessGlobal = range > 0 ? 1 - Clamp01((0.01f + d) / range) : 0;
    e->mfDistance = d;
}

// The listener and the eye are brought to the person's current place before the entries are
// judged, since the rules measure from there.
void AiWorldDb::Update() {
    PersonSim* me = GetPerson();
    if (!me || !mpVariables) return;
    const float dt = mpVariables->deltaTime;
    if (mpListener) {
        // Changed masks are committed here once, however often they changed since the last update.
        if (mnFactionsDirty & kFactionsDirty) {
            mnFactionsDirty &= u8(~kFactionsDirty);
            mpListener->CommitCollisionFilter();
        }
        mpListener->UpdPos(&me->mvPos);
    }
    (this->*mpSetupVisionMtx)();
    AiWorldDbEntry* next = nullptr;
    for (AiWorldDbEntry* e = mpFirst; e; e = next) {
        // Read before anything else, because the entry may be destroyed in this pass.
        next = e->mpNext;
        if (!e->IsValid()) continue;
        AiWorldDbEntryComponent* c = e->mpShared->component;
        if (!c->IsOn()) {
            // A switched-off object counts for nothing, but its other values and its remaining
            // time stand still.
            e->mfAwarenessGlobal = 0;
            continue;
        }
        if (e->mnEntryFlags & AiWorldDbEntry::kInformed) {
            // Tested before the step is taken off: from 10 with steps of 0.5 the time is 0 after
            // 20 updates, -0.5 after 21, and the 22nd removes the entry.
            if (e->mfTimeLeft < 0) {
                DBEntryRemove(e);
                continue;
            }
            e->mfTimeLeft -= dt;
        }
        // Rates per unit of time: full vision or threat fades in 5, attack in 1. For most types
        // the rule below then raises or replaces these values.
        e->mfAwarenessGlobal = Clamp01(e->mfAwarenessGlobal - 0.1f * dt);
        e->mfAwarenessVision = Clamp01(e->mfAwarenessVision - 0.2f * dt);
        e->mfAwarenessThreat = Clamp01(e->mfAwarenessThreat - 0.2f * dt);
        e->mfAwarenessAttack = Clamp01(e->mfAwarenessAttack - 1.0f * dt);
        switch (c->GetEntryType()) {
        case 1:
        case 2:
        case 4:
        case 6:
        case 7:
        case 8:
            StandardRule(e, dt);
            break;
        case 3:
            // Judged once, from the distance stored in the entry: at 30 units it gets 0.6. The bit
            // prevents a repeat, so afterwards the value only decays.
            if (!(e->mnEvaluated & 0x02)) {
                e->mnEvaluated |= 0x02;
                e->mfAwarenessGlobal = e->mfDistance < 10 ? 1.0f : e->mfDistance < 50 ? 0.6f : 0.3f;
            }
            break;
        case 9:
            VisionOnlyRule(e, dt);
            break;
        case 5:
            HotspotRule(e);
            break;
        default:
            break;
        }
    }
}
