// The trigger component ("trigger"): a spherical trigger volume of its container in the trigger
// manager's broadphase. Placed by missions, it reacts to the listener groups of its "objectlist": with
// an enter or exit message it takes the trip type "playercallback", so the player's listener tells it
// of an overlap and it sends the message to its own container. Other code steers triggers of its own
// by adding trip bits and turning them on and off.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

class TriggerMgrHkBroadPhaseHandle;

struct TriggerComponentParams {
    u32 isactive;     // on after a persistence reset
    u32 startmessage; // turns it on
    u32 stopmessage;  // turns it off
    u32 objectlist;   // trigger mask of the listed type keys (only its group bits are used)
    f32 range;        // radius
    u32 entermessage; // to the own container when a player listener enters
    u32 exitmessage;  // ... and leaves
    V_t triggerpos;   // centre in the container's space
};
static_assert(sizeof(TriggerComponentParams) == 40, "the trigger component's block is 40 bytes");

extern const ComponentStructDescEntry aTriggerComponentStructDesc[8];

// The converter of "objectlist": the mask of the list's type keys.
u32 ParseTriggerList(const ComponentListHeader* list);

class TriggerComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("trigger");

    TriggerComponent(int name, ComponentContainer* container, const void* params);
    // Leaves the broadphase: listeners get their exits, but no exit message is sent.
    ~TriggerComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    bool IsDead() override { return !mvOn; }
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    // Enter and leave the broadphase; enter and exit callbacks run at once. Nothing when already so.
    void TurnOn();
    void TurnOff();
    // Position and box from the container's world matrix.
    void UpdateAABB();
    void GetPos(V_t* out) const { *out = mPos; }
    const V_t* GetPos() const { return &mPos; }
    float GetRadius() const { return mfRadius; }
    void SetRadius(float r);
    void* GetUserdata() const { return mpUserData; }
    void SetUserdata(void* p) { mpUserData = p; }
    void AddCollisionFilter(int bits) { mvPendingMask |= u32(bits); }
    // The pending mask becomes the committed one: listeners get exits under the old mask, then enters
    // under the new one.
    void CommitCollisionFilter();
    u32 CommittedMask() const { return mvCommittedMask; }
    u32 PendingMask() const { return mvPendingMask; }
    bool IsOn() const { return mvOn != 0; }
    TriggerMgrHkBroadPhaseHandle* GetHandle() const { return mpHandle; }
    const TriggerComponentParams* Params() const { return &mParams; }

    void SendEnterMessage();
    // Not while the component is torn down.
    void SendExitMessage();

    // The trigger manager is going: the handle is dropped without callbacks.
    void ForgetHandle() {
        mpHandle = nullptr;
        mvOn = 0;
    }

    u32 mvUserWord = 0; // for the owning code; the manager never reads it

  private:
    void PlaceFromContainer();

    V_t mPos{};
    s16 mvOn = 0;
    s16 mvExitSuppressed = 0;
    u32 mvPendingMask = 0;
    u32 mvCommittedMask = 0;
    void* mpUserData = nullptr;
    float mfRadius = 0.0f;
    TriggerMgrHkBroadPhaseHandle* mpHandle = nullptr;
    TriggerComponentParams mParams{};
};

// Keeps the trigger component's factory linked into programs that reach it only through the factory
// registry.
void TriggerComponentFactoryForceLink();
