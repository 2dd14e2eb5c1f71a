// Components that turn the presence of persons into messages for level wiring: "vision" sees the
// players within a range and a cone in front of its object with a clear line of sight;
// "personeventbox" sends a message when persons come into a box (or the object's collision mesh) and
// another when they have all gone; "fpilistener" is a target the player's first-person rays hit.
#pragma once
#include "objects/level_component.h"

class hkpAabbPhantom;
class hkpRigidBody;
class hkpCollidable;
class IcsStr;

struct VisionParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    f32 fovCosine; // cosine of half the view angle
    f32 viewRange;
    u32 enterMessage; // a player became visible
    u32 lostMessage;  // no player is visible any more
};
static_assert(sizeof(VisionParams) == 28);

class VisionComponent : public BlockComponent<VisionParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("vision");
    static constexpr u32 kRayFilterInfo = 45;

    VisionComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override { return SaveWord(cursor, mbOn); }
    void PersistenceReset() override { mbOn = mParams.startOn ? 1 : 0; }
    void TurnOn() { mbOn = 1; }
    void TurnOff() { mbOn = mbSeen = 0; }
    bool IsOn() const { return mbOn != 0; }
    bool Sees() const { return mbSeen != 0; }

  private:
    bool Visible(const V_t& eye, const V_t& axis, const V_t& point) const;

    u16 mbOn = 0;
    u16 mbSeen = 0;
};

struct PersonEventBoxParams {
    u32 startOn;
    u32 useCollisionMesh; // the object's collision mesh instead of its box
    u32 onMessage;
    u32 offMessage;
    u32 once;      // each message at most once
    u32 namedOnly; // only the person named by actorname counts
    u32 actorname; // object name of that person's body
    u32 hitMessage;   // the box became occupied
    u32 leaveMessage; // it became empty
};
static_assert(sizeof(PersonEventBoxParams) == 36);

class PersonEventBoxComponent : public BlockComponent<PersonEventBoxParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("personeventbox");
    static constexpr u32 kProperty = 0x0D10FC55u;
    static constexpr u32 kFilterAll = 30, kFilterNamed = 31;
    enum : u32 { ENTER_SENT = 0x1, LEAVE_SENT = 0x2, ON = 0x4, ENTERED = 0x8, LEFT = 0x10 };

    PersonEventBoxComponent(int name, ComponentContainer* container, const void* params);
    // Takes the body and the phantom out of the world.
    ~PersonEventBoxComponent() override;
    int GetType() override { return int(kTypeId); }
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 8; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void CreatePhantom();
    void DestroyPhantom();
    bool CalcMinMax(V_t* min, V_t* max) const;
    void Hit();
    void Left();
    // The counting of an overlap event: entering (true) or leaving, of the collidable.
    void Count(const hkpCollidable* other, bool enter);
    u32 GetEventFlags() const { return mnEventFlags; }
    int GetOccupants() const { return mnOccupants; }
    hkpAabbPhantom* GetPhantom() const { return mpPhantom; }
    hkpRigidBody* GetBody() const { return mpBody; }

  private:
    hkpRigidBody* mpBody = nullptr;
    hkpAabbPhantom* mpPhantom = nullptr;
    s32 mnOccupants = 0;
    u32 mnEventFlags = 0;
};

struct FPIListenerParams {
    u32 once;
    u32 fpiValue; // not read here
    u32 listening; // the player's rays trigger it only while set
    f32 delay;     // seconds before a repeated hit triggers again
    u32 message;   // to the own container when triggered
};
static_assert(sizeof(FPIListenerParams) == 20);

class FPIListenerComponent : public BlockComponent<FPIListenerParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("fpilistener");
    FPIListenerComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Update(float dt) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override { return SaveWord(cursor, mbTriggered); }
    void PersistenceReset() override { mbTriggered = 0; }
    // Nothing in the player calls it yet: the player's update has no first-person view whose rays
    // would pick the listener (and no content places one), so it stays reachable from tests only.
    void Hit();
    bool IsListening() const { return mParams.listening != 0; }

  private:
    u32 mbTriggered = 0;
    f32 mfSinceTrigger = 0;
};

// Keeps the factory in programs that reach the type only through archetypes.
void PersonEventsForceLink();
