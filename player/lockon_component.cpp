/*
 * Enters a point of a level object in the shared list of lock-on targets and takes it out again.
 * Init, messages, loading and reset all go through TurnOn and TurnOff, which return early when
 * mbOn already has the wanted state. The point is given in the object's frame; its world position
 * is worked out at Init and TurnOn, and on each update of a movable object.
 */
#include "player/lockon_component.h"

#include <cstddef>

#include "core/matrix.h"
#include "host/os/os.h"
#include "player/lock_on_mgr.h"

namespace {
#define LROW(field, type) LEVEL_ROW(LockonParams, field, type)
const ComponentStructDescEntry kLockonRows[8] = {
    LROW(position, CFT_VECTOR),     LROW(startOn, CFT_WORD),      LROW(start, CFT_WORD),
    LROW(stop, CFT_WORD),           LROW(lockonMessage, CFT_WORD), LROW(lockoffMessage, CFT_WORD),
    {Cinder::Crc32("lockonrange"), CFT_FLOAT, offsetof(LockonParams, spare), 0, nullptr, 0},
    {Cinder::Crc32("lockonheight"), CFT_FLOAT, offsetof(LockonParams, spare) + 4, 0, nullptr, 0},
};
#undef LROW
LevelFactory<LockonComponent> gLockonCompFact(LockonComponent::kTypeId, sizeof(LockonParams), kLockonRows, 8);
} // namespace

LockonComponent::LockonComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kLockonRows, 8) {}

LockonComponent::~LockonComponent() {
    // RemoveLockonTarget returns nothing, so the counts before and after show whether this target
    // was listed.
    const int before = LockOnMgr::GetCount();
    LockOnMgr::RemoveLockonTarget(this);
    if (LockOnMgr::GetCount() < before)
        OSHost_Trace("lockon: %08x goes with its object, %d targets listed\n", unsigned(mpContainer ? mpContainer->GetName() : 0),
                     LockOnMgr::GetCount());
}

void LockonComponent::UpdateWorldPos() {
    if (!mpContainer) {
        mvWorldPos = mParams.position;
        return;
    }
    mpContainer->UpdateCompMtx();
    Mtx_MulV(mpContainer->GetCompMtx(), &mParams.position, &mvWorldPos);
}

void LockonComponent::TurnOn() {
    if (mbOn) return;
    UpdateWorldPos();
    // A full list (20 targets) refuses it with a report; a later stop and start tries again.
    if (LockOnMgr::AddLockonTarget(this))
        OSHost_Trace("lockon: %08x listed at %.2f %.2f %.2f, %d targets listed\n",
                     unsigned(mpContainer ? mpContainer->GetName() : 0), double(mvWorldPos.x), double(mvWorldPos.y),
                     double(mvWorldPos.z), LockOnMgr::GetCount());
    // Set even when the list refused the target, so IsOn and the saved word tell that it was
    // switched on, not that it is listed.
    mbOn = 1;
}

void LockonComponent::TurnOff() {
    if (!mbOn) return;
    LockOnMgr::RemoveLockonTarget(this);
    mbOn = 0;
    OSHost_Trace("lockon: %08x no longer listed, %d targets listed\n", unsigned(mpContainer ? mpContainer->GetName() : 0),
                 LockOnMgr::GetCount());
}

void LockonComponent::Init() {
    // Cleared first, or the early return in TurnOn would skip the registration.
    mbOn = 0;
    UpdateWorldPos();
    if (mParams.startOn) TurnOn();
}

void LockonComponent::Update(float dt) {
    Component::Update(dt);
    if (mpContainer && mpContainer->IsMovable()) UpdateWorldPos();
}

void LockonComponent::Message(int msg) {
    if (!msg) return;
    // Because message 0 has been dropped above, a start or stop parameter of 0 never matches. If
    // both are equal, start wins.
    if (u32(msg) == mParams.start)
        TurnOn();
    else if (u32(msg) == mParams.stop)
        TurnOff();
}

void* LockonComponent::PersistenceLoad(void* cursor) {
    if (LoadWord(cursor))
        TurnOn();
    else
        TurnOff();
    return cursor;
}

void LockonComponent::PersistenceReset() {
    if (mParams.startOn)
        TurnOn();
    else
        TurnOff();
}

void LockonComponentForceLink() {}
