// Camera shake near an object ("camerashake"). Stand-in until level objects land.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

class CameraShakeComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("camerashake").Value();

    CameraShakeComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }
    float GetStrength() const { return mbOn ? mfStrength : 0.0f; }
    float GetTime() const { return mbOn ? mfTime : 0.0f; }

    s32 mbOn = 1;
    f32 mfStrength = 0, mfTime = 0;
};
