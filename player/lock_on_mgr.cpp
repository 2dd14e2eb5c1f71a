/*
 * Keeps the lock-on targets in one manager that Create makes and Destroy frees; the entries fill
 * slots 0 to mnCount - 1 without gaps, and adding or removing without a manager does nothing.
 */
#include "player/lock_on_mgr.h"

#include "host/os/os.h"
#include "player/camera_descs.h"

LockOnMgr* LockOnMgr::mpMgr = nullptr;

void LockOnMgr::Create() {
    if (mpMgr) return;
    mpMgr = new LockOnMgr;
    mpMgr->mDesc = *LockOnMgrDesc_Find("lockonmgr");
}

void LockOnMgr::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}

int LockOnMgr::AddLockonTarget(LockonComponent* c) {
    if (!mpMgr || !c) return 0;
    for (u32 i = 0; i < mpMgr->mnCount; ++i)
        if (mpMgr->mapTargets[i] == c) return 0;
    if (mpMgr->mnCount >= u32(kMaxTargets)) {
        OSReport("LockOnMgr::AddLockonTarget - Error, %d targets are registered already\n", kMaxTargets);
        return 0;
    }
    mpMgr->mapTargets[mpMgr->mnCount++] = c;
    return 1;
}

void LockOnMgr::RemoveLockonTarget(LockonComponent* c) {
    if (!mpMgr) return;
    for (u32 i = 0; i < mpMgr->mnCount; ++i)
        if (mpMgr->mapTargets[i] == c) {
            // With A, B and C listed, removing A lowers the count to 2 and moves C to slot 0, so
            // an index does not stay valid across a removal.
            --mpMgr->mnCount;
            mpMgr->mapTargets[i] = mpMgr->mapTargets[mpMgr->mnCount];
            mpMgr->mapTargets[mpMgr->mnCount] = nullptr;
            return;
        }
}
