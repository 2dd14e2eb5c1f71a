// The mission's registry of lock-on targets: lock-on components enter themselves while active and
// leave again. A target already listed is not listed twice; a full list takes no more.
#pragma once
#include "host/os/types.h"
#include "player/camera_descs.h"

class LockonComponent;
class LockOnMgr {
  public:
    static constexpr int kMaxTargets = 20;

    static void Create();
    static void Destroy();
    static LockOnMgr* GetInstance() { return mpMgr; }

    // 0 without a manager, for a target already listed, or when the list is full (reported).
    static int AddLockonTarget(LockonComponent* c);
    // The last entry takes the place of the one removed; unknown targets change nothing. No current
    // target is kept (nothing here picks one, and no camera locks on), so there is none to clear.
    static void RemoveLockonTarget(LockonComponent* c);
    static int GetCount() { return mpMgr ? int(mpMgr->mnCount) : 0; }
    static LockonComponent* GetTarget(int i) {
        return mpMgr && i >= 0 && i < kMaxTargets ? mpMgr->mapTargets[i] : nullptr;
    }
    static const LockOnMgrDesc* GetDesc() { return mpMgr ? &mpMgr->mDesc : nullptr; }

  private:
    static LockOnMgr* mpMgr;
    u32 mnCount = 0;
    LockonComponent* mapTargets[kMaxTargets] = {};
    LockOnMgrDesc mDesc{}; // a copy: the record's file may go while the mission runs
};
