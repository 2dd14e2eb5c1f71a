// "target": a physical level object worth points. Objects on its list (by physics name or collision
// layer) that touch its body hard enough, or overlap its phantom, are recorded once each and processed:
// the score message goes to its container and the material's "collision" functions are called with
// the point value. Code that shoots at it (a water stream, a script's ray) calls the shot Hit. It may
// take one hit only, and may float its point value over itself for a while.
#pragma once
#include <vector>

#include "core/components/component.h"
#include "core/math_types.h"
#include "host/physkit/physkit.h"

class MaterialPropertiesComponent;
class PhysicalBaseComponent;

struct TargetParams {
    u32 startActive;
    u32 turnOnMessage; // clears the hit objects and switches the target on
    u32 turnOffMessage;
    u32 scoreMessage; // to the own container for each processed hit
    u32 hitters;      // list of physics names or collision-layer names that count
    f32 minImpact;
    u32 hitOnce;
    s32 points;
    u32 showPoints;
    f32 pointsTime;
    V_t pointColor; // 0 to 1
};
static_assert(sizeof(TargetParams) == 52, "the target block is 52 bytes");

class TargetComponent;

class TargetCollideListener : public hkpContactListener {
  public:
    explicit TargetCollideListener(TargetComponent* target) : mpTarget(target) {}
    void contactPointCallback(const hkpContactPointEvent& event) override;
    void collisionRemovedCallback(const hkpCollisionEvent& event) override;

  private:
    TargetComponent* mpTarget;
};

class TargetComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("target");
    enum Flags : s32 { ON = 1, SWITCH_ON = 2, SWITCH_OFF = 4, PHANTOM = 8, CONTACT = 16 };
    static constexpr int kGoneFrames = 5;
    static constexpr int kMaxTypes = 10;

    struct HitObjectData {
        const hkpCollidable* collidable;
        u8 processed, gone, framesGone, references;
    };

    TargetComponent(int name, ComponentContainer* container, const void* params);
    ~TargetComponent() override;
    int GetType() override { return int(kTypeId); }
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    bool IsKestrelObject() override { return true; }
    static void DestroyKestrelClass();

    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    bool IsDead() override { return false; }
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override { mnPoints = mParams.points; }

    // A physical touch of `object` at a speed.
    void Hit(hkpWorldObject* object, const hkpCollidable* collidable, float impact);
    // A shot; only while on.
    void Hit(VM::VMObject* shooter, Cinder::Crc32 id, int idIsNumber);
    const std::vector<HitObjectData>& GetHitObjects() const { return mHitObjects; }
    void ClearHitObjects();
    void ProcessHitObjects();
    void SetPointColor(float r, float g, float b) { mvPointColor = V_t{{r, g, b}}; }
    s32 GetPoints() const { return mnPoints; }
    s32 GetFlags() const { return mnFlags; }
    hkpWorldObject* GetBody() const { return mpBody; }
    // Marks the recorded object whose collidable this is as gone.
    void MarkGone(const hkpCollidable* collidable);

  private:
    static void DSetPoints(int nargs, int result);
    static void DGetPoints(int nargs, int result);
    static void DSetPointColor(int nargs, int result);
    void Release(HitObjectData& h);
    void SwitchOff();
    void ProcessRecords();

    std::vector<HitObjectData> mHitObjects;
    MaterialPropertiesComponent* mpMaterial = nullptr;
    PhysicalBaseComponent* mpPhysical = nullptr;
    TargetCollideListener* mpListener = nullptr;
    hkpWorldObject* mpBody = nullptr;
    s32 mnPoints = 0;
    f32 mfPointsTimer = 0;
    V_t mvPointsPos{};
    V_t mvPointColor{};
    s32 mnFlags = 0;
    TargetParams mParams{};
};

void TargetComponentFactoryForceLink();
