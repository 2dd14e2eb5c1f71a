/*
 * Two level components that link messages in a level to scripts and missions. The caller runs a
 * script function when its message arrives, or on a reset or load if startOn is set, and can turn
 * the result into a message to its own container. The mission check waits for a pending flag, then
 * sends one of two messages depending on the current mission. The static factories tie each
 * component to its type id and parameter rows.
 */
#include "game/script_caller.h"

#include <cstddef>

#include "core/script/script_mgr.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "host/os/os.h"

namespace {
// The row count is repeated in the factory and in the constructor, so a new row needs all three
// changed.
const ComponentStructDescEntry kCallerRows[7] = {
    LEVEL_ROW(KestrelCallerParams, startOn, CFT_WORD),      LEVEL_ROW(KestrelCallerParams, message, CFT_WORD),
    LEVEL_ROW(KestrelCallerParams, function, CFT_WORD),     LEVEL_ROW(KestrelCallerParams, trueMessage, CFT_WORD),
    LEVEL_ROW(KestrelCallerParams, falseMessage, CFT_WORD), LEVEL_ROW(KestrelCallerParams, passTable, CFT_WORD),
    LEVEL_ROW(KestrelCallerParams, callNow, CFT_WORD),
};
const ComponentStructDescEntry kCheckRows[3] = {
    LEVEL_ROW(MissionCheckParams, mission, CFT_WORD),
    LEVEL_ROW(MissionCheckParams, sameMessage, CFT_WORD),
    LEVEL_ROW(MissionCheckParams, otherMessage, CFT_WORD),
};
LevelFactory<KestrelCallerComponent> gKestrelCallerCompFact(KestrelCallerComponent::kTypeId,
                                                            sizeof(KestrelCallerParams), kCallerRows, 7);
LevelFactory<MissionCheckComponent> gMissionCheckCompFact(MissionCheckComponent::kTypeId,
                                                          sizeof(MissionCheckParams), kCheckRows, 3);
} // namespace

KestrelCallerComponent::KestrelCallerComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kCallerRows, 7) {}

void KestrelCallerComponent::Message(int msg) {
    // Message 0 is refused first, so a caller whose message is left at 0 cannot be set off by it.
    if (msg && mParams.function && u32(msg) == mParams.message) Trigger();
}

void KestrelCallerComponent::Trigger() {
    if (!VM::IsCreated() || !mParams.function) return;
    // The parameters and the container pointer are copied because the function may delete this
    // component; after the call only the locals are used.
    const KestrelCallerParams p = mParams;
    ComponentContainer* own = mpContainer;
    if (own) {
        const Mtx_t* m = own->GetCompMtx();
        OSHost_Trace("level: %08x (at %.2f %.2f %.2f) calls %08x\n", unsigned(own->GetName()), m->m[3][0], m->m[3][1],
                     m->m[3][2], p.function);
    }
    const int at = VM::GetSafeStackIndex();
    int count = 0;
    // The container's table is the one argument; without a container the function gets none.
    if (p.passTable && own) {
        VM::SetTable(at, own->GetKestrelTable());
        count = 1;
    }
    if (!p.trueMessage && !p.falseMessage) {
        if (p.callNow) {
            // The hold spans the call so that Gone can still be asked about the container
            // afterwards.
            ComponentContainer::Hold hold(own);
            VM::Call(p.function, at, count, at);
            if (own && !LevelSend::Gone(own)) {
                const Mtx_t* m = own->GetCompMtx();
                OSHost_Trace("level: %08x after the call at %.2f %.2f %.2f\n", unsigned(own->GetName()), m->m[3][0],
                             m->m[3][1], m->m[3][2]);
            }
        } else
            DScriptMgr::DelayedCall(p.function, count, at);
        return;
    }
    // The result decides: the call is made at once. A function that is missing reads as nil.
    if (!own) return;
    ComponentContainer::Hold hold(own);
    VM::Call(p.function, at, count, at);
    // Read before the slot is set to nil, which would lose the result.
    const bool result = VM::GetAsBool(at);
    VM::SetNil(at);
    if (LevelSend::Gone(own)) return; // the function deleted the caller's container
    const u32 msg = result ? p.trueMessage : p.falseMessage;
    // Either message may be 0: with only trueMessage set, a false result sends nothing.
    if (!msg) return;
    LevelSend::RelayDepth depth; // a message that comes back to this caller is a cycle in the level's data
    if (!depth.Refused()) own->SendMsg(int(msg), 0);
}

void KestrelCallerComponent::PersistenceReset() {
    if (mParams.startOn) Trigger();
}

void* KestrelCallerComponent::PersistenceLoad(void* cursor) {
    if (mParams.startOn) Trigger();
    // The cursor goes back unmoved, as this component reads nothing from the saved data.
    return cursor;
}

MissionCheckComponent::MissionCheckComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kCheckRows, 3) {}

void MissionCheckComponent::Update(float dt) {
    Component::Update(dt);
    if (!mbPending) return;
    // Cleared before the send, so a message that leads back here cannot repeat the check. The flag
    // is also used up when there is no current mission.
    mbPending = 0;
    const Mission* mission = MissionMgr::GetCurrentMission();
    if (!mission) return;
    Send(mission->mNameKey == mParams.mission ? mParams.sameMessage : mParams.otherMessage, 1);
}

void* MissionCheckComponent::PersistenceLoad(void* cursor) {
    mbPending = LoadWord(cursor) ? 1 : 0;
    return cursor;
}

// Empty on purpose: a reference to it makes the linker keep this object file, whose factories are
// otherwise reached only through their static construction.
void ScriptCallerForceLink() {}
