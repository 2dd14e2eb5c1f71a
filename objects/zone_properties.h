// Zone properties: what a zone ("zone", its container's ZoneComponent) does to a person inside it.
// Each property registers with the zone of its container; the person's zone list applies it with
// UpdatePersonSim and takes it back with SetPersonSimDefaults, the smallest zone winning per kind (the
// component type). The base works with the zone (zone_component.cpp); what each property does to the
// person, the rain and the mission's rail-camera zone is game code (game/zone_properties.cpp).
#pragma once
#include "core/ptr32.h"
#include "objects/level_component.h"

class PersonSim;
class ZoneComponent;
class TexRomStr;
class LightState;
namespace FMOD {
class Event;
}

class ZonePropertiesComponent : public Component {
  public:
    ZonePropertiesComponent(int name, ComponentContainer* container) : Component(name, container) {}
    // Leaves the zone's properties.
    ~ZonePropertiesComponent() override;
    // Registers with the container's zone; a property without one is never applied.
    void Init() override;
    virtual void UpdatePersonSim(PersonSim* person) = 0;
    virtual void SetPersonSimDefaults(PersonSim* person) = 0;

    // The zone going away first lets its properties know.
    void ForgetZone() { mpZone = nullptr; }
    ZoneComponent* GetZone() const { return mpZone; }

  private:
    ZoneComponent* mpZone = nullptr;
};

// A zone property with a parameter block.
template <class P> class ZoneProperty : public ZonePropertiesComponent {
  public:
    ZoneProperty(int name, ComponentContainer* container, const void* params, const ComponentStructDescEntry* rows,
                 int rowCount)
        : ZonePropertiesComponent(name, container), mpRows(rows), mnRows(rowCount) {
        if (params) std::memcpy(&mParams, params, sizeof mParams);
    }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override {
        Component_InitStruct(&mParams, first, unsigned(mnRows), mpRows, mvName,
                             mpContainer ? mpContainer->GetName() : 0, fromArchetype);
    }
    const P& Params() const { return mParams; }

  protected:
    P mParams{};

  private:
    const ComponentStructDescEntry* mpRows;
    int mnRows;
};

struct AmbientMusicZoneParams {
    Ptr32<ComponentListHeader> musiclist; // sound ids; the first two play
};
struct AmbientSoundZoneParams {
    u32 startOn;
    u32 Sound;
};
struct AmbientTextureZoneParams {
    u32 texture; // streamed texture key; 0 = none
    V_t ambientcolor;
    f32 blendtime;
};
struct DamageZoneParams {
    f32 damage; // per tick
    f32 delay;  // seconds between ticks
    u32 spare1;
};
struct EnvironmentZoneParams {
    u32 breathparticles; // archetype of the breath particles; 0 = none
    f32 environment[7];  // not read
    f32 environmentvalue;
    u32 rain;
};
struct FogZoneParams {
    u32 startOn;
    u32 color; // packed: low byte the first channel
    f32 start;
    f32 End;
    f32 fadetime;
};
struct MirrorZoneParams {
    u32 startOn;
    u32 turnOnMessage;  // not read
    u32 turnOffMessage; // not read
    f32 placement[7];   // mirror point (container frame), rotation quaternion
};
struct RailCamZoneParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 name;
};
struct ReverbZoneParams {
    u32 startOn;
    f32 level;
    u32 type;
};
struct SoundBankZoneParams {
    u32 loadedmessage;
    Ptr32<ComponentListHeader> eventgroups;
};
struct WindZoneParams {
    f32 force;
    f32 maxspeed;
};
static_assert(sizeof(AmbientTextureZoneParams) == 20 && sizeof(EnvironmentZoneParams) == 40 &&
              sizeof(FogZoneParams) == 20 && sizeof(MirrorZoneParams) == 40 && sizeof(RailCamZoneParams) == 16);

#define ZONE_PROPERTY_TYPE(Name, typeName)                                                                   \
    static constexpr u32 kTypeId = Cinder::Crc32(typeName);                                                  \
    int GetType() override { return int(kTypeId); }                                                          \
    void UpdatePersonSim(PersonSim* person) override;                                                        \
    void SetPersonSimDefaults(PersonSim* person) override;                                                   \
    Name(int name, ComponentContainer* container, const void* params)

class AmbientMusicZoneComponent : public ZoneProperty<AmbientMusicZoneParams> {
  public:
    ZONE_PROPERTY_TYPE(AmbientMusicZoneComponent, "ambientmusiczone");
    ~AmbientMusicZoneComponent() override;

  private:
    FMOD::Event* mapEvents[2] = {};
};

class AmbientSoundZoneComponent : public ZoneProperty<AmbientSoundZoneParams> {
  public:
    ZONE_PROPERTY_TYPE(AmbientSoundZoneComponent, "ambientsoundzone");
};

class AmbientTextureZoneComponent : public ZoneProperty<AmbientTextureZoneParams> {
  public:
    ZONE_PROPERTY_TYPE(AmbientTextureZoneComponent, "ambienttexturezone");
    ~AmbientTextureZoneComponent() override;
    void Init() override;
    static void AmbientTextureResolveCallBack(class StreamDataEntry* entry, void* lightState);

  private:
    TexRomStr* mpTexture = nullptr;
};

class DamageZoneComponent : public ZoneProperty<DamageZoneParams> {
  public:
    ZONE_PROPERTY_TYPE(DamageZoneComponent, "damagezone");
};

class EnvironmentZoneComponent : public ZoneProperty<EnvironmentZoneParams> {
  public:
    ZONE_PROPERTY_TYPE(EnvironmentZoneComponent, "environmentzone");
};

class FogZoneComponent : public ZoneProperty<FogZoneParams> {
  public:
    ZONE_PROPERTY_TYPE(FogZoneComponent, "fogzone");
};

class MirrorZoneComponent : public ZoneProperty<MirrorZoneParams> {
  public:
    ZONE_PROPERTY_TYPE(MirrorZoneComponent, "mirrorzone");
    // A mirror on its own (no zone, no container): the plane through the point with the normal.
    MirrorZoneComponent(const V_t& point, const V_t& normal);
    void Init() override;
    const V_t& GetMirrorPoint() const { return mvPoint; }   // world space
    const V_t& GetMirrorNormal() const { return mvNormal; } // unit length

  private:
    u32 mnState = 0;
    V_t mvPoint{};
    V_t mvNormal{};
};

class RailCamZoneComponent : public ZoneProperty<RailCamZoneParams> {
  public:
    ZONE_PROPERTY_TYPE(RailCamZoneComponent, "railcamzone");
    void Init() override;

  private:
    u32 mnState = 0;
};

class ReverbZoneComponent : public ZoneProperty<ReverbZoneParams> {
  public:
    ZONE_PROPERTY_TYPE(ReverbZoneComponent, "reverbzone");
};

class SoundBankZoneComponent : public ZoneProperty<SoundBankZoneParams> {
  public:
    ZONE_PROPERTY_TYPE(SoundBankZoneComponent, "soundbankzone");
    ~SoundBankZoneComponent() override;
    // The groups finished loading: the loaded message to the container.
    static void EventGroupFinishCB(void* zone);
    // Unloads the groups of the zone.
    void UnloadGroups();
    void LoadGroups();
};

class WindZoneComponent : public ZoneProperty<WindZoneParams> {
  public:
    ZONE_PROPERTY_TYPE(WindZoneComponent, "windzone");
    // The container's Z axis, normalised.
    void GetDirection(V_t* out) const;
    float GetForce() const { return mParams.force; }
    float GetMaxSpeed() const { return mParams.maxspeed; }
};

#undef ZONE_PROPERTY_TYPE
