// The heat component, its script function and its factory.
#include "objects/heat_component.h"

#include <cmath>

#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "host/os/os.h"
#include "objects/level_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"

namespace {
// Ties the name "heat" to the float in HeatParams. The factory and LoadParams both read this
// table, with a row count of 1 that must follow its size.
const ComponentStructDescEntry kHeatRows[1] = {LEVEL_ROW(HeatParams, heat, CFT_FLOAT)};
LevelFactory<HeatComponent> gHeatCompFact(HeatComponent::kTypeId, sizeof(HeatParams), kHeatRows, 1);
KeptClassTable gpHeatClass;
} // namespace

HeatComponent::HeatComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // With null params the header's default of 1 stays.
    if (params) std::memcpy(&mParams, params, sizeof mParams);
    mfHeat = mParams.heat;
}

// Answers to two type names, "heat" and "heatcomponent", before asking the base class.
bool HeatComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || u32(typeId) == Cinder::Crc32("heatcomponent").Value() ||
           Component::IsKestrelType(typeId);
}

VM::VMObject* HeatComponent::GetKestrelClass() {
    if (gpHeatClass || !VM::IsCreated()) return gpHeatClass;
    gpHeatClass = VM::NewTable(nullptr);
    if (!gpHeatClass) return nullptr;
    VM::LockObject(gpHeatClass);
    DScriptMgr::AddClassFunction(gpHeatClass, "set", "heat_set", 2, DSet, nullptr);
    return gpHeatClass;
}

void HeatComponent::DestroyKestrelClass() {
    if (!gpHeatClass) return;
    VM::UnlockObject(gpHeatClass);
    gpHeatClass = nullptr;
}

void HeatComponent::DSet(int, int result) {
    // Set first, so that each early return below already has its result.
    VM::ReturnNil(result);
    KestrelObject* o = KestrelObject::GetThis(int(kTypeId));
    auto* h = o && o->IsKestrelType(int(kTypeId)) ? static_cast<HeatComponent*>(o) : nullptr;
    if (!h || !VM::IsNumber(1)) return;
    const float v = VM::GetNumber(1);
    // An infinity or NaN is reported and the old heat stays; a non-number was already ignored
    // without a report.
    if (!std::isfinite(v)) {
        VM::Error("HeatComponent::DSet - Error, the heat is not a number!");
        return;
    }
    h->mfHeat = v;
}

void HeatComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    // Fills mParams only. mfHeat follows when Init or PersistenceReset copies the value over.
    Component_InitStruct(&mParams, first, 1, kHeatRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
    CheckFinite(&mParams.heat, 1, "HeatComponent", "heat", mpContainer ? mpContainer->GetName() : 0);
}

void HeatComponent::Init() {
    // Copied again because LoadParams may have changed mParams since the constructor ran.
    mfHeat = mParams.heat;
    auto* t = mpContainer ? static_cast<TriggerComponent*>(mpContainer->GetComponentByType(int(TriggerComponent::kTypeId)))
                          : nullptr;
    if (!t) {
        OSReport("HeatComponent: %08x has no trigger; seekers cannot find it\n",
                 unsigned(mpContainer ? mpContainer->GetName() : 0));
        return;
    }
    t->AddCollisionFilter(TriggerMgr::ParseCollisionFilterStr("heat"));
    t->CommitCollisionFilter();
}

void* HeatComponent::PersistenceLoad(void* cursor) {
    // One float, in the same layout as PersistenceSave and within the 4 bytes PersistenceSize
    // reports.
    mfHeat = LoadFloat(cursor, mParams.heat, "HeatComponent");
    return cursor;
}

void* HeatComponent::PersistenceSave(void* cursor) {
    return SaveFloat(cursor, mfHeat);
}

// Empty on purpose: a call from elsewhere makes the linker keep this object file, and with it the
// static factory.
void HeatComponentFactoryForceLink() {}
