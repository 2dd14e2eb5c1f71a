/*
 * Makes the attack phantom component known to the program: a factory object at file scope
 * pre-registers itself when it is constructed, and its Create enters it under the type id with the
 * factory and archetype managers.
 */
#include "combat/attack_phantom_component.h"
#include "core/components/archetype_mgr.h"
#include "core/components/factory_mgr.h"

namespace {
class AttackPhantomFactory : public ComponentFactory {
  public:
    AttackPhantomFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(AttackPhantomComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(AttackPhantomComponent::kTypeId), 0, nullptr, 0);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void*) override {
        return new AttackPhantomComponent(name, container);
    }
    void Update(float, int) override {}
};
AttackPhantomFactory gAttackPhantomCompFact;
} // namespace

// Empty on purpose: a call to it makes the linker take in this object file, and the factory object
// with it.
void AttackPhantomComponentFactoryForceLink() {}
