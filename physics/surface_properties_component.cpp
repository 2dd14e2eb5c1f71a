/*
 * Holds the surface parameters of a container and finds which surface applies to a given one. A
 * surface component begins on a borrowed or shared block, and LoadParams replaces it with a copy
 * of its own. SurfaceRef_FindComponent looks on the container, then through its reference, or else
 * on the default archetype. Two global factories register both component types with their field
 * tables and create the components.
 */
#include "physics/surface_properties_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "physics/havok_physics.h"

// Takes the offset from the struct itself, so fields may be reordered without editing the table.
// The row count of 16 is repeated in LoadParams and in the factory's template argument, and all
// must change together.
#define SURFACE_ROW(name, field, type)                                                                       \
    { name, type, offsetof(SurfacePropertiesParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry aSurfacePropertiesComponentStructDesc[16] = {
    SURFACE_ROW(Cinder::Crc32("grapplemtx"), grapplemtx, CFT_TRANSFORM),
    SURFACE_ROW(0x9E296102u, key1C, CFT_WORD),
    SURFACE_ROW(Cinder::Crc32("iswalljump"), iswalljump, CFT_WORD),
    SURFACE_ROW(Cinder::Crc32("iswalkonly"), iswalkonly, CFT_WORD),
    SURFACE_ROW(Cinder::Crc32("isgrappletarget"), isgrappletarget, CFT_WORD),
    SURFACE_ROW(0x5E172924u, key2C, CFT_WORD),
    SURFACE_ROW(Cinder::Crc32("issoftground"), issoftground, CFT_WORD),
    SURFACE_ROW(0x6FFEAFF4u, key34, CFT_WORD),
    SURFACE_ROW(0xF52F49C8u, key38, CFT_FLOAT),
    SURFACE_ROW(0x0D054473u, key3C, CFT_WORD),
    SURFACE_ROW(Cinder::Crc32("isbloodreceiver"), isbloodreceiver, CFT_WORD),
    SURFACE_ROW(0x39946666u, key44, CFT_WORD),
    SURFACE_ROW(0xE358D2BBu, key48, CFT_FLOAT),
    SURFACE_ROW(0xCD810045u, key4C, CFT_FLOAT),
    SURFACE_ROW(Cinder::Crc32("personexplosion"), personexplosion, CFT_WORD),
    SURFACE_ROW(Cinder::Crc32("materialname"), materialname, CFT_WORD),
};
#undef SURFACE_ROW

namespace {
// Stands in when no parameters are given, so mpParams is not null after construction. It is shared
// and const: the const_cast in the constructor relies on nothing writing through mpParams.
const SurfacePropertiesParams kNoSurface{};
} // namespace

SurfacePropertiesComponent::SurfacePropertiesComponent(int name, ComponentContainer* container, void* params)
    : Component(name, container), mpParams(params ? static_cast<SurfacePropertiesParams*>(params)
                                                  : const_cast<SurfacePropertiesParams*>(&kNoSurface)) {}

SurfacePropertiesComponent::~SurfacePropertiesComponent() {
    // Only a block made by LoadParams is freed; a borrowed one or kNoSurface is left alone.
    if (mvOwnsParams) Mem_Free(mpParams);
}

void SurfacePropertiesComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    auto* block =
        static_cast<SurfacePropertiesParams*>(_Mem_AllocAlign(sizeof(SurfacePropertiesParams), ALIGN_8));
    if (!block) return; // keeps the block it has
    // The copy comes before the free because mpParams is its source. It also gives
    // Component_InitStruct the present values to start from, not uninitialised memory.
    std::memcpy(block, mpParams, sizeof *block);
    if (mvOwnsParams) Mem_Free(mpParams);
    mpParams = block;
    mvOwnsParams = 1;
    Component_InitStruct(block, first, 16, aSurfacePropertiesComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

// The seven floats are a translation (0 to 2) followed by a quaternion (3 to 6). The local matrix
// comes first in the product, so the offset is applied in the container's space; without a
// container the local matrix is the result.
void SurfacePropertiesComponent::GetGrappleMtx(Mtx_t* out) const {
    const f32* g = mpParams->grapplemtx;
    const Q_t q = {g[3], g[4], g[5], g[6]};
    const V_t t = {{g[0], g[1], g[2]}};
    Mtx_t local;
    Mtx_QV(&local, &q, &t);
    if (mpContainer)
        PSMTX44Concat(&local, mpContainer->GetCompMtx(), out);
    else
        *out = local;
}

// A reference is final: if its archetype has no instance, or the instance lacks the type, the
// result is null and the default is not tried. The default serves a null container, or one with
// neither the type nor a reference.
Component* SurfaceRef_FindComponent(ComponentContainer* container, u32 type) {
    if (container) {
        if (Component* own = container->GetComponentByType(int(type))) return own;
        if (auto* ref = static_cast<SurfaceRefComponent*>(
                container->GetComponentByType(int(SurfaceRefComponent::kTypeId)))) {
            ComponentContainer* other =
                ComponentContainerMgr::GetSingleInstance(int(ref->GetArchetypeName()));
            return other ? other->GetComponentByType(int(type)) : nullptr;
        }
    }
    ComponentContainer* def =
        ComponentContainerMgr::GetSingleInstance(int(HavokPhysics::kDefaultSurfaceArchetype));
    return def ? def->GetComponentByType(int(type)) : nullptr;
}

// The result may be null, and may belong to the referenced or default container. GetGrappleMtx
// then uses that container's matrix, not that of the container passed in.
SurfacePropertiesComponent*
SurfacePropertiesComponent::FromComponentContainer(ComponentContainer* container) {
    return static_cast<SurfacePropertiesComponent*>(SurfaceRef_FindComponent(container, kTypeId));
}

const ComponentStructDescEntry aSurfaceRefComponentStructDesc[1] = {
    {Cinder::Crc32("archetypename"), CFT_WORD, 0, 0, nullptr, 0},
};

SurfaceRefComponent::SurfaceRefComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // Copied into the component, so the caller's block need not outlive it, unlike the block given
    // to SurfacePropertiesComponent.
    if (params)
        std::memcpy(&mvParams, params, sizeof mvParams);
    else
        mvParams = {};
}

void SurfaceRefComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mvParams, first, 1, aSurfaceRefComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

namespace {

// Factories of data components: they make their components and update nothing.
template <class C, class Params, int Rows> class DataComponentFactory : public ComponentFactory {
  public:
    explicit DataComponentFactory(const ComponentStructDescEntry* rows) : mpRows(rows) {
        // Runs while globals are constructed; the type id and field table are registered later, in
        // Create.
        ComponentFactoryMgr::PreRegister(this);
    }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(C::kTypeId), this);
        // Hands over the table's pointer and row count, so the table must live as long as the
        // registration.
        ArchetypeMgr::RegisterComponent(int(C::kTypeId), int(sizeof(Params)), mpRows, Rows);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new C(name, container, params);
    }
    void Update(float dt, int level) override {}

  private:
    const ComponentStructDescEntry* mpRows;
};

DataComponentFactory<SurfacePropertiesComponent, SurfacePropertiesParams, 16>
    gSurfacePropertiesCompFact(aSurfacePropertiesComponentStructDesc);
DataComponentFactory<SurfaceRefComponent, SurfaceRefParams, 1>
    gSurfaceRefCompFact(aSurfaceRefComponentStructDesc);

} // namespace

// Empty on purpose: a call from elsewhere makes the linker keep this object file, and with it the
// global factories whose constructors register them.
void SurfacePropertiesComponentFactoryForceLink() {}
