// Trigger manager: the trigger world, its handles and the matching rule.
#include "physics/trigger_mgr.h"

#include <cstddef>
#include <new>

#include "core/bitfield.h"
#include "core/crc32.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "physics/trigger_component.h"

typedef TriggerMgrHkBroadPhaseHandle Handle;
typedef hkArray<hkpBroadPhaseHandlePair> PairList;

// clang-format off
const char* TriggerMgr_apzParse[TriggerMgr::kNumTypes] = {
    "person", "explosion", "heat", "fire", "vehiclepos", "sound_explosion", "rumble", "interact", "attract",
    "hotspot", "hotspot_cover", "worlddbentrycomponent", "grenade", "camerashake", "shockwave",
    "playercallback", "pointofinterest", "camerapointofinterest", "", "", "", "", "", "", "", "", "",
    "enemies", "neutral", "ally", "player", "data",
};
#define K(name) int(Cinder::Crc32(name).Value())
const int TriggerMgr_apiParse[TriggerMgr::kNumTypes] = {
    K("person"), K("explosion"), K("heat"), K("fire"), K("vehiclepos"), K("sound_explosion"), K("rumble"),
    K("interact"), K("attract"), K("hotspot"), K("hotspot_cover"), K("worlddbentrycomponent"), K("grenade"),
    K("camerashake"), K("shockwave"), K("playercallback"), K("pointofinterest"), K("camerapointofinterest"),
    0, 0, 0, 0, 0, 0, 0, 0, 0,
    K("enemies"), K("neutral"), K("ally"), K("player"), K("data"),
};
#undef K
// clang-format on

const char** TriggerMgr_GetParseArrayString() {
    return TriggerMgr_apzParse;
}
const int* TriggerMgr_GetParseArrayCrc32() {
    return TriggerMgr_apiParse;
}

TriggerMgr* TriggerMgr::spTriggerMgr = nullptr;
hkpBroadPhase* TriggerMgr::spBroadPhase = nullptr;
Handle* TriggerMgr::sapBroadPhaseObjects[kMaxHandles];
s32 TriggerMgr::scBroadPhaseObjects = 0;
hkAabb TriggerMgr::saAABBs[kMaxHandles];
MemPool TriggerMgr::sMemPoolListeners;
unsigned Handle::sGroupMask = 0;
unsigned Handle::sTripMask = 0;

namespace {

// The handles' storage, one block of kit memory.
void* spHandleBlock = nullptr;

// A pair list whose callbacks are running or still to run. When a box leaves the broadphase, its
// pairs in such lists are settled at once so that every pair is entered and exited once: an enter not
// yet reported is dropped with its exit; an exit still owed is reported as the box leaves.
struct Walk {
    PairList* pairs;
    std::ptrdiff_t pos; // the entry whose callbacks run; later entries are still to come
    bool enter;
    bool tracked; // the pairs are current in the broadphase (new pairs, or a re-commit's exits)
    Walk* outer;
};
Walk* spWalks = nullptr;

bool Involves(const hkpBroadPhaseHandlePair& p, const hkpBroadPhaseHandle* h) {
    return p.m_a == h || p.m_b == h;
}
bool SamePair(const hkpBroadPhaseHandlePair& p, const hkpBroadPhaseHandlePair& q) {
    return (p.m_a == q.m_a && p.m_b == q.m_b) || (p.m_a == q.m_b && p.m_b == q.m_a);
}

// The matching rule over a registered list. Entries are re-read before every callback: a callback
// may clear later entries (or the rest of this one) by taking a box out.
void RunWalk(Walk& w) {
    PairList& pairs = *w.pairs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        w.pos = std::ptrdiff_t(i);
        for (int slot = 0;; ++slot) {
            const hkpBroadPhaseHandlePair p = pairs[i];
            if (!p.m_a || !p.m_b) break;
            auto* a = static_cast<Handle*>(p.m_a);
            auto* b = static_cast<Handle*>(p.m_b);
            if (a->mvType == b->mvType) break;
            Handle* lh = a->mvType == Handle::kListener ? a : b;
            Handle* th = lh == a ? b : a;
            auto* listener = static_cast<TriggerListener*>(lh->mpOwner);
            auto* trigger = static_cast<TriggerComponent*>(th->mpOwner);
            if (!listener || !trigger || slot >= listener->SlotCount()) break;
            const u32 m = listener->maMasks[slot].committed & trigger->CommittedMask();
            if (!(m & Handle::sGroupMask) || !(m & Handle::sTripMask)) continue;
            if (w.enter)
                listener->CallEnter(trigger);
            else
                listener->CallExit(trigger);
        }
    }
}

void Push(Walk& w) {
    w.outer = spWalks;
    spWalks = &w;
}
void Pop(Walk& w) {
    for (Walk** p = &spWalks; *p; p = &(*p)->outer)
        if (*p == &w) {
            *p = w.outer;
            return;
        }
}

void RunPairs(PairList& pairs, bool enter, bool tracked) {
    Walk w{&pairs, -1, enter, tracked, nullptr};
    Push(w);
    RunWalk(w);
    Pop(w);
}

} // namespace

// ---- the manager --------------------------------------------------------------------------------------

TriggerMgr::TriggerMgr(unsigned groupMask, unsigned tripMask, const char** typeNames, const int* typeKeys)
    : mpTypeNames(typeNames), mpTypeKeys(typeKeys) {
    Handle::sGroupMask = groupMask;
    Handle::sTripMask = tripMask;
    // Only the broadphase of this world is used; no body ever enters it.
    hkpWorldCinfo info;
    info.setBroadPhaseWorldSize(5000.0f);
    info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY;
    mpWorld = new hkpWorld(info, 70100);
    // The collision agents are not registered on its dispatcher: no body ever collides in this world.
    spBroadPhase = mpWorld->getBroadPhase();
    spHandleBlock = hkMemAlloc(sizeof(Handle) * kMaxHandles);
    if (!spHandleBlock) throw std::bad_alloc();
    for (int i = 0; i < kMaxHandles; ++i) {
        sapBroadPhaseObjects[i] = new (static_cast<Handle*>(spHandleBlock) + i) Handle;
        sapBroadPhaseObjects[i]->mvIndex = i;
    }
    scBroadPhaseObjects = 0;
    sMemPoolListeners.Init(kMaxListeners, int(sizeof(TriggerListener)));
}

TriggerMgr::~TriggerMgr() {
    // Owners still holding a handle forget it without callbacks.
    for (int i = 0; i < scBroadPhaseObjects; ++i) {
        Handle* h = sapBroadPhaseObjects[i];
        if (h->mvType == Handle::kTrigger && h->mpOwner)
            static_cast<TriggerComponent*>(h->mpOwner)->ForgetHandle();
        else if (h->mvType == Handle::kListener && h->mpOwner)
            static_cast<TriggerListener*>(h->mpOwner)->mpHandle = nullptr;
    }
    mpWorld->removeReference();
    mpWorld = nullptr;
    spBroadPhase = nullptr;
    hkMemFree(spHandleBlock);
    spHandleBlock = nullptr;
    for (Handle*& h : sapBroadPhaseObjects)
        h = nullptr;
    scBroadPhaseObjects = 0;
    sMemPoolListeners.Destroy();
}

TriggerMgr* TriggerMgr::Create(unsigned groupMask, unsigned tripMask, const char** typeNames,
                               const int* typeKeys) {
    HostCallLog_Add("TriggerMgr::Create(0x%08x, 0x%05x)", groupMask, tripMask);
    if (!spTriggerMgr) spTriggerMgr = new TriggerMgr(groupMask, tripMask, typeNames, typeKeys);
    return spTriggerMgr;
}

void TriggerMgr::Destroy() {
    delete spTriggerMgr;
    spTriggerMgr = nullptr;
}

void TriggerMgr::Update(float dt) {
    if (!(dt > 0.0f) || !spTriggerMgr) return;
    spTriggerMgr->mpWorld->stepDeltaTime(dt);
    // Handles taken but not in the broadphase (a refused box) stay out of the batch.
    static hkpBroadPhaseHandle* sapBatch[kMaxHandles];
    static hkAabb saBatch[kMaxHandles];
    int n = 0;
    for (int i = 0; i < scBroadPhaseObjects; ++i)
        if (sapBroadPhaseObjects[i]->IsInBroadPhase()) {
            sapBatch[n] = sapBroadPhaseObjects[i];
            saBatch[n++] = saAABBs[i];
        }
    PairList fresh, lost;
    spBroadPhase->updateAabbs(sapBatch, saBatch, n, fresh, lost);
    // The lost pairs are owed exits while the enters run.
    Walk exits{&lost, -1, false, false, nullptr};
    Push(exits);
    RunPairs(fresh, true, true);
    RunWalk(exits);
    Pop(exits);
}

int TriggerMgr::ParseCollisionFilterStr(const char* text) {
    const char** names = spTriggerMgr ? spTriggerMgr->mpTypeNames : TriggerMgr_apzParse;
    return ParseBitField(text, names, kNumTypes);
}

int TriggerMgr::ParseCollisionFilterCrc32(const int* keys, int count) {
    const int* table = spTriggerMgr ? spTriggerMgr->mpTypeKeys : TriggerMgr_apiParse;
    return ParseBitField(keys, count, table, kNumTypes);
}

void TriggerMgr::ParseCollisionFilterToStr(int mask, char* out) {
    const char** names = spTriggerMgr ? spTriggerMgr->mpTypeNames : TriggerMgr_apzParse;
    BitField2String(mask, out, names, kNumTypes);
}

// ---- handles ------------------------------------------------------------------------------------------

Handle* Handle::Create(int type, void* owner) {
    if (!TriggerMgr::spTriggerMgr) {
        OSReport("TriggerMgr - Error, no trigger manager: no handle\n");
        return nullptr;
    }
    if (TriggerMgr::scBroadPhaseObjects >= TriggerMgr::kMaxHandles) {
        OSReport("TriggerMgr - Error, all %d trigger handles are in use: no handle\n",
                 TriggerMgr::kMaxHandles);
        return nullptr;
    }
    const s32 i = TriggerMgr::scBroadPhaseObjects++;
    Handle* h = TriggerMgr::sapBroadPhaseObjects[i];
    h->m_id = 0;
    h->mvType = type;
    h->mvIndex = i;
    h->mpOwner = owner;
    return h;
}

bool Handle::IsInUse() const {
    return TriggerMgr::spTriggerMgr && mvIndex >= 0 && mvIndex < TriggerMgr::scBroadPhaseObjects &&
           TriggerMgr::sapBroadPhaseObjects[mvIndex] == this;
}

void Handle::AddToBroadPhase() {
    if (!IsInUse() || IsInBroadPhase()) return;
    PairList fresh;
    TriggerMgr::spBroadPhase->addObject(this, TriggerMgr::saAABBs[mvIndex], fresh);
    DoEnterCallbacks(fresh);
}

void Handle::RemoveFromBroadPhase() {
    if (!IsInUse() || !IsInBroadPhase()) return;
    PairList lost;
    TriggerMgr::spBroadPhase->removeObject(this, lost);
    for (Walk* w = spWalks; w; w = w->outer) {
        PairList& pairs = *w->pairs;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (!Involves(pairs[i], this)) continue;
            const bool reached = std::ptrdiff_t(i) <= w->pos;
            if (!w->tracked) {
                if (!reached) lost.push_back(pairs[i]); // an owed exit
            } else if (w->enter != reached) {
                // an enter not reported, or an exit reported already
                for (hkpBroadPhaseHandlePair& l : lost)
                    if (SamePair(l, pairs[i])) l.m_a = l.m_b = nullptr;
            }
            pairs[i].m_a = pairs[i].m_b = nullptr;
        }
    }
    DoExitCallbacks(lost);
}

void Handle::Destroy() {
    if (!IsInUse()) return;
    RemoveFromBroadPhase();
    // The callbacks may have given other positions back, moving this handle.
    if (!IsInUse()) return;
    const s32 last = --TriggerMgr::scBroadPhaseObjects;
    const s32 i = mvIndex;
    Handle* moved = TriggerMgr::sapBroadPhaseObjects[last];
    TriggerMgr::sapBroadPhaseObjects[i] = moved;
    TriggerMgr::saAABBs[i] = TriggerMgr::saAABBs[last];
    moved->mvIndex = i;
    TriggerMgr::sapBroadPhaseObjects[last] = this;
    mvIndex = last;
    mpOwner = nullptr;
}

void Handle::ForgetOwner(const void* owner) {
    if (!TriggerMgr::spTriggerMgr) return;
    for (int i = 0; i < TriggerMgr::scBroadPhaseObjects; ++i)
        if (TriggerMgr::sapBroadPhaseObjects[i]->mpOwner == owner)
            TriggerMgr::sapBroadPhaseObjects[i]->mpOwner = nullptr;
}

void Handle::DoEnterCallbacks(PairList& pairs) {
    RunPairs(pairs, true, true);
}

void Handle::DoExitCallbacks(PairList& pairs) {
    RunPairs(pairs, false, false);
}

bool Handle::ReportCurrentPairs(bool enter) {
    if (!IsInBroadPhase()) return false;
    const hkUint32 id = m_id;
    PairList all, mine;
    TriggerMgr::spBroadPhase->getAllPairs(all);
    for (const hkpBroadPhaseHandlePair& p : all)
        if (Involves(p, this)) mine.push_back(p);
    RunPairs(mine, enter, true);
    return IsInUse() && m_id == id;
}
