/*
 * Provides two level components: a hotspot, which is an area around an object with a place for a
 * person to stand, and an object lock, which keeps a container from being released. The hotspot
 * takes its geometry from the container's matrices in Init and refreshes it only for movable
 * containers. The object lock holds up to two locks, one driven by messages and one by the
 * player's distance, with a flag bit for each. Releasing a lock can delete the container and the
 * component, so members must not be touched afterwards.
 */
#include "objects/hotspot_component.h"

#include <cmath>
#include <cstddef>

#include "core/matrix.h"
#include "physics/trigger_component.h"
#include "core/player_query.h"
#include "host/os/os.h"

namespace {
#define HROW(field, type) LEVEL_ROW(HotspotParams, field, type)
// The row count of 15 is repeated in the factory and in the constructor and must change with the
// table. The two flag rows write separate bits, 0x1 and 0x2, of the same flags word.
const ComponentStructDescEntry kHotspotRows[15] = {
    HROW(startOn, CFT_WORD),     HROW(turnOnMessage, CFT_WORD),
    HROW(turnOffMessage, CFT_WORD), HROW(enterMessage, CFT_WORD),
    HROW(rightCosine, CFT_COS),  HROW(leftCosine, CFT_COS),
    HROW(maxDistance, CFT_FLOAT), HROW(minDistance, CFT_FLOAT),
    HROW(maxHeight, CFT_FLOAT),  HROW(minHeight, CFT_FLOAT),
    HROW(type, CFT_WORD),        HROW(aiRange, CFT_FLOAT),
    LEVEL_FLAG_ROW(HotspotParams, "hotspotflag1", flags, 0x1),
    LEVEL_FLAG_ROW(HotspotParams, "hotspotflag2", flags, 0x2),
    {Cinder::Crc32("personPlacement"), CFT_TRANSFORM, offsetof(HotspotParams, personPlacement), 0, nullptr, 0},
};
#undef HROW
#define OROW(field, type) LEVEL_ROW(ObjectLockParams, field, type)
const ComponentStructDescEntry kLockRows[9] = {
    OROW(startOn, CFT_WORD),        OROW(lockMessage, CFT_WORD),     OROW(unlockMessage, CFT_WORD),
    OROW(distanceLock, CFT_WORD),   OROW(fileKey, CFT_WORD),         OROW(lockDistance, CFT_FLOAT),
    OROW(unlockDistance, CFT_FLOAT), OROW(releaseDistance, CFT_FLOAT), OROW(releaseTime, CFT_FLOAT),
};
#undef OROW

LevelFactory<HotspotComponent> gHotspotCompFact(HotspotComponent::kTypeId, sizeof(HotspotParams), kHotspotRows,
                                                15);
LevelFactory<ObjectLockComponent> gObjectLockCompFact(ObjectLockComponent::kTypeId, sizeof(ObjectLockParams),
                                                      kLockRows, 9);

constexpr float kPi = 3.14159265f;

// The angle of the matrix's z axis in the xz plane, measured from +x towards +z, between -pi and
// pi. The identity matrix gives pi/2.
float HeadingOf(const Mtx_t& m) {
    return std::atan2(m.m[2][2], m.m[2][0]);
}

// A placement is seven floats: position in 0 to 2, quaternion in 3 to 6. A quaternion of all zeros
// is no rotation at all, so it is replaced by the identity.
Q_t PlacementQ(const float* p) {
    Q_t q{p[3], p[4], p[5], p[6]};
    if (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0) q.w = 1;
    return q;
}

// The axis in the xz plane, normalised when it is long enough.
V_t Flat(const float* row) {
    V_t v{{row[0], 0, row[2]}};
    const float l2 = v.x * v.x + v.z * v.z;
    // An axis that points almost straight up has next to no length in the plane. It is left short,
    // which avoids dividing by a value near zero.
    if (l2 > 1e-5f) {
        const float l = std::sqrt(l2);
        v.x /= l, v.z /= l;
    }
    return v;
}
} // namespace

// ---- hotspot --------------------------------------------------------------------------------------------

HotspotComponent::HotspotComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kHotspotRows, 15) {}

void HotspotComponent::Init() {
    if (!mpContainer) return;
    if (auto* t = static_cast<TriggerComponent*>(mpContainer->GetComponentByType(int(TriggerComponent::kTypeId)))) {
        t->AddCollisionFilter(int(kTriggerBits));
        t->CommitCollisionFilter();
    }
    const Mtx_t* own = mpContainer->GetLocalMtx();
    const V_t at{{mParams.personPlacement[0], mParams.personPlacement[1], mParams.personPlacement[2]}};
    Mtx_MulV(own, &at, &mvPersonPos);
    // Brings the composed matrix up to date before the centre is read from its translation row.
    mpContainer->UpdateCompMtx();
    const Mtx_t* w = mpContainer->GetCompMtx();
    mvCentre = V_t{{w->m[3][0], w->m[3][1], w->m[3][2]}};
    mfHeading = HeadingOf(*own);
    const Q_t q = PlacementQ(mParams.personPlacement);
    Mtx_t r, combined;
    Mtx_Q(&r, &q);
    PSMTX44Concat(&r, own, &combined);
    // The heading difference between the object alone and the object with the placement's rotation
    // applied. A placement without rotation gives 0. It is kept so that GetPersonAngle need only
    // add it to the heading.
    mfAngleOffset = mfHeading - HeadingOf(combined);
}

void HotspotComponent::Update(float dt) {
    Component::Update(dt);
    if (!mpContainer || !mpContainer->IsMovable()) return;
    const Mtx_t* w = mpContainer->GetCompMtx();
    mvCentre = V_t{{w->m[3][0], w->m[3][1], w->m[3][2]}};
}

void HotspotComponent::Message(int msg) {
    // Message 0 is ignored, so a parameter left at 0 cannot be set off by it. If both parameters
    // name the same message, turning on wins.
    if (!msg) return;
    if (u32(msg) == mParams.turnOnMessage)
        mbOn = 1;
    else if (u32(msg) == mParams.turnOffMessage)
        mbOn = 0;
}

// Two big-endian 16-bit values, four bytes in all. PersistenceLoad reads them in this order and
// clears mbSpare, which is not saved.
void* HotspotComponent::PersistenceSave(void* cursor) {
    WriteBE16(cursor, mbOn);
    WriteBE16(static_cast<u8*>(cursor) + 2, mbEntered);
    return static_cast<u8*>(cursor) + 4;
}

void* HotspotComponent::PersistenceLoad(void* cursor) {
    mbOn = ReadBE16(cursor) ? 1 : 0;
    mbEntered = ReadBE16(static_cast<u8*>(cursor) + 2) ? 1 : 0;
    mbSpare = 0;
    return static_cast<u8*>(cursor) + 4;
}

void HotspotComponent::PersistenceReset() {
    mbOn = mbEntered = mbSpare = 0;
    if (mParams.startOn) mbOn = 1;
}

void HotspotComponent::Lock() {
    if (!mpContainer) return;
    // Counts the locks this component took, so that Unlock gives back no more than that.
    ++mnLockCount;
    mpContainer->Lock();
}

void HotspotComponent::Unlock() {
    if (!mpContainer || mnLockCount <= 0) return; // an unlock without its lock would free a lock it never took
    --mnLockCount;
    mpContainer->Release(); // may delete the container and this component
}

void HotspotComponent::Enter() {
    mbEntered = 1;
    Send(mParams.enterMessage, 0);
}

// Tests height first, then horizontal distance, then direction. Positions exactly on a height or
// distance limit count as inside.
bool HotspotComponent::TstArea(const V_t* pos) const {
    V_t d{{pos->x - mvCentre.x, pos->y - mvCentre.y, pos->z - mvCentre.z}};
    if (d.y > mParams.maxHeight || d.y < mParams.minHeight) return false;
    d.y = 0;
    const float dist = std::sqrt(d.x * d.x + d.z * d.z);
    if (dist < mParams.minDistance || dist > mParams.maxDistance) return false;
    // At the centre itself the direction stays zero. along is then 0 and the left test decides,
    // which passes only when leftCosine is 0 or less.
    if (dist > 0) d.x /= dist, d.z /= dist;
    const Mtx_t* w = mpContainer ? mpContainer->GetCompMtx() : nullptr;
    const float xAxis[3] = {1, 0, 0}, zAxis[3] = {0, 0, 1};
    const V_t x = Flat(w ? w->m[0] : xAxis), z = Flat(w ? w->m[2] : zAxis);
    const float along = d.x * z.x + d.z * z.z;
    // along is the cosine of the angle to the object's z axis, so a larger value means closer to
    // straight ahead. The x axis picks the side, and dead ahead counts as left. With a limit of
    // 0.5, or 60 degrees, a point 45 degrees off gives 0.707 and is inside.
    return (d.x * x.x + d.z * x.z > 0) ? along >= mParams.rightCosine : along >= mParams.leftCosine;
}

// Returns a pointer to the component's own member, which the next call may overwrite. For a fixed
// container the position from Init is returned unchanged.
const V_t* HotspotComponent::GetPersonPos() {
    if (mpContainer && mpContainer->IsMovable()) {
        const V_t at{{mParams.personPlacement[0], mParams.personPlacement[1], mParams.personPlacement[2]}};
        Mtx_MulV(mpContainer->GetCompMtx(), &at, &mvPersonPos);
    }
    return &mvPersonPos;
}

float HotspotComponent::GetPersonAngle() {
    if (mpContainer && mpContainer->IsMovable()) mfHeading = HeadingOf(*mpContainer->GetCompMtx());
    float a = mfHeading + mfAngleOffset;
    // Headings lie within pi either way and the offset is a difference of two, so the sum stays
    // within 3 pi and one turn brings it back. 3.0 + 0.5 = 3.5 becomes about -2.78.
    if (a > kPi)
        a -= 2 * kPi;
    else if (a < -kPi)
        a += 2 * kPi;
    return a;
}

// ---- object lock ----------------------------------------------------------------------------------------

ObjectLockComponent::ObjectLockComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kLockRows, 9) {}

// Marks all descendants but not c itself, which is why MessageLock sets the container's own file
// first.
void ObjectLockComponent::SetContainerFileLock(ComponentContainer* c, unsigned file) {
    for (ComponentContainer* child = c->GetFirstChild(); child; child = child->GetNextSibling()) {
        child->SetLockedFile(file);
        SetContainerFileLock(child, file);
    }
}

void ObjectLockComponent::MessageLock() {
    // The flag makes a repeated lock message harmless: the container is locked once, and one
    // unlock message undoes it.
    if ((mnLockFlags & LOCK_MESSAGE) || !mpContainer) return;
    mpContainer->Lock();
    mnLockFlags |= LOCK_MESSAGE;
    OSHost_Trace("object lock: %08x held by its message\n", unsigned(mpContainer->GetName()));
    if (mParams.fileKey) {
        mpContainer->SetLockedFile(mParams.fileKey);
        SetContainerFileLock(mpContainer, mParams.fileKey);
    }
}

void ObjectLockComponent::MessageUnlock() {
    if (!(mnLockFlags & LOCK_MESSAGE) || !mpContainer) return;
    mnLockFlags &= ~u32(LOCK_MESSAGE);
    OSHost_Trace("object lock: %08x let go\n", unsigned(mpContainer->GetName()));
    mpContainer->Release(); // last: may delete the container and this component
}

void ObjectLockComponent::DistanceLock() {
    // Separate from the message lock. With both flags set the container carries two locks, and
    // dropping one leaves the other in force.
    if ((mnLockFlags & LOCK_DISTANCE) || !mpContainer) return;
    mpContainer->Lock();
    mnLockFlags |= LOCK_DISTANCE;
    OSHost_Trace("object lock: %08x held by the player's nearness\n", unsigned(mpContainer->GetName()));
}

void ObjectLockComponent::DistanceUnlock() {
    if (!(mnLockFlags & LOCK_DISTANCE) || !mpContainer) return;
    mnLockFlags &= ~u32(LOCK_DISTANCE);
    mfTimer = 0;
    OSHost_Trace("object lock: %08x let go\n", unsigned(mpContainer->GetName()));
    mpContainer->Release();
}

void ObjectLockComponent::ForceUnlock() {
    ComponentContainer* c = mpContainer;
    if (!c) return;
    // Both releases before the container can go: it is held across them.
    ComponentContainer::Hold hold(c);
    // The flags are copied and cleared before any release, so code that runs during a release
    // finds nothing left to give back.
    const u32 held = mnLockFlags;
    mnLockFlags = 0;
    mfTimer = 0;
    if (held) OSHost_Trace("object lock: %08x let go\n", unsigned(c->GetName()));
    if (held & LOCK_DISTANCE) c->Release();
    if (held & LOCK_MESSAGE) c->Release();
}

void ObjectLockComponent::ForceUnlockAll() {
    ComponentFactory* f = ComponentFactoryMgr::GetFactoryFromType(int(kTypeId));
    if (!f) return;
    for (int level = 0; level < ComponentFactory::kLevels; ++level) {
        Component* head = f->GetHead(level);
        // Each unlock may delete its container (and the next lock of the list with it): the list is
        // walked again from its head until no lock is held.
        bool again = true;
        while (head && again) {
            again = false;
            // The walk starts after the head, which is not itself treated as a lock. ForceUnlock
            // clears the flags of the lock it frees, so each new walk finds fewer, and one that
            // finds none ends the loop.
            for (Component* c = head->GetNext(); c; c = c->GetNext()) {
                auto* lock = static_cast<ObjectLockComponent*>(c);
                if (!lock->mnLockFlags) continue;
                lock->ForceUnlock();
                again = true;
                break;
            }
        }
    }
}

void ObjectLockComponent_ForceUnlockAll() {
    ObjectLockComponent::ForceUnlockAll();
}

void ObjectLockComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.lockMessage)
        MessageLock();
    else if (u32(msg) == mParams.unlockMessage)
        MessageUnlock();
}

void ObjectLockComponent::Update(float dt) {
    Component::Update(dt);
    if (!mParams.distanceLock || !mpContainer) return;
    const V_t* p = Players_GetPos(0);
    if (!p) return;
    const Mtx_t* w = mpContainer->GetCompMtx();
    const float dx = p->x - w->m[3][0], dy = p->y - w->m[3][1], dz = p->z - w->m[3][2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The gap between the two distances stops flicker. With lockDistance 10 and unlockDistance 15,
    // a player at 12 keeps a lock already held but does not start one.
    if (!(mnLockFlags & LOCK_DISTANCE)) {
        if (d < mParams.lockDistance) DistanceLock();
        return;
    }
    // Returns at once, because the component may be gone after the release.
    if (d > mParams.unlockDistance) return DistanceUnlock();
    // Beyond the release distance for releaseTime seconds also lets go (a release distance of 0 or
    // less: no such rule).
    if (mParams.releaseDistance > 0 && d > mParams.releaseDistance) {
        mfTimer += dt;
        if (mfTimer >= mParams.releaseTime) DistanceUnlock();
    } else {
        // Coming back within the release distance starts the count again, so the time outside must
        // be unbroken.
        mfTimer = 0;
    }
}

void* ObjectLockComponent::PersistenceLoad(void* cursor) {
    // Only the message lock is restored; the distance lock is taken again by Update. MessageUnlock
    // may delete this component, but cursor is a local and can still be returned.
    if (LoadWord(cursor))
        MessageLock();
    else
        MessageUnlock();
    return cursor;
}

void ObjectLockComponent::PersistenceReset() {
    if (mParams.startOn)
        MessageLock();
    else
        MessageUnlock();
}

// Does nothing when run; a reference to it pulls this object file and its two static factories
// into the link.
void HotspotComponentForceLink() {}
