// "physicaldynamic": a rigid body from the object's streamed collision shape (the placed instance's,
// or a named one) that is keyframed, following its container, or dynamic: the world simulates it and
// the container follows the body. Switched by the parameter block at start, by messages, by SetDynamic
// and ActivateDynamic, and by the saved game, which keeps a simulated body's pose. It may hold one
// action, which leaves the world with the body and comes back with it.
//
// Its factory keeps the rigid-body lists: a simulated body that falls asleep in the world rests (its
// component is not updated, its container stays where the body lies) until the body wakes, by a hit,
// an impulse or a message.
#pragma once
#include "core/math_types.h"
#include "physics/dynamic_body_component.h"

class IcsStr;
class hkpAction;

struct PhysicalDynamicParams {
    u32 isactive;      // in the world at start
    u32 isdynamic;     // simulated at start
    u32 isdeactivated; // added to the world asleep
    u32 createmessage;
    u32 destroymessage;
    u32 dynamicmessage;
    u32 nondynamicmessage;
    u32 collisionshape; // 0: the placed instance's
    u32 collisionlayer;
};
static_assert(sizeof(PhysicalDynamicParams) == 36, "the dynamic physical block is 36 bytes");

class PhysicalDynamicComponent : public DynamicBodyComponent {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("physicaldynamic");

    PhysicalDynamicComponent(int name, ComponentContainer* container, const void* params);
    ~PhysicalDynamicComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Beam(const Mtx_t* m) override;

    // Holds the action (taking over the caller's reference) and puts it into the world at once.
    void AddAction(hkpAction* action);
    const PhysicalDynamicParams& Params() const { return mParams; }

    static RigidBodyFactory* Factory();

  protected:
    RigidBodyFactory* OwnFactory() const override { return Factory(); }
    Messages GetMessages() const override {
        return {mParams.createmessage, mParams.destroymessage, mParams.dynamicmessage, mParams.nondynamicmessage};
    }
    bool WantedAtStart() const override { return mParams.isactive != 0; }
    bool DynamicAtStart() const override { return mParams.isdynamic != 0; }
    void WriteBack() override;

  private:
    PhysicalDynamicParams mParams{};
    IcsStr* mpIcs = nullptr;
};

// The body type of the other dynamic physical component ("physicaldynamicshape").
constexpr u32 kPhysicalDynamicShapeTypeId = Cinder::Crc32("physicaldynamicshape");

void PhysicalDynamicComponentFactoryForceLink();
