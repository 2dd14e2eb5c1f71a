/*
 * Makes the component known to the engine and fills its parameters, either from a ready block in
 * the constructor or from named fields in LoadParams. The static factory announces itself when it
 * is constructed; its Create later registers the type with the factory and archetype managers,
 * after which CreateComponent can build instances.
 */
#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/factory_mgr.h"
#include "core/matrix.h"
#include "objects/point_of_interest_component.h"

namespace {
#define POI_ROW(name, field, type)                                                                           \
    { Cinder::Crc32(name), type, offsetof(PointOfInterestParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry kRows[6] = {
    POI_ROW("interesttype", interesttype, CFT_WORD),
    POI_ROW("priority", priority, CFT_WORD),
    POI_ROW("radius", radius, CFT_FLOAT),
    POI_ROW("looktime", looktime, CFT_FLOAT),
    POI_ROW("resttime", resttime, CFT_FLOAT),
    POI_ROW("targetoffset", targetoffset, CFT_VECTOR),
};
#undef POI_ROW

class PointOfInterestFactory : public ComponentFactory {
  public:
    PointOfInterestFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(PointOfInterestComponent::kTypeId), this);
        // The count 6 is the length of kRows and is written again in LoadParams; a change to the
        // table has to reach both.
        ArchetypeMgr::RegisterComponent(int(PointOfInterestComponent::kTypeId),
                                        int(sizeof(PointOfInterestParams)), kRows, 6);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new PointOfInterestComponent(name, container, params);
    }
    void Update(float, int) override {}
};
PointOfInterestFactory gPointOfInterestCompFact;
} // namespace

PointOfInterestComponent::PointOfInterestComponent(int name, ComponentContainer* container,
                                                   const void* params)
    : Component(name, container) {
    // Copies the whole 32-byte block; without one the parameters stay zero until LoadParams runs.
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

void PointOfInterestComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 6, kRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

const Mtx_t* PointOfInterestComponent::GetContainerMtx() const {
    // Built once, on the first call, and shared by the components without a container, so the
    // returned pointer stays valid after the call.
    static Mtx_t identity = [] {
        Mtx_t m;
        PSMTX44Identity(&m);
        return m;
    }();
    return mpContainer ? mpContainer->GetCompMtx() : &identity;
}

// Empty on purpose: a call from another unit makes the linker keep this one, and with it the
// static factory that registers the type.
void PointOfInterestComponentFactoryForceLink() {}
