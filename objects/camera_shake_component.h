// "camerashake": tags its container's trigger with the "camerashake" type; the player, each frame it is
// inside that trigger, hands the current camera this component's strength and time.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

struct CameraShakeParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    f32 time;     // shake duration handed to the camera
    f32 strength; // shake strength handed to the camera
};
static_assert(sizeof(CameraShakeParams) == 20);

class CameraShakeComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("camerashake").Value();

    CameraShakeComponent(int name, ComponentContainer* container, const void* params = nullptr);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override { mbOn = mParams.startOn ? 1 : 0; }

    // Nothing while off.
    float GetStrength() const { return mbOn ? mParams.strength : 0.0f; }
    float GetTime() const { return mbOn ? mParams.time : 0.0f; }
    bool IsOn() const { return mbOn != 0; }
    CameraShakeParams& Params() { return mParams; }

  private:
    u32 mbOn = 1;
    CameraShakeParams mParams{1, 0, 0, 0, 0};
};
