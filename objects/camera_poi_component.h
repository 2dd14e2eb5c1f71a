// "camerapointofinterest": tags its container's trigger with the "camerapointofinterest" type; the
// player hands the nearest such point within reach to its follow camera.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

struct CameraPOIParams {
    u32 cameraReleaseMessage; // sent to the container when the camera lets go of the point
    u32 activatetext;         // prompt while the camera may take the point
    u32 activeText;           // prompt while the camera holds it
};
static_assert(sizeof(CameraPOIParams) == 12);

class CameraPOIComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("camerapointofinterest").Value();

    CameraPOIComponent(int name, ComponentContainer* container, const void* params = nullptr);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float) override;

    u32 GetReleaseMessage() const { return mParams.cameraReleaseMessage; }
    s32 GetPromptText() const { return s32(mParams.activatetext); }
    s32 GetFocusText() const { return s32(mParams.activeText); }
    CameraPOIParams& Params() { return mParams; }

  private:
    CameraPOIParams mParams{};
};

// Keeps the trigger tags' factories (camera shake, rumble, point of interest, camera point of interest).
void TriggerTagFactoriesForceLink();
