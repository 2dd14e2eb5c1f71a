/*
 * Marks a container's trigger with the "heat" filter and provides the factory that makes the
 * components. The static factory hands itself to the manager when it is constructed. Create later
 * registers it under the heat type id, with no parameter rows, and CreateComponent then builds
 * each component. Init does nothing when the container has no trigger.
 */
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/factory_mgr.h"
#include "objects/heat_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"

void HeatComponent::Init() {
    auto* t = mpContainer ? static_cast<TriggerComponent*>(mpContainer->GetComponentByType(int(TriggerComponent::kTypeId)))
                          : nullptr;
    if (!t) return;
    t->AddCollisionFilter(TriggerMgr::ParseCollisionFilterStr("heat"));
    t->CommitCollisionFilter();
}

namespace {
class HeatFactory : public ComponentFactory {
  public:
    HeatFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(HeatComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(HeatComponent::kTypeId), 0, nullptr, 0);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void*) override {
        return new HeatComponent(name, container);
    }
    void Update(float, int) override {}
};
HeatFactory gHeatCompFact;
} // namespace

void HeatComponentFactoryForceLink() {}
