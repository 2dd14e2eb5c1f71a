// Trigger manager: trigger volumes and the listeners that react to them, kept out of the physics world
// in a broadphase of their own. Triggers (TriggerComponent) and listeners (TriggerListener) are boxes
// with a mask over 32 trigger types. When a listener's box begins or stops overlapping a trigger's box
// and their masks share a group bit and a trip bit, the listener's enter or exit callback gets the
// trigger.
//
// Callbacks run inside Update, inside adding and removing a box and inside mask commits. A callback may
// destroy its own listener or trigger, any other one, or add new ones: pairs whose box left meanwhile
// are not reported again, and exits still owed to a box that leaves are reported as it leaves.
//
// Listener records belong to the manager and go with it; triggers still standing when it goes are
// left off, without callbacks.
#pragma once
#include "core/math_types.h"
#include "core/mem_pool.h"
#include "host/os/types.h"
#include "host/physkit/physkit.h"

class TriggerComponent;
struct TriggerListener;

class TriggerMgr {
  public:
    static constexpr int kMaxHandles = 400;
    static constexpr int kMaxListeners = 200;
    static constexpr int kNumTypes = 32;

    // Makes the manager if there is none and returns it.
    static TriggerMgr* Create(unsigned groupMask, unsigned tripMask, const char** typeNames,
                              const int* typeKeys);
    static void Destroy();
    static TriggerMgr* Instance() { return spTriggerMgr; }
    // Moves every box to its latest place and reports the pairs that began and stopped overlapping;
    // nothing when dt is not above 0.
    static void Update(float dt);
    static void Flush() {}

    // The mask of the type names in text (separated by '|', ',' or blanks, any case; unknown names skipped).
    static int ParseCollisionFilterStr(const char* text);
    // The mask of a list of type name keys.
    static int ParseCollisionFilterCrc32(const int* keys, int count);
    // The names of the set bits in bit order, joined by '|'; out needs room for them (512 bytes hold all).
    static void ParseCollisionFilterToStr(int mask, char* out);

    static TriggerMgr* spTriggerMgr;
    static hkpBroadPhase* spBroadPhase;
    static class TriggerMgrHkBroadPhaseHandle* sapBroadPhaseObjects[kMaxHandles];
    static s32 scBroadPhaseObjects;
    static hkAabb saAABBs[kMaxHandles];
    static MemPool sMemPoolListeners;

    hkpWorld* mpWorld = nullptr;
    const char** mpTypeNames = nullptr;
    const int* mpTypeKeys = nullptr;

  private:
    TriggerMgr(unsigned groupMask, unsigned tripMask, const char** typeNames, const int* typeKeys);
    ~TriggerMgr();
};

// A box of the trigger broadphase: type 1 is owned by a TriggerListener, type 2 by a TriggerComponent.
// Handles live in the manager until it is destroyed; the first scBroadPhaseObjects are in use, packed.
class TriggerMgrHkBroadPhaseHandle : public hkpBroadPhaseHandle {
  public:
    enum : s32 { kListener = 1, kTrigger = 2 };

    // The next free handle, taken for the owner and not yet in the broadphase; null (reported) when all
    // are in use.
    static TriggerMgrHkBroadPhaseHandle* Create(int type, void* owner);
    // Adds the box of saAABBs; enter callbacks for the pairs it makes run at once.
    void AddToBroadPhase();
    // Exit callbacks for the pairs it leaves run at once.
    void RemoveFromBroadPhase();
    // Leaves the broadphase (exit callbacks), then gives the position back: the last handle in use
    // moves into it with its box. A handle already given back is left as it is.
    void Destroy();
    hkAabb* GetAABB() { return &TriggerMgr::saAABBs[mvIndex]; }
    static unsigned GetGroupMask() { return sGroupMask; }
    bool IsInBroadPhase() const { return m_id != 0; }
    bool IsInUse() const;

    // The owner is going: handles still naming it (one whose exits are running) name none, so their
    // remaining pairs are skipped.
    static void ForgetOwner(const void* owner);
    // The callbacks of every pair the handle is in now (a re-commit); false when the handle left the
    // broadphase meanwhile (its owner may be gone).
    bool ReportCurrentPairs(bool enter);

    // The matching rule over a list of pairs, in order.
    static void DoEnterCallbacks(hkArray<hkpBroadPhaseHandlePair>& pairs);
    static void DoExitCallbacks(hkArray<hkpBroadPhaseHandlePair>& pairs);

    static unsigned sGroupMask, sTripMask;

    s32 mvType = 0;
    s32 mvIndex = 0;
    void* mpOwner = nullptr;
};

typedef void (*TriggerCallback)(TriggerComponent* trigger, void* userData);

// A listener: a box around a point with up to three mask slots. Records come from a pool of 200.
struct TriggerListener {
    struct MaskSlot {
        u32 pending;
        u32 committed;
    };

    // A record from the pool (radius at least 0.1, one mask slot, masks 0), not in the broadphase; null
    // (reported) when the pool is used up or there is no manager. outList (may be null) mirrors the
    // overlapped triggers, up to outCapacity entries, with their number in *outCount.
    static TriggerListener* Create(const V_t* position, float radius, TriggerCallback enter,
                                   TriggerCallback exit, void* userData, TriggerComponent** outList,
                                   int* outCount, int outCapacity);
    // Takes a handle and enters the broadphase; enter callbacks run at once. Nothing when it is in
    // already or no handle is free (reported).
    void Add();
    // Leaves the broadphase; exit callbacks run at once.
    void Remove();
    // Leaves the broadphase and returns the record to the pool.
    void Destroy();
    // The box follows the position and radius from the next TriggerMgr::Update.
    void UpdateAABB();

    void UpdPos(const V_t* p) {
        mPos = *p;
        if (mpHandle) UpdateAABB();
    }
    void UpdRadius(float r) {
        mfRadius = r;
        if (mpHandle) UpdateAABB();
    }
    void AddCollisionFilter(int bits, int slot) { Slot(slot).pending |= u32(bits); }
    void RemCollisionFilter(int bits, int slot) { Slot(slot).pending &= ~u32(bits); }
    void SetCollisionFilter(int bits, int slot) { Slot(slot).pending = u32(bits); }
    // Pending masks become the committed ones: exit callbacks under the old masks, then enter callbacks
    // under the new ones.
    void CommitCollisionFilter();

    // The out list (when it has room) and the enter callback.
    void CallEnter(TriggerComponent* trigger);
    // The out list entry (when present) and the exit callback.
    void CallExit(TriggerComponent* trigger);
    // Mask slots in use (1 to 3), written by the user before Add.
    int SlotCount() const { return mvSlotCount < 0 ? 0 : mvSlotCount > 3 ? 3 : mvSlotCount; }
    MaskSlot& Slot(int slot) { return maMasks[slot < 0 ? 0 : slot > 2 ? 2 : slot]; }

    V_t mPos;
    float mfRadius;
    TriggerMgrHkBroadPhaseHandle* mpHandle;
    TriggerCallback mpEnterCB;
    TriggerCallback mpExitCB;
    void* mpUserData;
    TriggerComponent** mpOutList;
    int* mpOutCount;
    s32 mvOutCapacity;
    MaskSlot maMasks[3];
    s32 mvSlotCount;
    s32 mvDestroying; // set while Destroy runs its exit callbacks
};

// The 32 trigger-type names in the bit order of trigger masks, and their name keys (0 for no name).
extern const char* TriggerMgr_apzParse[TriggerMgr::kNumTypes];
extern const int TriggerMgr_apiParse[TriggerMgr::kNumTypes];
const char** TriggerMgr_GetParseArrayString();
const int* TriggerMgr_GetParseArrayCrc32();
