// Components that turn something toward the viewer: "billboard" rotates its whole container to face
// the camera whenever the container is drawn (optionally about its own up axis only); "hinticon" draws
// a textured square above its container, facing the camera, bobbing and pulsing, shown, hidden and
// faded by messages (a marker that shows the player where to go or what to use).
#pragma once
#include "core/components/block_component.h"
#include "core/components/component.h"
#include "core/math_types.h"

struct BillboardParams {
    u32 uprightonly;
    u32 scale;
};
static_assert(sizeof(BillboardParams) == 8);

class BillboardComponent : public BlockComponent<BillboardParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("billboard");

    BillboardComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;

    // With on nonzero the billboard faces the translation of the given matrix instead of the camera.
    void SetUserCamera(int on, const Mtx_t* camera);
    // The facing matrix for the given eye (what Render puts in as the container's world matrix).
    void Facing(const V_t& eye, Mtx_t* out) const;

  private:
    u32 mvUserCamera = 0;
    V_t mvPosition{};
    Mtx_t mvUserCameraMtx;
};

struct HintIconParams {
    u32 uprightonly;
    f32 yoffset;
    f32 iconsize;
    f32 fadetime;
    u32 texture;
    u32 createmessage;
    u32 destroymessage;
    u32 fadeoutmessage;
    u32 fadeinmessage;
    u32 isactivestartup;
    f32 pulseamplitudey;
    f32 pulsefreqy;
    f32 pulseamplitudesize;
    f32 pulsefreqsize;
};
static_assert(sizeof(HintIconParams) == 56);

class HintIconComponent : public BlockComponent<HintIconParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("hinticon");

    HintIconComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void OnCreateMessage();
    void OnDestroyMessage();
    void OnFadeInMessage();
    void OnFadeOutMessage();
    void ResetFading();
    float GetFadeAlphaValue() const;

    bool IsVisible() const { return mvVisible != 0; }
    bool IsFadingIn() const { return mvFadingIn != 0; }
    bool IsFadingOut() const { return mvFadingOut != 0; }
    float HeightOffset() const { return mvHeightOffset; }
    float SizeOffset() const { return mvSizeOffset; }
    const Mtx_t& IconMtx() const { return mvIconMtx; }
    static void RenderCallBack(void* self);

  private:
    void StartFade();
    void Draw();

    u8 mvFadingOut = 0, mvFadingIn = 0, mvVisible = 0;
    f32 mvFadeTimer = 0;
    f32 mvFadeRate = 0;
    f32 mvElapsed = 0;
    f32 mvSizeOffset = 0, mvHeightOffset = 0;
    Mtx_t mvIconMtx;
};

void BillboardComponentsFactoryForceLink();
