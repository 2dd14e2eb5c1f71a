// "materialproperties": a table of attribute values by material, property type and level, read by
// the code that reacts to what an object is made of. Data only; never updated.
#pragma once
#include "core/components/component.h"

struct MaterialRecord {
    u32 material;     // material key
    u32 propertyType; // property type key
    f32 level;
    u32 value; // the attribute
};
static_assert(sizeof(MaterialRecord) == 16, "a material record is 16 bytes");

struct MaterialTable {
    u32 count;
    MaterialRecord records[1]; // count records
};

struct MaterialPropertiesParams {
    u32 materialproperties; // the table in the loaded data (a 32-bit address), or 0
};

extern const ComponentStructDescEntry aMaterialPropertiesComponentStructDesc[1];

class MaterialPropertiesComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("materialproperties");

    MaterialPropertiesComponent(int name, ComponentContainer* container, void* params);
    ~MaterialPropertiesComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Update(float dt) override {}

    const MaterialTable* Table() const;
    // The record of the material and type with the greatest level not above `level` (the first of
    // equals), or -1.
    int GetMaterialIndex(u32 material, u32 propertyType, float level) const;
    // That record's value, 0 when there is none.
    u32 GetMaterialAttribute(int material, int propertyType, float level) const;
    // The property types of the material's records in table order, at most `maximum`; how many.
    int GetPropertyTypes(int material, int* out, int maximum) const;

    static MaterialPropertiesComponent* FromComponentContainer(ComponentContainer* container);

  private:
    MaterialPropertiesParams* mpParams;
    u32 mvOwnsParams = 0;
};

void MaterialPropertiesComponentFactoryForceLink();
