// "shockwave": a wave that spreads from its container in the container's horizontal plane. Fired, it
// switches the container's trigger on, tagged "shockwave", and grows the trigger's radius from
// minRadius to maxRadius at growthSpeed, so that listeners of that type are reached by the spreading
// wave; it draws concentric walls whose heights rise and fall one after another, and answers whether a
// point is inside its damaging band. At maxRadius the trigger goes off and the component is dead.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

class TriggerComponent;

struct ShockwaveParams {
    u32 startOn; // not used by the wave
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 unused;
    s32 rings;
    s32 segments;
    f32 wallHeight;
    f32 growthSpeed;
    f32 sharpness; // exponent of the height profile
    f32 damage;
    f32 minRadius;
    f32 maxRadius;
    u32 waveTexture;
};
static_assert(sizeof(ShockwaveParams) == 52, "the shockwave block is 52 bytes");

class ShockwaveComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("shockwave");
    static constexpr int kMaxRings = 64, kMaxSegments = 256;

    ShockwaveComponent(int name, ComponentContainer* container, const void* params);
    ~ShockwaveComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    bool IsDead() override { return !mbOn; }

    void FireShockwave();
    void CancelShockwave();
    bool InDamageRegion(const V_t* point) const;
    int IsAlive() const { return mbOn; }
    float GetDamageValue() const { return mParams.damage; }
    float GetRadius() const { return mfRadius; }
    float GetDuration() const { return mfDuration; }
    float GetRingPhase(int i) const { return i >= 0 && i < mnRings ? mpRingPhase[i] : 0.0f; }
    TriggerComponent* GetTrigger() const { return mpTrigger; }

    static void RenderCB(void* self);

  private:
    void Draw();

    f32* mpRingPhase = nullptr;
    V_t* mpCircle = nullptr;
    s32 mnRings = 0, mnSegments = 0;
    f32 mfRingSpacing = 0;
    f32 mfDuration = 0;
    f32 mfRange = 0;
    f32 mfElapsed = 0;
    f32 mfPhaseStep = 0;
    s32 mbOn = 1;
    f32 mfRadius = 0;
    TriggerComponent* mpTrigger = nullptr;
    Mtx_t mMtx{};
    ShockwaveParams mParams{};
};

void ShockwaveComponentFactoryForceLink();
