/*
 * Stores the mass and material values that physical components read when they make a body. The
 * block is filled from constructor params or through LoadParams, and bodies find it with Named or
 * by a type lookup on the container. Values are read at creation, so the component should be
 * loaded before the bodies are built.
 */
#include "physics/physical_property_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "host/os/os.h"

#define PHYSPROP_ROW(field, type)                                                                            \
    { Cinder::Crc32(#field), type, offsetof(PhysicalPropertyParams, field), 0, nullptr, 0 }
// Row order is free, since each row carries its own offset, but the count 8 is repeated in
// LoadParams, Create and the header's declaration.
const ComponentStructDescEntry aPhysicalPropertyComponentStructDesc[8] = {
    PHYSPROP_ROW(mass, CFT_FLOAT),           PHYSPROP_ROW(friction, CFT_FLOAT),
    PHYSPROP_ROW(restitution, CFT_FLOAT),    PHYSPROP_ROW(lineardamping, CFT_FLOAT),
    PHYSPROP_ROW(angulardamping, CFT_FLOAT), PHYSPROP_ROW(gravityFactor, CFT_FLOAT),
    PHYSPROP_ROW(coll_quality, CFT_WORD),    PHYSPROP_ROW(neverdeactivate, CFT_WORD),
};
#undef PHYSPROP_ROW

PhysicalPropertyComponent::PhysicalPropertyComponent(int name, ComponentContainer* container,
                                                     const void* params)
    : Component(name, container) {
    if (params)
        std::memcpy(&mvParams, params, sizeof mvParams);
    else
        std::memset(&mvParams, 0, sizeof mvParams);
}

PhysicalPropertyComponent::~PhysicalPropertyComponent() {
    if (mpContainer) mpContainer->EnableOcclusion(1);
}

void PhysicalPropertyComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mvParams, first, 8, aPhysicalPropertyComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

PhysicalPropertyComponent* PhysicalPropertyComponent::Named(ComponentContainer* container) {
    // The type id is the CRC of "physicalproperty", so it serves as the component's name here. A
    // component of any type can carry that name, so the type is checked before the cast.
    Component* c = container ? container->GetComponentByName(int(kTypeId)) : nullptr;
    if (!c) return nullptr;
    if (u32(c->GetType()) == kTypeId) return static_cast<PhysicalPropertyComponent*>(c);
    OSReport("PhysicalPropertyComponent - Error, the component \"physicalproperty\" of %08x is of another "
             "type; its bodies take the defaults\n",
             unsigned(container->GetName()));
    // Callers get the same null as for a missing component and carry on with their defaults.
    return nullptr;
}

namespace {

class PhysicalPropertyComponentFactory : public ComponentFactory {
  public:
    PhysicalPropertyComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(PhysicalPropertyComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(PhysicalPropertyComponent::kTypeId),
                                        int(sizeof(PhysicalPropertyParams)),
                                        aPhysicalPropertyComponentStructDesc, 8);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new PhysicalPropertyComponent(name, container, params);
    }
    int GetPriority() override { return 10; }
};

PhysicalPropertyComponentFactory gPhysicalPropertyCompFact;

} // namespace

// Empty on purpose: a reference to it pulls in this object file and so the static factory above.
void PhysicalPropertyComponentFactoryForceLink() {}
