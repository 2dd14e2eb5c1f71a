// The halo component ("halo"): one halo at a point of its container. It builds the halo record and
// adds it to the halo manager at start-up, fades it in and out over half a second when switched by
// messages, persistence or resets, shows and hides it at once with the container's rendering, and,
// for a description with a reflection, finds the ground below a moving halo with a ray cast.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"
#include "render/halo_mgr.h"

struct HaloComponentParams {
    V_t position;      // placement in the container: translation
    Q_t rotation;      // and rotation
    u32 isactive;      // on after a persistence reset
    u32 startmessage;  // fades the halo in
    u32 stopmessage;   // fades it out
    u32 type;          // the halo description's name key
};
static_assert(sizeof(HaloComponentParams) == 44, "the halo component's block is 44 bytes");

extern const ComponentStructDescEntry aHaloComponentStructDesc[5];

class HaloComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("halo");
    static_assert(kTypeId == 0x8286F985u);
    static constexpr float kFadeTime = 0.5f;

    HaloComponent(int name, ComponentContainer* container, const void* params);
    ~HaloComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    void Beam(const Mtx_t* m) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void TurnOn(float from, float to);
    void TurnOff(float from, float to);

    bool IsOn() const { return mnOn != 0; }
    const RomHalo* Halo() const { return mpHalo; }
    const Mtx_t& HaloMtx() const { return mHaloMtx; }
    float ReflectionHeight() const { return mfReflectHeight; }

  private:
    void PlaceMatrix();

    u16 mnOn = 0;
    u16 mnHasReflection = 0;
    f32 mfFadeFrom = 0, mfFadeTo = 0;
    RomHalo* mpHalo = nullptr;
    Mtx_t mHaloMtx{};
    f32 mfReflectHeight = 0;
    HaloComponentParams mvParams{};
};

void HaloComponentFactoryForceLink();
