// Trigger listeners: records of the listener pool and their boxes in the trigger broadphase.
#include <new>

#include "host/os/os.h"
#include "physics/trigger_mgr.h"

namespace {
// Hands out listener records from a fixed pool and gives each a box in the trigger broadphase.
// Create only fills a record; Add takes the handle and enters the box, after which the manager's
// pair walk calls CallEnter and CallExit once for each matching mask slot. Add, Remove,
// CommitCollisionFilter and Destroy can run callbacks that destroy the record, so each settles its
// state first or checks the handle afterwards.
void SetBox(hkAabb* box, const V_t& p, float r) {
    box->m_min.set(p.x - r, p.y - r, p.z - r, 0.0f);
    box->m_max.set(p.x + r, p.y + r, p.z + r, 0.0f);
}
} // namespace

TriggerListener* TriggerListener::Create(const V_t* position, float radius, TriggerCallback enter,
                                         TriggerCallback exit, void* userData, TriggerComponent** outList,
                                         int* outCount, int outCapacity) {
    if (!TriggerMgr::spTriggerMgr) {
        OSReport("TriggerListener - Error, no trigger manager: no listener\n");
        return nullptr;
    }
    void* block = TriggerMgr::sMemPoolListeners.AllocDataPage();
    if (!block) {
        OSReport("TriggerListener - Error, all %d listener records are in use: no listener\n",
                 TriggerMgr::kMaxListeners);
        return nullptr;
    }
    auto* l = new (block) TriggerListener;
    l->mPos = *position;
    // A radius of 0.02 becomes 0.1. A NaN passes this test and is left to the box check in Add.
    l->mfRadius = radius < 0.1f ? 0.1f : radius;
    l->mpHandle = nullptr;
    l->mpEnterCB = enter;
    l->mpExitCB = exit;
    l->mpUserData = userData;
    l->mpOutList = outList;
    l->mpOutCount = outCount;
    l->mvOutCapacity = outCapacity;
    l->maMasks[0] = l->maMasks[1] = {0, 0};
    l->maMasks[2].pending = 0; // its committed word is set by the first commit
    l->mvSlotCount = 1;
    l->mvDestroying = 0;
    return l;
}

void TriggerListener::Add() {
    if (mpHandle) return;
    TriggerMgrHkBroadPhaseHandle* h =
        TriggerMgrHkBroadPhaseHandle::Create(TriggerMgrHkBroadPhaseHandle::kListener, this);
    if (!h) return;
    SetBox(h->GetAABB(), mPos, mfRadius);
    if (!h->GetAABB()->isValid()) {
        OSReport("TriggerListener - Error, a listener has no finite box (at %g %g %g, radius %g): it is not "
                 "added\n",
                 double(mPos.x), double(mPos.y), double(mPos.z), double(mfRadius));
        h->Destroy(); // never in the broadphase: no callbacks
        return;
    }
    // Stored before entering, so that an enter callback can already call Remove.
    mpHandle = h;
    h->AddToBroadPhase(); // the last use of this record: a callback may destroy it
}

void TriggerListener::Remove() {
    TriggerMgrHkBroadPhaseHandle* h = mpHandle;
    if (!h) return;
    // Cleared first, so a Remove from an exit callback returns at once.
    mpHandle = nullptr;
    h->Destroy();
}

void TriggerListener::Destroy() {
    if (mvDestroying) return; // from a callback of its own Destroy
    mvDestroying = 1;
    Remove();
    // If Destroy is called from an exit callback of Remove, mpHandle is already null but the
    // handle still points here; clearing its owner stops the walk before it uses the freed record.
    TriggerMgrHkBroadPhaseHandle::ForgetOwner(this);
    if (TriggerMgr::spTriggerMgr) TriggerMgr::sMemPoolListeners.DeletePage(this);
}

void TriggerListener::UpdateAABB() {
    if (mpHandle) SetBox(mpHandle->GetAABB(), mPos, mfRadius);
}

void TriggerListener::CommitCollisionFilter() {
    TriggerMgrHkBroadPhaseHandle* h = mpHandle;
    // Exits are matched against the old committed masks, so they come before the copy. On false
    // the record may be back in the pool and must not be touched.
    if (h && h->IsInBroadPhase() && !h->ReportCurrentPairs(false)) return; // left during its exits
    for (MaskSlot& s : maMasks)
        s.committed = s.pending;
    if (h && h->IsInBroadPhase()) h->ReportCurrentPairs(true);
}

void TriggerListener::CallEnter(TriggerComponent* trigger) {
    if (mpOutList && mpOutCount) {
        // A full list or a negative count only skips the listing; the callback below still runs.
        if (*mpOutCount >= 0 && *mpOutCount < mvOutCapacity)
            mpOutList[(*mpOutCount)++] = trigger;
        else
            OSReport("TriggerListener - Error, the out list holds %d triggers already: one more not listed\n",
                     *mpOutCount);
    }
    if (mpEnterCB) mpEnterCB(trigger, mpUserData);
}

void TriggerListener::CallExit(TriggerComponent* trigger) {
    if (mpOutList && mpOutCount)
        for (int i = 0; i < *mpOutCount && i < mvOutCapacity; ++i)
            if (mpOutList[i] == trigger) {
                // The last entry fills the gap, so order isn't kept: removing A from A, B, C
                // leaves C, B. One entry goes per call, since a trigger matching two slots was
                // listed twice.
                mpOutList[i] = mpOutList[--*mpOutCount];
                break;
            }
    if (mpExitCB) mpExitCB(trigger, mpUserData);
}
