// "heat": tags its container's trigger with the "heat" type and carries how hot the object is. Heat
// seeking projectiles hear heat triggers and prefer hot, near sources; a person's own container
// carries one whose heat is the person descriptor's factor.
#pragma once
#include "core/components/component.h"

struct HeatParams {
    f32 heat; // after a reset
};

class HeatComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("heat");

    HeatComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    bool IsKestrelObject() override { return true; }
    static void DestroyKestrelClass();

    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float) override {}
    void Message(int) override {}
    bool IsDead() override { return false; }
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override { mfHeat = mParams.heat; }

    // Callers apply their own lower bound.
    float GetHeat() const { return mfHeat; }
    void SetHeat(float h) { mfHeat = h; }
    // The person's factor is its heat.
    void SetFactor(float f) { mfHeat = f; }
    float GetFactor() const { return mfHeat; }

  private:
    static void DSet(int nargs, int result);

    f32 mfHeat = 1.0f;
    HeatParams mParams{1.0f};
};

void HeatComponentFactoryForceLink();
