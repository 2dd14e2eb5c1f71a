#include "player/lockon_component.h"

#include <cstddef>

#include "core/matrix.h"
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
    LockOnMgr::RemoveLockonTarget(this);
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
    LockOnMgr::AddLockonTarget(this);
    mbOn = 1;
}

void LockonComponent::TurnOff() {
    if (!mbOn) return;
    LockOnMgr::RemoveLockonTarget(this);
    mbOn = 0;
}

void LockonComponent::Init() {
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
