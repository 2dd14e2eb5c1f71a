/*
 * Sends messages chosen by a step, by elapsed time or by chance. One control advances through a
 * list each time its step message arrives, a timer fires once, a timed sequence loops through
 * entries with their own delays, and a random picker tells some of its container's children.
 * Timers and sequences count down in Update and are started by message or by a persistence reset.
 * A send may delete the sending component, so state is updated before it and no member is touched
 * afterwards.
 */
#include "objects/logic_components.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/eng_math.h"
#include "host/os/os.h"

namespace {
const ComponentStructDescEntry kStateRows[2] = {
    LEVEL_ROW(StateCtrlParams, stepMessage, CFT_WORD),
    LEVEL_ROW(StateCtrlParams, states, CFT_LIST),
};
const ComponentStructDescEntry kTimerRows[4] = {
    LEVEL_ROW(TimerParams, startOn, CFT_WORD),
    LEVEL_ROW(TimerParams, turnOnMessage, CFT_WORD),
    LEVEL_ROW(TimerParams, duration, CFT_FLOAT),
    LEVEL_ROW(TimerParams, outMessage, CFT_WORD),
};
const ComponentStructDescEntry kTimedRows[6] = {
    LEVEL_ROW(TimedStateControlParams, startOn, CFT_WORD),
    LEVEL_ROW(TimedStateControlParams, turnOnMessage, CFT_WORD),
    LEVEL_ROW(TimedStateControlParams, turnOffMessage, CFT_WORD),
    LEVEL_ROW(TimedStateControlParams, randomStart, CFT_WORD),
    LEVEL_ROW(TimedStateControlParams, toChildren, CFT_WORD),
    {Cinder::Crc32("sequence"), CFT_MULTILIST, offsetof(TimedStateControlParams, sequence), 0, nullptr,
     sizeof(TimedStateEntry)},
};
// The row counts passed to the factories and constructors are written out by hand, so a row added
// to one of these tables must be counted there too.
const ComponentStructDescEntry kRandomRows[2] = {
    LEVEL_ROW(RandomCreationParams, createCount, CFT_WORD),
    LEVEL_ROW(RandomCreationParams, createMessage, CFT_WORD),
};

LevelFactory<StateCtrlComponent> gStateCtrlCompFact(StateCtrlComponent::kTypeId, sizeof(StateCtrlParams),
                                                    kStateRows, 2);
LevelFactory<TimerComponent> gTimerCompFact(TimerComponent::kTypeId, sizeof(TimerParams), kTimerRows, 4);
LevelFactory<TimedStateControlComponent> gTimedStateControlCompFact(TimedStateControlComponent::kTypeId,
                                                                    sizeof(TimedStateControlParams), kTimedRows,
                                                                    6);
LevelFactory<RandomCreationComponent> gRandomCreationCompFact(RandomCreationComponent::kTypeId,
                                                              sizeof(RandomCreationParams), kRandomRows, 2);

// A time from data: a number that is not finite or below 0 counts as 0 (reported once per component).
float CheckedTime(float t, bool& reported, const char* what, int name) {
    if (std::isfinite(t) && t >= 0) return t;
    if (!reported)
        OSReport("%s %08x: the time %g is refused; 0 is used\n", what, unsigned(name), double(t));
    reported = true;
    return 0;
}
} // namespace

// ---- state control --------------------------------------------------------------------------------

StateCtrlComponent::StateCtrlComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kStateRows, 2) {}

void StateCtrlComponent::Message(int msg) {
    if (!msg || u32(msg) != mParams.stepMessage) return;
    const ComponentListHeader* states = mParams.states;
    if (!states || states->count == 0) return;
    LevelSend::RelayDepth depth; // a state that is the step message pokes this control again
    if (depth.Refused()) return;
    // From -1, the state before any step, the first step goes to entry 0; with three states the
    // order is then 1, 2, 0. The index is stored before the send, so a nested step message
    // continues from the new state.
    mnState = mnState < 0 ? 0 : s32((u32(mnState) + 1) % states->count);
    Send(states->keys[mnState], 0);
}

void* StateCtrlComponent::PersistenceLoad(void* cursor) {
    mnState = s32(LoadWord(cursor));
    // A saved index past the list starts the list again.
    const ComponentListHeader* states = mParams.states;
    // -1 is a valid saved value, meaning that no step has happened yet.
    if (mnState < -1 || (states && mnState >= s32(states->count))) mnState = -1;
    return cursor;
}

// ---- timer ----------------------------------------------------------------------------------------

TimerComponent::TimerComponent(int name, ComponentContainer* container, const void* params)
    : SwitchedComponent(name, container, params, kTimerRows, 4) {}

// Restarts the full duration even if the timer is already running.
void TimerComponent::TurnOn() {
    mbOn = 1;
    mfTimeLeft = mParams.duration;
}

void TimerComponent::Message(int msg) {
    if (msg && u32(msg) == mParams.turnOnMessage) TurnOn();
}

void TimerComponent::Update(float dt) {
    WorldMtx();
    if (!mbOn) return;
    mfTimeLeft -= dt;
    if (mfTimeLeft > 0) return;
    // Cleared before the send, so a turn-on message sent in answer starts a new run that is not
    // wiped out here.
    mbOn = 0;
    Send(mParams.outMessage, 0); // the last use of this component: the message may delete it
}

// The load must read in this same order: the switch, then the time.
void* TimerComponent::PersistenceSave(void* cursor) {
    cursor = SaveWord(cursor, mbOn);
    return SaveFloat(cursor, mfTimeLeft);
}

void* TimerComponent::PersistenceLoad(void* cursor) {
    mbOn = LoadWord(cursor) ? 1 : 0;
    mfTimeLeft = LoadFloat(cursor, 0.0f, "TimerComponent");
    return cursor;
}

void TimerComponent::PersistenceReset() {
    mfTimeLeft = 0;
    if (mParams.startOn)
        TurnOn();
    else
        mbOn = 0;
}

// ---- timed state control --------------------------------------------------------------------------

TimedStateControlComponent::TimedStateControlComponent(int name, ComponentContainer* container,
                                                       const void* params)
    : SwitchedComponent(name, container, params, kTimedRows, 6) {}

u32 TimedStateControlComponent::Count() const {
    const ComponentListHeader* seq = mParams.sequence;
    return seq ? seq->count : 0;
}

// The list's count is in entries, not words: the key area is viewed as an array of
// TimedStateEntry, and i steps by whole entries. Past the end the result is null, so callers that
// read through it keep the index below Count().
const TimedStateEntry* TimedStateControlComponent::Entry(u32 i) const {
    const ComponentListHeader* seq = mParams.sequence;
    if (!seq || i >= seq->count) return nullptr;
    return reinterpret_cast<const TimedStateEntry*>(seq->keys) + i;
}

void TimedStateControlComponent::TurnOn() {
    const u32 n = Count();
    mbOn = 1;
    // An empty sequence still counts as on, but Update leaves before it reaches an entry.
    if (n == 0) {
        mnState = 0;
        mfTimeLeft = 0;
        return;
    }
    // An entry's time is the wait before its own message. With A at 2 seconds and B at 3, started
    // at A, A is sent at 2, B at 5 and A again at 7.
    mnState = mParams.randomStart ? s32(u32(eng::rand()) % n) : 0;
    bool reported = false;
    mfTimeLeft = CheckedTime(Entry(u32(mnState))->time, reported, "TimedStateControlComponent", mvName);
}

void TimedStateControlComponent::Message(int msg) {
    if (!msg) return;
    // Both tests run, so if the two messages are equal the sequence ends up off.
    if (u32(msg) == mParams.turnOnMessage) TurnOn();
    if (u32(msg) == mParams.turnOffMessage) mbOn = 0;
}

void TimedStateControlComponent::Update(float dt) {
    WorldMtx();
    const u32 n = Count();
    if (!mbOn || n == 0) return;
    // At most one entry is sent per update, and time run over is dropped: with 0.1 left and dt
    // 0.5, a following entry of 2 seconds still waits the full 2.
    mfTimeLeft -= dt;
    if (mfTimeLeft > 0) return;
    if (mnState < 0 || u32(mnState) >= n) mnState = 0;
    // Read before mnState moves on, since the message belongs to the entry whose wait has just
    // ended.
    const u32 msg = Entry(u32(mnState))->message;
    const int rec = int(mParams.toChildren);
    mnState = s32((u32(mnState) + 1) % n);
    bool reported = false;
    mfTimeLeft = CheckedTime(Entry(u32(mnState))->time, reported, "TimedStateControlComponent", mvName);
    Send(msg, rec); // last: the message may delete this component
}

void* TimedStateControlComponent::PersistenceSave(void* cursor) {
    cursor = SaveWord(cursor, mbOn);
    cursor = SaveFloat(cursor, mfTimeLeft);
    return SaveWord(cursor, u32(mnState));
}

void* TimedStateControlComponent::PersistenceLoad(void* cursor) {
    mbOn = LoadWord(cursor) ? 1 : 0;
    mfTimeLeft = LoadFloat(cursor, 0.0f, "TimedStateControlComponent");
    mnState = s32(LoadWord(cursor));
    // The saved index may come from a longer sequence; it goes back to 0 so that it fits the
    // present list.
    if (mnState < 0 || u32(mnState) >= Count()) mnState = 0;
    return cursor;
}

// With startOn the zero is replaced at once by the first entry's time. Without it the sequence is
// off and mnState keeps its value until TurnOn picks a new one.
void TimedStateControlComponent::PersistenceReset() {
    mfTimeLeft = 0;
    if (mParams.startOn)
        TurnOn();
    else
        mbOn = 0;
}

// ---- random creation ------------------------------------------------------------------------------

RandomCreationComponent::RandomCreationComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kRandomRows, 2) {}

void RandomCreationComponent::Update(float dt) {
    Component::Update(dt);
    if (!mbPending || !mpContainer) return;
    // Cleared before the sends, so the pick is made once and not again on the next update.
    mbPending = 0;
    // The container and parameters are copied to locals because a message may delete this
    // component while the loop runs; from here on no member is read. The hold keeps the container
    // itself usable until the end.
    ComponentContainer* own = mpContainer;
    const int count = mParams.createCount;
    const int msg = int(mParams.createMessage);
    ComponentContainer::Hold hold(own);
    // Each picked child is held while it hears the message; the rest are found again by name after
    // each send, since a message may delete or move any of them.
    std::vector<ComponentContainer*> children;
    for (ComponentContainer* c = own->GetFirstChild(); c; c = c->GetNextSibling())
        children.push_back(c);
    // Picks without repeats, as each chosen child leaves the list. With five children and a count
    // of 2, two different ones hear the message; a count above five reaches all that remain, and 0
    // or less reaches none. It stops early if the container is being deleted.
    for (int picked = 0; picked < count && !children.empty() && !LevelSend::Gone(own); ++picked) {
        const size_t i = size_t(u32(eng::rand()) % u32(children.size()));
        ComponentContainer* child = children[i];
        children.erase(children.begin() + std::ptrdiff_t(i));
        LevelSend::To(child, msg, 1);
        // Keep only the children that are still this container's.
        std::vector<ComponentContainer*> still;
        // The remembered pointers are only compared, not followed, because a message may have
        // freed what they point to. Children that were added by a message are not in the old list
        // and so cannot be picked.
        for (ComponentContainer* c = own->GetFirstChild(); c; c = c->GetNextSibling())
            for (ComponentContainer* k : children)
                if (k == c) still.push_back(c);
        children.swap(still);
    }
}

void* RandomCreationComponent::PersistenceLoad(void* cursor) {
    mbPending = LoadWord(cursor) ? 1 : 0;
    return cursor;
}

// Empty: LevelObjectFactoriesForceLink calls it so that the linker keeps this file's static
// factories.
void LogicComponentsForceLink() {}
