// A zone: a box-shaped volume whose container's other components say what it does to a person
// standing in it. Its phantom carries the property kZoneProperty (the component) so that the shared
// listener can tell the persons' zone lists which zones they entered and left.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"
#include "host/physkit/physkit.h"

class PersonSim;
class ZonePropertiesComponent;
class hkpAabbPhantom;

struct ZoneParams {
    u32 startOn;
    u32 onMessage;
    u32 offMessage;
    f32 box[6]; // minimum and maximum corner in the container's space, for zones made without a world instance
};

class ZoneComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("zone");
    static constexpr u32 kZoneProperty = 0x4F8268AAu;
    static constexpr int kMaxProperties = 8;
    static constexpr u32 kPhantomFilter = 29;

    ZoneComponent(int name, ComponentContainer* container, const void* params = nullptr);
    ~ZoneComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    void CreatePhantom();
    void DestroyPhantom();
    bool IsOn() const { return mpPhantom != nullptr; }
    // A ninth property is ignored.
    void AddZoneProperties(ZonePropertiesComponent* property);
    // The zone's size: lists order their zones by it, the smallest applied first.
    float GetSize() const;
    // Applies the zone's properties whose kinds are not yet in the table, and records them.
    void UpdatePersonSim(PersonSim* person, int* appliedTypes, int* appliedCount, int maxTypes);
    // Gives back the defaults of the zone's property kinds that are not in the table.
    void SetPersonSimDefaults(PersonSim* person, int* appliedTypes, int appliedCount);

  private:
    void Box(hkAabb* out);

    ZoneParams mParams{};
    hkpAabbPhantom* mpPhantom = nullptr;
    s32 mnProperties = 0;
    ZonePropertiesComponent* mapProperties[kMaxProperties] = {};
};

void ZoneComponentFactoryForceLink();
