// Logic that sequences level messages without script: "statecontrol" steps through a list of messages
// each time it is poked, "timer" sends one message a time after it is started, "timedstatecontrol"
// loops through a list of timed messages, "randomcreation" sends a message to randomly chosen children
// once. All send to their own container.
#pragma once
#include "core/ptr32.h"
#include "objects/level_component.h"

struct StateCtrlParams {
    u32 stepMessage;
    Ptr32<ComponentListHeader> states; // message keys
};
static_assert(sizeof(StateCtrlParams) == 8);

struct TimerParams {
    u32 startOn;
    u32 turnOnMessage; // starts or restarts the timer
    f32 duration;      // seconds
    u32 outMessage;
};
static_assert(sizeof(TimerParams) == 16);

// One entry of a timed sequence.
struct TimedStateEntry {
    f32 time; // seconds
    u32 message;
};

struct TimedStateControlParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 randomStart;
    u32 toChildren;
    Ptr32<ComponentListHeader> sequence; // count entries of {time, message}
};
static_assert(sizeof(TimedStateControlParams) == 24);

struct RandomCreationParams {
    s32 createCount;
    u32 createMessage;
};
static_assert(sizeof(RandomCreationParams) == 8);

// A component that runs while switched on; off, it lets its container go.
template <class P> class SwitchedComponent : public BlockComponent<P> {
  public:
    using BlockComponent<P>::BlockComponent;
    bool IsDead() override { return !mbOn; }
    void TurnOff() { mbOn = 0; }
    bool IsOn() const { return mbOn != 0; }

  protected:
    u32 mbOn = 0;
    f32 mfTimeLeft = 0;
};

class StateCtrlComponent : public BlockComponent<StateCtrlParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("statecontrol");
    StateCtrlComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override { return SaveWord(cursor, u32(mnState)); }
    void PersistenceReset() override { mnState = -1; }
    s32 GetState() const { return mnState; }

  private:
    s32 mnState = -1; // the last message sent; -1 before the first
};

class TimerComponent : public SwitchedComponent<TimerParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("timer");
    TimerComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Message(int msg) override;
    void Update(float dt) override;
    int PersistenceSize() override { return 8; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    void TurnOn();
    float TimeLeft() const { return mfTimeLeft; }
};

class TimedStateControlComponent : public SwitchedComponent<TimedStateControlParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("timedstatecontrol");
    TimedStateControlComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Message(int msg) override;
    void Update(float dt) override;
    int PersistenceSize() override { return 12; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    void TurnOn();
    s32 GetState() const { return mnState; }

  private:
    u32 Count() const;
    const TimedStateEntry* Entry(u32 i) const;

    s32 mnState = 0;
};

class RandomCreationComponent : public BlockComponent<RandomCreationParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("randomcreation");
    RandomCreationComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Update(float dt) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override { return SaveWord(cursor, mbPending); }
    void PersistenceReset() override { mbPending = 1; }

  private:
    u32 mbPending = 1;
};
