// Physics kit: an incremental box-pair tracker with the broadphase's calls.
//
// Boxes are added, removed and moved by handle; every call returns only what changed: the pairs
// that began overlapping and the pairs that stopped. Only moved boxes cost work: one test of each
// against the other boxes. Pairs come in a fixed order (by the order the handles were added) so runs
// repeat exactly. Boxes that touch count as overlapping.
#pragma once
#include "host/physkit/hk_base.h"

// Identity of a box; callers derive their own handle types from it. The id is 0 until added.
class hkpBroadPhaseHandle {
  public:
    hkUint32 m_id = 0;
};

struct hkpBroadPhaseHandlePair {
    hkpBroadPhaseHandle* m_a;
    hkpBroadPhaseHandle* m_b;
};

class hkpBroadPhase {
  public:
    HK_DECLARE_CLASS_ALLOCATOR
    // newPairs gets the pairs the box overlaps at once. A handle already added is refused.
    void addObject(hkpBroadPhaseHandle* handle, const hkAabb& aabb,
                   hkArray<hkpBroadPhaseHandlePair>& newPairs);
    // lostPairs gets the pairs the box was in.
    void removeObject(hkpBroadPhaseHandle* handle, hkArray<hkpBroadPhaseHandlePair>& lostPairs);
    // Moves count boxes at once and reports the changes against the state before the call.
    void updateAabbs(hkpBroadPhaseHandle* const* handles, const hkAabb* aabbs, int count,
                     hkArray<hkpBroadPhaseHandlePair>& newPairs, hkArray<hkpBroadPhaseHandlePair>& lostPairs);
    int getNumObjects() const { return int(m_entries.size()); }
    // Every current pair, in the tracker's order.
    void getAllPairs(hkArray<hkpBroadPhaseHandlePair>& pairsOut) const;

  private:
    struct Entry {
        hkpBroadPhaseHandle* handle;
        hkAabb aabb;
        hkUint32 order; // when it was added
        hkAabb before{}; // the box before this update, while moved
        bool moved = false;
    };
    typedef hkUint64 PairKey; // (lower order << 32) | higher order
    static PairKey KeyOf(hkUint32 a, hkUint32 b);
    int find(const hkpBroadPhaseHandle* h) const;
    void collectPairs(hkArray<PairKey>& out) const;
    void emit(const hkArray<PairKey>& keys, hkArray<hkpBroadPhaseHandlePair>& out) const;
    hkpBroadPhaseHandle* byOrder(hkUint32 order) const;

    hkArray<Entry> m_entries; // by order
    hkArray<int> m_moved;     // entries whose box this update changed
    hkUint32 m_nextOrder = 1;
};
