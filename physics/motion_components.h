// Components that move objects without a joint. "impulse": on its message, a linear and an angular
// impulse for its container's body along a frame (scripts change its force: impulse:setforce(n)).
// "bounce": flies its container on a ballistic arc to a target offset, sending a message on landing.
// "attract": a trigger listener that draws its container to a trigger of the listed kinds within its
// radius, following it while it moves.
#pragma once
#include "core/math_types.h"
#include "core/components/component.h"
#include "host/physkit/physkit.h"

class TriggerComponent;
struct TriggerListener;
class hkpRigidBody;

struct ImpulseParams {
    u32 triggermessage;
    u32 islocalspace;
    f32 force;
    f32 angularx;
    f32 angulary;
    f32 angularz;
    f32 direction[7]; // position x, y, z; rotation x, y, z, w: the linear impulse goes along its z axis
};
static_assert(sizeof(ImpulseParams) == 52, "the impulse block is 52 bytes");

class ImpulseComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("impulse");
    static constexpr u32 kScriptTypeId = Cinder::Crc32("impulse");
    ImpulseComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Message(int msg) override;
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    bool IsKestrelObject() override { return true; }
    static void DestroyKestrelClass();
    static void DSetForce(int args, int result);

    void Fire();
    void SetForce(float force) { mParams.force = force; }
    const ImpulseParams& Params() const { return mParams; }
    // The body of the container's "physicaldynamic", "physicaldynamicshape" or "vehicle" component
    // (the first two made physical and dynamic after it is taken); null without one.
    hkpRigidBody* TakeBody();
    // The impulses for a body of that mass along the frame (the container's world matrix applied when
    // local).
    void Impulses(float mass, hkVector4* linear, hkVector4* angular) const;

  private:
    ImpulseParams mParams{};
};

struct BounceParams {
    u32 isactive;
    u32 startmessage;
    u32 stopmessage;
    u32 bouncedonemessage;
    V_t targetpos;
    f32 archeight;
};
static_assert(sizeof(BounceParams) == 32, "the bounce block is 32 bytes");

class BounceComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("bounce");
    enum : u32 { RUNNING = 1, LANDED = 2 };
    BounceComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    void Start();
    float FlightTime() const { return mfTime; }
    float UpSpeed() const { return mfUp; }
    u32 Flags() const { return mvFlags; }

  private:
    BounceParams mParams{};
    float mfUp = 0, mfTime = 0, mfElapsed = 0;
    V_t mvHorizontal{}, mvStart{};
    u32 mvFlags = 0;
};

struct AttractParams {
    u32 isactive;
    u32 startmessage;
    u32 stopmessage;
    u32 activatedmessage;
    u32 trigger_groups; // trigger mask
    f32 radius;
    f32 heightoffset;
};
static_assert(sizeof(AttractParams) == 28, "the attract block is 28 bytes");

class AttractComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("attract");
    AttractComponent(int name, ComponentContainer* container, const void* params);
    ~AttractComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    void TurnOn();
    void TurnOff();
    static void ListenerCBEnter(TriggerComponent* trigger, void* self);
    static void ListenerCBExit(TriggerComponent* trigger, void* self);
    TriggerComponent* Attracting() const { return mpTrigger; }
    const V_t& Current() const { return mvCurrent; }
    bool IsOn() const { return mvOn; }

  private:
    void SetOn(bool on);
    AttractParams mParams{};
    TriggerListener* mpListener = nullptr;
    TriggerComponent* mpTrigger = nullptr;
    V_t mvStart{}, mvCurrent{}, mvTarget{};
    float mfProgress = 0;
    s16 mvOn = 0, mvSent = 0;
};

void PhysicsMotionFactoriesForceLink();
