// A zone ("zone"): a box-shaped volume whose container's other components, the zone properties, say
// what it does to a person standing in it. While on, the zone is an axis-aligned phantom carrying the
// property kZoneProperty (the component); one shared listener tells the persons' zone lists which
// zones they entered and left. The box and the zone's size come from the container's placed instance.
#pragma once
#include "objects/level_component.h"

class PersonSim;
class ZonePropertiesComponent;
class ZoneListener;
class hkpAabbPhantom;

struct ZoneParams {
    u32 startOn;    // the phantom exists after a reset
    u32 onMessage;  // creates it
    u32 offMessage; // destroys it
    f32 box[6];     // minimum and maximum corner in the container's space, for a zone made by code
};
static_assert(sizeof(ZoneParams) == 36);

class ZoneComponent : public BlockComponent<ZoneParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("zone");
    static constexpr u32 kZoneProperty = 0x4F8268AAu;
    static constexpr int kMaxProperties = 8;
    // The collision filter info of zone phantoms.
    static constexpr u32 kFilterInfo = 29;

    ZoneComponent(int name, ComponentContainer* container, const void* params = nullptr);
    // Destroys the phantom: the persons inside leave the zone.
    ~ZoneComponent() override;
    int GetType() override { return int(kTypeId); }
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override { return SaveWord(cursor, mpPhantom ? 1u : 0u); }
    void PersistenceReset() override;

    void CreatePhantom();
    void DestroyPhantom();
    bool IsOn() const { return mpPhantom != nullptr; }
    hkpAabbPhantom* GetPhantom() const { return mpPhantom; }
    // A ninth property is not registered.
    void AddZoneProperties(ZonePropertiesComponent* property);
    void RemoveZoneProperties(ZonePropertiesComponent* property);
    int GetPropertyCount() const { return mnProperties; }
    // The corners of the phantom's box (meaningful while it exists).
    void GetAABBMinMax(V_t* min, V_t* max) const;
    // The zone's size from its placed instance (0 without one): lists order their zones by it.
    float GetSize() const;
    // Applies the properties whose kinds are not in the table yet, recording them.
    void UpdatePersonSim(PersonSim* person, int* appliedTypes, int* appliedCount, int maxTypes);
    // Gives back the defaults of the property kinds that are not in the table.
    void SetPersonSimDefaults(PersonSim* person, int* appliedTypes, int appliedCount);

    // The shared listener, made by the zone factory on first use.
    static ZoneListener* RequestListener();

  private:
    // The box of the placed instance's two corners through the world matrix; false (reported) when the
    // container has no instance or its corners are not finite.
    bool CalcBox(V_t* min, V_t* max) const;
    // The "box" parameter through the world matrix, for a zone without a placed instance.
    bool ParamsBox(V_t* min, V_t* max) const;

    hkpAabbPhantom* mpPhantom = nullptr;
    ZoneListener* mpListener = nullptr;
    s32 mnProperties = 0;
    ZonePropertiesComponent* mapProperties[kMaxProperties] = {};
};

// The box of a placed instance's zone corners (bytes 80 and 92 of the instance header) through a world
// matrix, per-axis minimum and maximum; false when the instance is missing or a corner is not finite.
bool Zone_InstanceBox(const ComponentContainer* container, V_t* min, V_t* max);
