// Physics kit: box-pair tracker by sort and sweep along x.
#include "host/physkit/hk_broadphase.h"

#include <algorithm>
#include <limits>

// Entries are appended with rising ids and erased in place, so m_entries stays sorted by order and
// a binary search works. The stored pointer must match too: a handle carrying an id that belongs
// to another entry gives -1.
int hkpBroadPhase::find(const hkpBroadPhaseHandle* h) const {
    if (!h || h->m_id == 0) return -1;
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), h->m_id,
                               [](const Entry& e, hkUint32 order) { return e.order < order; });
    return it != m_entries.end() && it->order == h->m_id && it->handle == h ? int(it - m_entries.begin())
                                                                            : -1;
}

// The order must belong to a current entry: the search result is dereferenced without a check
// against end().
hkpBroadPhaseHandle* hkpBroadPhase::byOrder(hkUint32 order) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), order,
                               [](const Entry& e, hkUint32 o) { return e.order < o; });
    return it->handle;
}

namespace {
// The box of a handle whose box was not valid when it was added: it overlaps nothing, so the handle
// waits in the tracker, without pairs, for its first valid box.
hkAabb NoBox() {
    // Min above max on each axis. In the sweep such a box sorts to the far end, and its own inner
    // loop stops at once.
    const hkReal big = std::numeric_limits<hkReal>::max();
    return hkAabb(hkVector4(big, big, big), hkVector4(-big, -big, -big));
}

bool SameBox(const hkAabb& a, const hkAabb& b) {
    for (int i = 0; i < 3; ++i)
        if (a.m_min(i) != b.m_min(i) || a.m_max(i) != b.m_max(i)) return false;
    return true;
}
} // namespace

void hkpBroadPhase::collectPairs(hkArray<PairKey>& out) const {
    out.clear();
    hkArray<const Entry*> sorted;
    sorted.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        sorted.push_back(&e);
    // Ties on min x fall back to the add order, because std::sort alone leaves equal elements in
    // no fixed order.
    std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
        return a->aabb.m_min(0) < b->aabb.m_min(0) ||
               (a->aabb.m_min(0) == b->aabb.m_min(0) && a->order < b->order);
    });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Entry& a = *sorted[i];
        // Once a box starts beyond a's max x, so do all later ones. With a spanning 0 to 2 and
        // others starting at 1, 2 and 3, the first two are tested and the third ends the loop.
        for (std::size_t j = i + 1; j < sorted.size() && sorted[j]->aabb.m_min(0) <= a.aabb.m_max(0); ++j) {
            const Entry& b = *sorted[j];
            if (!a.aabb.overlaps(b.aabb)) continue;
            const hkUint32 lo = std::min(a.order, b.order), hi = std::max(a.order, b.order);
            out.push_back(PairKey(lo) << 32 | hi);
        }
    }
    // The sweep finds pairs in x order; sorting the keys puts them by lower order, then higher.
    std::sort(out.begin(), out.end());
}

// Either argument order gives the same key: 5 and 2 both ways give 2 << 32 | 5. The cast widens
// before the shift, which would not fit in 32 bits.
hkpBroadPhase::PairKey hkpBroadPhase::KeyOf(hkUint32 a, hkUint32 b) {
    return a < b ? PairKey(a) << 32 | b : PairKey(b) << 32 | a;
}

// Appends to out without clearing it. Both entries of each key must still be in m_entries.
void hkpBroadPhase::emit(const hkArray<PairKey>& keys, hkArray<hkpBroadPhaseHandlePair>& out) const {
    for (PairKey k : keys)
        out.push_back({byOrder(hkUint32(k >> 32)), byOrder(hkUint32(k))});
}

void hkpBroadPhase::addObject(hkpBroadPhaseHandle* handle, const hkAabb& aabb,
                              hkArray<hkpBroadPhaseHandlePair>& newPairs) {
    if (!handle || find(handle) >= 0)
        return hkReportError("physics kit: broadphase handle null or already added; refused");
    handle->m_id = m_nextOrder++;
    if (!aabb.isValid()) {
        hkReportError("physics kit: broadphase box not valid; the handle waits for a valid one");
        m_entries.push_back({handle, NoBox(), handle->m_id});
        return;
    }
    m_entries.push_back({handle, aabb, handle->m_id});
    hkArray<PairKey> fresh;
    // The new handle has the highest order, so it always goes in the low half, and this walk
    // yields sorted keys.
    for (const Entry& e : m_entries)
        if (e.handle != handle && e.aabb.overlaps(aabb))
            fresh.push_back(PairKey(e.order) << 32 | handle->m_id);
    emit(fresh, newPairs);
}

void hkpBroadPhase::removeObject(hkpBroadPhaseHandle* handle, hkArray<hkpBroadPhaseHandlePair>& lostPairs) {
    const int i = find(handle);
    if (i < 0) return hkReportError("physics kit: broadphase handle not in the tracker; refused");
    const Entry& gone = m_entries[std::size_t(i)];
    // Walked by order, the keys come out sorted: lower partners first, then higher ones.
    hkArray<PairKey> lost;
    for (const Entry& e : m_entries)
        if (&e != &gone && e.aabb.overlaps(gone.aabb))
            lost.push_back(KeyOf(e.order, gone.order));
    // Must precede the erase, since emit looks the leaving handle up by its order.
    emit(lost, lostPairs);
    m_entries.erase(m_entries.begin() + i);
    handle->m_id = 0;
}

// The pairs are exactly the overlapping boxes, so only pairs with a moved box can change, and each
// is told by its boxes before and after the call.
void hkpBroadPhase::updateAabbs(hkpBroadPhaseHandle* const* handles, const hkAabb* aabbs, int count,
                                hkArray<hkpBroadPhaseHandlePair>& newPairs,
                                hkArray<hkpBroadPhaseHandlePair>& lostPairs) {
    m_moved.clear();
    for (int n = 0; n < count; ++n) {
        const int i = find(handles[n]);
        if (i < 0) {
            hkReportError("physics kit: broadphase handle not in the tracker; its box is ignored");
            continue;
        }
        if (!aabbs[n].isValid()) {
            hkReportError("physics kit: broadphase box not valid; kept the old one");
            continue;
        }
        Entry& e = m_entries[std::size_t(i)];
        // Only a handle's first change in a call saves the old box. If it is listed again, the
        // last valid box wins and before still holds the state at the start.
        if (!e.moved) {
            if (SameBox(e.aabb, aabbs[n])) continue;
            e.before = e.aabb;
            e.moved = true;
            m_moved.push_back(i);
        }
        e.aabb = aabbs[n];
    }
    hkArray<PairKey> added, lost;
    const int size = int(m_entries.size());
    for (int i : m_moved) {
        const Entry& a = m_entries[std::size_t(i)];
        for (int j = 0; j < size; ++j) {
            const Entry& b = m_entries[std::size_t(j)];
            // With entries 2 and 5 both moved, the pair is tested at i = 2 and skipped at i = 5.
            if (j == i || (b.moved && j < i)) continue; // a moved pair is seen from its first box
            const bool was = a.before.overlaps(b.moved ? b.before : b.aabb);
            if (was == a.aabb.overlaps(b.aabb)) continue;
            (was ? lost : added).push_back(KeyOf(a.order, b.order));
        }
    }
    // Cleared only after the whole pair loop, which reads the flags of both boxes.
    for (int i : m_moved)
        m_entries[std::size_t(i)].moved = false;
    // m_moved follows the caller's handle order; sorting makes the output independent of it.
    std::sort(added.begin(), added.end());
    std::sort(lost.begin(), lost.end());
    emit(added, newPairs);
    emit(lost, lostPairs);
}

void hkpBroadPhase::getAllPairs(hkArray<hkpBroadPhaseHandlePair>& pairsOut) const {
    hkArray<PairKey> all;
    collectPairs(all);
    emit(all, pairsOut);
}
