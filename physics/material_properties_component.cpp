/*
 * Answers which attribute value a material has for a property type at a given level, from a table
 * in the loaded data. The component starts on the parameter block it is given, or on an empty
 * constant one, and LoadParams moves it to a private copy. The queries go through Table, which
 * turns the stored 32-bit address into a pointer, and they scan the records in order.
 */
#include "physics/material_properties_component.h"

#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/heap.h"
#include "core/ptr32.h"
#include "physics/surface_properties_component.h"

const ComponentStructDescEntry aMaterialPropertiesComponentStructDesc[1] = {
    {Cinder::Crc32("materialproperties"), CFT_MULTILIST, 0, 0, nullptr, sizeof(MaterialRecord)},
};

namespace {
// Stands in when no parameters are given, so mpParams is never null. The const_cast holds because
// writes go only to the block that LoadParams allocates.
const MaterialPropertiesParams kNoTable{};
} // namespace

MaterialPropertiesComponent::MaterialPropertiesComponent(int name, ComponentContainer* container,
                                                         void* params)
    : Component(name, container), mpParams(params ? static_cast<MaterialPropertiesParams*>(params)
                                                  : const_cast<MaterialPropertiesParams*>(&kNoTable)) {}

MaterialPropertiesComponent::~MaterialPropertiesComponent() {
    if (mvOwnsParams) Mem_Free(mpParams);
}

void MaterialPropertiesComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    auto* block =
        static_cast<MaterialPropertiesParams*>(_Mem_AllocAlign(sizeof(MaterialPropertiesParams), ALIGN_8));
    if (!block) return; // keeps the block it has
    // The copy comes before the free, since on a second load the source is the block about to be
    // freed. The constructor's block is not owned, so it is neither written nor freed.
    std::memcpy(block, mpParams, sizeof *block);
    if (mvOwnsParams) Mem_Free(mpParams);
    mpParams = block;
    mvOwnsParams = 1;
    Component_InitStruct(block, first, 1, aMaterialPropertiesComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

const MaterialTable* MaterialPropertiesComponent::Table() const {
    // A block that was never written holds no table (the host zeroes new blocks).
    const u32 word = mpParams->materialproperties;
    if (!word || word == 0xCDCDCDCDu) return nullptr;
    return Ptr32_Unpack<const MaterialTable>(word);
}

int MaterialPropertiesComponent::GetMaterialIndex(u32 material, u32 propertyType, float level) const {
    const MaterialTable* t = Table();
    if (!t) return -1;
    int kept = -1;
    for (u32 i = 0; i < t->count; ++i) {
        const MaterialRecord& r = t->records[i];
        // Written as a negated comparison so that a NaN level matches nothing.
        if (r.material != material || r.propertyType != propertyType || !(r.level <= level)) continue;
        // With records at levels 0, 2 and 5, a query at 3 keeps the one at 2; a query at -1 finds
        // none.
        if (kept < 0 || r.level > t->records[kept].level) kept = int(i);
    }
    return kept;
}

u32 MaterialPropertiesComponent::GetMaterialAttribute(int material, int propertyType, float level) const {
    const int i = GetMaterialIndex(u32(material), u32(propertyType), level);
    // An index of 0 or more implies a table, so Table needs no null test here. A stored 0 looks
    // the same as no record.
    return i < 0 ? 0 : Table()->records[i].value;
}

int MaterialPropertiesComponent::GetPropertyTypes(int material, int* out, int maximum) const {
    const MaterialTable* t = Table();
    int n = 0;
    // Types are not made unique: a material with two levels of one type lists that type twice.
    for (u32 i = 0; t && out && i < t->count && n < maximum; ++i)
        if (t->records[i].material == u32(material)) out[n++] = int(t->records[i].propertyType);
    return n;
}

MaterialPropertiesComponent*
MaterialPropertiesComponent::FromComponentContainer(ComponentContainer* container) {
    return static_cast<MaterialPropertiesComponent*>(SurfaceRef_FindComponent(container, kTypeId));
}

namespace {

class MaterialPropertiesComponentFactory : public ComponentFactory {
  public:
    MaterialPropertiesComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(MaterialPropertiesComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(MaterialPropertiesComponent::kTypeId),
                                        int(sizeof(MaterialPropertiesParams)),
                                        aMaterialPropertiesComponentStructDesc, 1);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new MaterialPropertiesComponent(name, container, params);
    }
    void Update(float dt, int level) override {}
};

MaterialPropertiesComponentFactory gMaterialPropertiesCompFact;

} // namespace

// A reference to this empty function keeps the object file, and with it the static factory, in the
// link.
void MaterialPropertiesComponentFactoryForceLink() {}
