// The light component ("light"): makes its placed instance's light shine. It uses the instance's light
// entry in place, switches it on and off in the light manager on its start and stop messages, after
// a persistence reset or load, and when destroyed; an external light (baked into mesh colour sets) is
// switched with it through the external light manager. A light on a movable container follows it.
#pragma once
#include "core/components/component.h"

struct Light;
class ExtLightContoller;

struct LightComponentParams {
    u32 isactive;     // on after a persistence reset
    u32 startmessage; // switches the light on
    u32 stopmessage;  // switches the light off
};
static_assert(sizeof(LightComponentParams) == 12, "the light component's block is 12 bytes");

extern const ComponentStructDescEntry aLightComponentStructDesc[3];

class LightComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("light");
    static_assert(kTypeId == 0x6B1A5CF7u);

    LightComponent(int name, ComponentContainer* container, const void* params);
    ~LightComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;
    void OnMoveableChanged(bool movable) override;

    // Switch when in the other state. A component without a light entry stays off.
    void TurnOn();
    void TurnOff();
    bool IsSpotLight() const;

    bool IsOn() const { return mvOn != 0; }
    Light* GetLight() const { return mpLight; }
    ExtLightContoller* GetExtLight() const { return mpExtLight; }
    const LightComponentParams& Params() const { return mvParams; }

  private:
    s32 mvOn = 0;
    Light* mpLight = nullptr;
    ExtLightContoller* mpExtLight = nullptr;
    LightComponentParams mvParams{};
};

void LightComponentFactoryForceLink();
