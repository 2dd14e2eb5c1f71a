/*
 * Turns each received message into outgoing ones by a component's parameter block and sends them
 * through LevelSend to an ancestor, the children, named listeners or, for the interpreter, the own
 * container. The three relays filter the message, ask a RelayDepth for permission, hold their
 * container and then send in a fixed order. The interpreter also keeps an on/off state that
 * decides whether it translates. Parameter layouts are registered with the factories through
 * static objects.
 */
#include "objects/message_relays.h"

#include <cstddef>

namespace {
// The row count of each table is repeated in its factory object and in the component's
// constructor, so a new field means changing all three.
const ComponentStructDescEntry kMessagerRows[5] = {
    LEVEL_ROW(MessagerParams, inMessage, CFT_WORD),  LEVEL_ROW(MessagerParams, outMessage, CFT_WORD),
    LEVEL_ROW(MessagerParams, toChildren, CFT_WORD), LEVEL_ROW(MessagerParams, toParent, CFT_WORD),
    LEVEL_ROW(MessagerParams, listeners, CFT_LIST),
};
const ComponentStructDescEntry kMessager2Rows[7] = {
    LEVEL_ROW(Messager2Params, inMessages, CFT_LIST), LEVEL_ROW(Messager2Params, outMessages, CFT_LIST),
    LEVEL_ROW(Messager2Params, passThrough, CFT_WORD), LEVEL_ROW(Messager2Params, toChildren, CFT_WORD),
    LEVEL_ROW(Messager2Params, toParent, CFT_WORD),    LEVEL_ROW(Messager2Params, toTopParent, CFT_WORD),
    LEVEL_ROW(Messager2Params, listeners, CFT_LIST),
};
const ComponentStructDescEntry kMessagerLightRows[5] = {
    LEVEL_ROW(MessagerLightParams, inMessage, CFT_WORD),   LEVEL_ROW(MessagerLightParams, outMessage, CFT_WORD),
    LEVEL_ROW(MessagerLightParams, passThrough, CFT_WORD), LEVEL_ROW(MessagerLightParams, toChildren, CFT_WORD),
    LEVEL_ROW(MessagerLightParams, toParent, CFT_WORD),
};
const ComponentStructDescEntry kInterpreterRows[5] = {
    LEVEL_ROW(MessageInterpreterParams, startOn, CFT_WORD),
    LEVEL_ROW(MessageInterpreterParams, turnOnMessage, CFT_WORD),
    LEVEL_ROW(MessageInterpreterParams, turnOffMessage, CFT_WORD),
    LEVEL_ROW(MessageInterpreterParams, inMessage, CFT_WORD),
    LEVEL_ROW(MessageInterpreterParams, outMessage, CFT_WORD),
};

LevelFactory<MessagerComponent> gMessagerCompFact(MessagerComponent::kTypeId, sizeof(MessagerParams),
                                                  kMessagerRows, 5);
LevelFactory<Messager2Component> gMessager2CompFact(Messager2Component::kTypeId, sizeof(Messager2Params),
                                                    kMessager2Rows, 7);
LevelFactory<MessagerLightComponent> gMessagerLightCompFact(MessagerLightComponent::kTypeId,
                                                            sizeof(MessagerLightParams), kMessagerLightRows, 5);
LevelFactory<MessageInterpreterComponent> gMessageInterpreterCompFact(MessageInterpreterComponent::kTypeId,
                                                                      sizeof(MessageInterpreterParams),
                                                                      kInterpreterRows, 5);

// A missing list or an index past its end gives 0, which the caller takes as "no message", so the
// output table may be shorter than the input table.
u32 ListEntry(const ComponentListHeader* list, u32 i) {
    return list && i < list->count ? list->keys[i] : 0;
}
} // namespace

// A relay's sends may delete the relay itself (with its container's components): each works from a
// copy of its block and its container, held, and stops once that container is being deleted.

MessagerComponent::MessagerComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kMessagerRows, 5) {}

// A message of 0 is dropped first, so an unset inMessage of 0 can't match. The parent flag wins
// over the children flag; the listeners are sent to in both cases.
void MessagerComponent::Message(int msg) {
    if (!msg || u32(msg) != mParams.inMessage) return;
    // Stays alive until the function returns, so it spans all the sends below. If it refuses, the
    // message is dropped before anything is sent.
    LevelSend::RelayDepth depth;
    if (depth.Refused()) return;
    const MessagerParams p = mParams;
    ComponentContainer* own = mpContainer;
    if (!own) return;
    ComponentContainer::Hold hold(own);
    const int out = int(p.outMessage), rec = int(p.toChildren);
    if (p.toParent)
        LevelSend::To(LevelSend::TopAncestor(own), out, rec);
    else if (p.toChildren)
        LevelSend::Children(own, out, rec);
    LevelSend::Listeners(p.listeners, out, rec);
}

Messager2Component::Messager2Component(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kMessager2Rows, 7) {}

// The direct parent wins when both parent flags are set. Here toParent means one level up, while
// the plain messager's toParent goes to the top ancestor.
ComponentContainer* Messager2Component::ParentTarget() {
    if (!mpContainer) return nullptr;
    if (mParams.toParent) return mpContainer->GetParent();
    if (mParams.toTopParent) return LevelSend::TopAncestor(mpContainer);
    return nullptr;
}

// Doesn't test toChildren as a switch; the value is only handed on as the recursion argument.
void Messager2Component::DispatchMessageToChildren(int msg) {
    LevelSend::Children(mpContainer, msg, int(mParams.toChildren));
}

void Messager2Component::DispatchMessageToListeners(int msg) {
    LevelSend::Listeners(mParams.listeners, msg, int(mParams.toChildren));
}

void Messager2Component::DispatchMessage(int index, ComponentContainer* parentTarget) {
    const Messager2Params p = mParams;
    ComponentContainer* own = mpContainer;
    // The cast to unsigned comes after the test for a negative index, so both ends of the table
    // are covered.
    if (!own || index < 0 || !p.outMessages || u32(index) >= p.outMessages->count) return;
    ComponentContainer::Hold hold(own);
    const int out = int(p.outMessages->keys[index]), rec = int(p.toChildren);
    if (parentTarget && (p.toParent || p.toTopParent))
        LevelSend::To(parentTarget, out, rec);
    else if (p.toChildren)
        LevelSend::Children(own, out, rec);
    if (LevelSend::Gone(own)) return;
    LevelSend::Listeners(p.listeners, out, rec);
}

// The loop asks Gone before each round because DispatchMessage reads the members again, and these
// may have been deleted by the round before. The hold taken outside the loop is what lets `own` be
// asked at all.
void Messager2Component::DispatchAllMessages(ComponentContainer* parentTarget) {
    const Messager2Params p = mParams;
    ComponentContainer* own = mpContainer;
    if (!own || !p.outMessages) return;
    ComponentContainer::Hold hold(own);
    for (u32 i = 0; i < p.outMessages->count && !LevelSend::Gone(own); ++i)
        DispatchMessage(int(i), parentTarget);
}

// Every matching table entry fires, not just the first: with inputs {A, B, A} and outputs {X, Y,
// Z}, message A sends X and then Z.
void Messager2Component::Message(int msg) {
    if (!msg) return;
    LevelSend::RelayDepth depth;
    if (depth.Refused()) return;
    const Messager2Params p = mParams;
    ComponentContainer* own = mpContainer;
    if (!own) return;
    ComponentContainer::Hold hold(own);
    // Worked out once before the first send, since ParentTarget reads members that a send may
    // delete.
    ComponentContainer* parent = ParentTarget();
    const int rec = int(p.toChildren);
    const u32 inputs = p.inMessages ? p.inMessages->count : 0;
    for (u32 i = 0; i < inputs; ++i) {
        if (p.inMessages->keys[i] != u32(msg)) continue;
        const int out = int(ListEntry(p.outMessages, i));
        if (!out) continue;
        if (parent && (p.toParent || p.toTopParent))
            LevelSend::To(parent, out, rec);
        else if (p.toChildren)
            LevelSend::Children(own, out, rec);
        if (LevelSend::Gone(own)) return;
        LevelSend::Listeners(p.listeners, out, rec);
        if (LevelSend::Gone(own)) return;
    }
    // The received message is forwarded unchanged even if the table translated it above. Here the
    // parent target and the children can both get it, whereas a translated message goes to the
    // children only when there is no parent target.
    if (!p.passThrough) return;
    if (parent && (p.toParent || p.toTopParent)) LevelSend::To(parent, msg, rec);
    if (LevelSend::Gone(own)) return;
    if (p.toChildren) LevelSend::Children(own, msg, rec);
    if (LevelSend::Gone(own)) return;
    LevelSend::Listeners(p.listeners, msg, rec);
}

MessagerLightComponent::MessagerLightComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kMessagerLightRows, 5) {}

void MessagerLightComponent::Message(int msg) {
    if (!msg) return;
    const MessagerLightParams p = mParams;
    // With passThrough set, the filter and outMessage are both ignored and any non-zero message
    // goes on as it came.
    if (!p.passThrough && u32(msg) != p.inMessage) return;
    const int out = p.passThrough ? msg : int(p.outMessage);
    ComponentContainer* own = mpContainer;
    if (!own || !out) return;
    LevelSend::RelayDepth depth;
    if (depth.Refused()) return;
    ComponentContainer::Hold hold(own);
    // The two sends are independent, so with both flags set the top ancestor gets the message
    // first and then the children, unless the first send removed the container.
    if (p.toParent) LevelSend::To(LevelSend::TopAncestor(own), out, 0);
    if (LevelSend::Gone(own)) return;
    if (p.toChildren) LevelSend::Children(own, out, int(p.toChildren));
}

MessageInterpreterComponent::MessageInterpreterComponent(int name, ComponentContainer* container,
                                                         const void* params)
    : BlockComponent(name, container, params, kInterpreterRows, 5) {}

void MessageInterpreterComponent::Message(int msg) {
    if (!msg) return;
    // Switching comes before translating. A message that is both turnOnMessage and inMessage is
    // translated at once, and one that is both turnOffMessage and inMessage is not. If on and off
    // share a message, on wins.
    if (u32(msg) == mParams.turnOnMessage)
        mbOn = 1;
    else if (u32(msg) == mParams.turnOffMessage)
        mbOn = 0;
    if (mbOn && u32(msg) == mParams.inMessage) {
        LevelSend::RelayDepth depth;
        // Nothing touches the component after this send, so no copy of the block or hold is
        // needed.
        if (!depth.Refused()) Send(mParams.outMessage, 0);
    }
}

void* MessageInterpreterComponent::PersistenceLoad(void* cursor) {
    // Any non-zero saved word counts as on, which keeps mbOn at 0 or 1.
    mbOn = LoadWord(cursor) ? 1 : 0;
    return cursor;
}

// Empty on purpose: a call from elsewhere makes the linker keep this object file, and with it the
// static factories above.
void MessageRelaysForceLink() {}
