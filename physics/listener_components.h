// "collisionlistener": watches the contacts of its container's body and, when a listed layer or object
// strikes it at least at "minspeed", sends its message to the container (at its next update, outside
// the physics step) and may switch the container's physical component to dynamic. "raycast": casts a
// ray from its container each frame, down or along the container's z axis, and sets the container on
// the surface it hits, turned to its normal.
#pragma once
#include "core/math_types.h"
#include "host/physkit/physkit.h"
#include "physics/physical_base_component.h"

struct CollisionListenerParams {
    u32 objectlist; // address of the list of layer or object name keys
    f32 minspeed;
    u32 message;
    u32 once;
    u32 physicaldynamic;
};

class CollisionListenerComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("collisionlistener");
    CollisionListenerComponent(int name, ComponentContainer* container, const void* params);
    ~CollisionListenerComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override { mbHit = false; }

    void Hit(const V_t* vector);
    void HitByPerson(float speed, const V_t* vector, int layer);
    // Inside the step: a new contact of the watched body.
    void ContactAdded(const hkpContactPointAddedEvent& event);
    bool WasHit() const { return mbHit; }
    bool IsHitPending() const { return mbPending; }
    const V_t& HitVector() const { return mvHit; }
    hkpRigidBody* Watched() const { return mpBody; }

  private:
    bool Listed(u32 key) const;
    class Listener;
    Listener* mpListener = nullptr;
    hkpRigidBody* mpBody = nullptr;
    PhysicalBaseComponent* mpPhysical = nullptr;
    bool mbHit = false, mbPending = false;
    V_t mvHit{}, mvPending{};
    CollisionListenerParams mParams{};
};

struct RayCastParams {
    u32 isactive;
    u32 startmessage;
    u32 stopmessage;
    f32 range;
    u32 flags; // DOWN, ZAXIS
    u32 collisionlayer;
};

class RayCastComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("raycast");
    enum : u32 { DOWN = 1, ZAXIS = 2 };
    RayCastComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override { mvOn = mParams.isactive ? 1 : 0; }
    void TurnOn() { mvOn = 1; }
    void TurnOff() { mvOn = 0; }
    bool IsOn() const { return mvOn; }
    // The new matrix for a hit at distance d (already shortened by 0.01) with the surface normal.
    static void Snap(const Mtx_t* from, bool zAxis, float d, const V_t& normal, Mtx_t* out);

  private:
    s32 mvOn = 0;
    u32 mvLayer = 0;
    RayCastParams mParams{};
};
