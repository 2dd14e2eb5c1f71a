// "health": hit points of a level object (persons keep theirs in PersonSim). Attacks accepted by the
// container's attack listeners and explosions that reach one of its bodies take hit points; while it is
// on, a bar above the object shows what is left, at full opacity after a hit and fading out after.
// When nothing is left it sends its death message to its own container and turns itself off.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

class ExplosionComponent;

struct HealthParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 resetMessage; // hit points back to maxHP
    u32 deathMessage; // to the own container when the hit points run out
    f32 maxHP;
    f32 damagefactor; // on every incoming damage
    f32 regenRate;    // hit points per second, never above maxHP
    u32 hpCallback;   // global script function told the hit points every frame
    f32 barWidth;
    f32 barHeight;
    u32 barTexture;      // filled part; 0: no bar
    u32 barEmptyTexture; // empty part; 0: not drawn
    V_t barOffset;       // bar centre from the container's position
};
static_assert(sizeof(HealthParams) == 64, "the health block is 64 bytes");

class HealthComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("health");
    static constexpr float kBarHold = 1.5f; // seconds at full opacity after a hit

    HealthComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    bool IsKestrelObject() override { return true; }
    static void DestroyKestrelClass();

    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    bool IsDead() override { return false; }
    int PersistenceSize() override { return 8; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    // Takes damage x damagefactor while on with hit points left; shows the bar.
    void HitByAttack(float damage);
    void SubHP(float damage) { HitByAttack(damage); }
    // The explosion's damage at the squared distance between the two containers.
    void HitByExplosion(ExplosionComponent* explosion);

    float GetHP() const { return mfHP; }
    float GetMaxHP() const { return mfMaxHP; }
    float GetBarAlpha() const { return mfBarAlpha; }
    bool IsOn() const { return mbOn != 0; }
    void SetHP(float hp) {
        mfHP = hp;
        mbOn = 1;
    }
    const HealthParams& Params() const { return mParams; }

    static void RenderCallBack(void* self);

  private:
    static void DSetHP(int nargs, int result);
    static void DGetHP(int nargs, int result);
    static void DGetMaxHP(int nargs, int result);

    s32 mbOn = 0;
    s32 mbFading = 0;
    f32 mfHP = 0;
    f32 mfMaxHP = 0;
    f32 mfBarAlpha = 0;
    f32 mfBarHold = 0;
    u32 mnCallback = 0;
    HealthParams mParams{};
};

void HealthComponentFactoryForceLink();
