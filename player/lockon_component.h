// A lock-on target ("lockon"): a point of a level object the player can lock on to. While registered
// the component is in the lock-on manager's list and keeps the world position of its point current
// when its object moves. "start" registers it, "stop" takes it out; it may start registered.
#pragma once
#include "objects/level_component.h"

struct LockonParams {
    V_t position; // in the container's frame
    u32 startOn;  // registered after Init and after a reset
    u32 start;
    u32 stop;
    u32 lockonMessage;  // SendLockon's message; 0 = none
    u32 lockoffMessage; // SendLockoff's
    f32 spare[3];       // not read (the block is 44 bytes)
};
static_assert(sizeof(LockonParams) == 44);

class LockonComponent : public BlockComponent<LockonParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("lockon");

    LockonComponent(int name, ComponentContainer* container, const void* params);
    // Leaves the manager's list.
    ~LockonComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    // The registration is saved, so a loaded level has its targets back (a word of 0 always would leave
    // them out until their start message came again).
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override { return SaveWord(cursor, mbOn); }
    void PersistenceReset() override;

    void TurnOn();
    void TurnOff();
    void SendLockon() { Send(mParams.lockonMessage, 0); }
    void SendLockoff() { Send(mParams.lockoffMessage, 0); }
    bool IsOn() const { return mbOn != 0; }
    const V_t* GetWorldPos() const { return &mvWorldPos; }

  private:
    void UpdateWorldPos();

    u32 mbOn = 0;
    V_t mvWorldPos{};
};

// Keeps the factory in programs that reach the type only through archetypes.
void LockonComponentForceLink();
