// Message relays: level wiring that turns one message into others and passes them along the container
// tree or to named containers. "messager" (one in, one out, to the top ancestor or the children, and
// always to its listeners), "messager2" (a table of in/out pairs), "messagerlight" (one in, one out, to
// the top ancestor and the children) and "messageinterpreter" (a switchable translation inside the own
// container).
#pragma once
#include "core/ptr32.h"
#include "objects/level_component.h"

struct MessagerParams {
    u32 inMessage;
    u32 outMessage;
    u32 toChildren; // also the recursion argument of every send
    u32 toParent;   // to the top ancestor
    Ptr32<ComponentListHeader> listeners;
};
static_assert(sizeof(MessagerParams) == 20);

struct Messager2Params {
    Ptr32<ComponentListHeader> inMessages;
    Ptr32<ComponentListHeader> outMessages;
    u32 passThrough;
    u32 toChildren;
    u32 toParent;
    u32 toTopParent;
    Ptr32<ComponentListHeader> listeners;
};
static_assert(sizeof(Messager2Params) == 28);

struct MessagerLightParams {
    u32 inMessage;
    u32 outMessage;
    u32 passThrough;
    u32 toChildren;
    u32 toParent;
};
static_assert(sizeof(MessagerLightParams) == 20);

struct MessageInterpreterParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 inMessage;
    u32 outMessage;
};
static_assert(sizeof(MessageInterpreterParams) == 20);

class MessagerComponent : public BlockComponent<MessagerParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("messager");
    MessagerComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Message(int msg) override;
};

class Messager2Component : public BlockComponent<Messager2Params> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("messager2");
    Messager2Component(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Message(int msg) override;

    ComponentContainer* GetMyTopLevelParent() { return LevelSend::TopAncestor(mpContainer); }
    void DispatchMessageToChildren(int msg);
    void DispatchMessageToListeners(int msg);
    // Output `index` to the parent target (when a parent flag is set), else to the children, then to
    // the listeners.
    void DispatchMessage(int index, ComponentContainer* parentTarget);
    void DispatchAllMessages(ComponentContainer* parentTarget);

  private:
    ComponentContainer* ParentTarget();
};

class MessagerLightComponent : public BlockComponent<MessagerLightParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("messagerlight");
    MessagerLightComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Message(int msg) override;
};

class MessageInterpreterComponent : public BlockComponent<MessageInterpreterParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("messageinterpreter");
    MessageInterpreterComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Init() override { mbOn = 0; }
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override { return SaveWord(cursor, mbOn); }
    void PersistenceReset() override { mbOn = mParams.startOn ? 1 : 0; }
    void TurnOn() { mbOn = 1; }
    void TurnOff() { mbOn = 0; }
    bool IsOn() const { return mbOn != 0; }

  private:
    u32 mbOn = 0;
};
