// Physics kit: box-pair tracker by sort and sweep along x.
#include "host/physkit/hk_broadphase.h"

#include <algorithm>

int hkpBroadPhase::find(const hkpBroadPhaseHandle* h) const {
    if (!h || h->m_id == 0) return -1;
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), h->m_id,
                               [](const Entry& e, hkUint32 order) { return e.order < order; });
    return it != m_entries.end() && it->order == h->m_id && it->handle == h ? int(it - m_entries.begin())
                                                                            : -1;
}

hkpBroadPhaseHandle* hkpBroadPhase::byOrder(hkUint32 order) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), order,
                               [](const Entry& e, hkUint32 o) { return e.order < o; });
    return it->handle;
}

void hkpBroadPhase::collectPairs(hkArray<PairKey>& out) const {
    out.clear();
    hkArray<const Entry*> sorted;
    sorted.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
        return a->aabb.m_min(0) < b->aabb.m_min(0) ||
               (a->aabb.m_min(0) == b->aabb.m_min(0) && a->order < b->order);
    });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Entry& a = *sorted[i];
        for (std::size_t j = i + 1; j < sorted.size() && sorted[j]->aabb.m_min(0) <= a.aabb.m_max(0); ++j) {
            const Entry& b = *sorted[j];
            if (!a.aabb.overlaps(b.aabb)) continue;
            const hkUint32 lo = std::min(a.order, b.order), hi = std::max(a.order, b.order);
            out.push_back(PairKey(lo) << 32 | hi);
        }
    }
    std::sort(out.begin(), out.end());
}

void hkpBroadPhase::emit(const hkArray<PairKey>& keys, hkArray<hkpBroadPhaseHandlePair>& out) const {
    for (PairKey k : keys)
        out.push_back({byOrder(hkUint32(k >> 32)), byOrder(hkUint32(k))});
}

void hkpBroadPhase::addObject(hkpBroadPhaseHandle* handle, const hkAabb& aabb,
                              hkArray<hkpBroadPhaseHandlePair>& newPairs) {
    if (!handle || find(handle) >= 0)
        return hkReportError("physics kit: broadphase handle null or already added; refused");
    if (!aabb.isValid()) return hkReportError("physics kit: broadphase box not valid; refused");
    handle->m_id = m_nextOrder++;
    m_entries.push_back({handle, aabb, handle->m_id});
    hkArray<PairKey> fresh;
    for (const Entry& e : m_entries)
        if (e.handle != handle && e.aabb.overlaps(aabb))
            fresh.push_back(PairKey(e.order) << 32 | handle->m_id);
    emit(fresh, newPairs);
    m_pairs.insert(m_pairs.end(), fresh.begin(), fresh.end());
    std::sort(m_pairs.begin(), m_pairs.end());
}

void hkpBroadPhase::removeObject(hkpBroadPhaseHandle* handle, hkArray<hkpBroadPhaseHandlePair>& lostPairs) {
    const int i = find(handle);
    if (i < 0) return hkReportError("physics kit: broadphase handle not in the tracker; refused");
    const hkUint32 order = handle->m_id;
    hkArray<PairKey> lost, kept;
    for (PairKey k : m_pairs)
        (hkUint32(k >> 32) == order || hkUint32(k) == order ? lost : kept).push_back(k);
    emit(lost, lostPairs);
    m_pairs.swap(kept);
    m_entries.erase(m_entries.begin() + i);
    handle->m_id = 0;
}

void hkpBroadPhase::updateAabbs(hkpBroadPhaseHandle* const* handles, const hkAabb* aabbs, int count,
                                hkArray<hkpBroadPhaseHandlePair>& newPairs,
                                hkArray<hkpBroadPhaseHandlePair>& lostPairs) {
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
        m_entries[std::size_t(i)].aabb = aabbs[n];
    }
    hkArray<PairKey> now, added, lost;
    collectPairs(now);
    std::set_difference(now.begin(), now.end(), m_pairs.begin(), m_pairs.end(), std::back_inserter(added));
    std::set_difference(m_pairs.begin(), m_pairs.end(), now.begin(), now.end(), std::back_inserter(lost));
    m_pairs.swap(now);
    emit(added, newPairs);
    emit(lost, lostPairs);
}

void hkpBroadPhase::getAllPairs(hkArray<hkpBroadPhaseHandlePair>& pairsOut) const {
    emit(m_pairs, pairsOut);
}
