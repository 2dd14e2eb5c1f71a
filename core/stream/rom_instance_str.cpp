/*
 * Keeps trees of placed instances streaming as a unit: resolving a record takes a reference on its
 * listed children, and suspending or destroying it gives those references back. Children are
 * looked up by key through StreamMgr each time rather than by stored pointers. Keys whose taking
 * would close a cycle go into mLoops, which the release and readiness walks skip.
 */
#include "core/stream/rom_instance_str.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/heap.h"
#include "core/rom_instance.h"
#include "core/stream/stream_mgr.h"
#include "host/os/os.h"

RomInstanceStr* RomInstanceStr::Create(unsigned key, int prestream, int priority) {
    bool created = false;
    RomInstanceStr* e = CreateEntry<RomInstanceStr>(key, STREAM_TYPE_INSTANCE, prestream, priority, &created);
    // A new database-owned entry has no read to wait for, so it goes through ResolveEntry here;
    // with only a prestream hold, that suspends it instead of resolving it.
    if (e && created && e->HasFlag(SDE_DATABASE)) {
        e->SetFlag(SDE_ARRIVED);
        e->ResolveEntry();
    }
    return e;
}

namespace {
// The light record's 22 words: the light component and the light manager use it in place and write
// into it (where it shines from, its slot among the manager's triggers).
constexpr u32 kLightBytes = 88;
} // namespace

RomInstanceStr::~RomInstanceStr() {
    // A suspended instance already gave its children back in OnSuspend; a second release would
    // take references belonging to other holders.
    if (HasFlag(SDE_READY) && !HasFlag(SDE_SUSPENDED)) ReleaseChildren();
    Mem_Free(mpKeptLight);
}

::RomInstance* RomInstanceStr::RomInstance() const {
    return HasFlag(SDE_READY) ? Record() : nullptr;
}

bool RomInstanceStr::IsLoop(u32 key) const {
    return std::find(mLoops.begin(), mLoops.end(), key) != mLoops.end();
}

bool RomInstanceStr::HoldsBelow(u32 key, int depth) const {
    const RomInstanceChildren* c = HasFlag(SDE_READY) ? RomInstance_Children(Record()) : nullptr;
    if (!c || depth >= kMaxTreeDepth) return false;
    for (u32 i = 0; i < c->count; ++i) {
        if (IsLoop(c->keys[i])) continue;
        if (c->keys[i] == key) return true;
        auto* child = static_cast<RomInstanceStr*>(StreamMgr::FindEntry(c->keys[i], STREAM_TYPE_INSTANCE));
        if (child && child->HoldsBelow(key, depth + 1)) return true;
    }
    return false;
}

void RomInstanceStr::TakeChildren() {
    mLoops.clear();
    const RomInstanceChildren* c = RomInstance_Children(Record());
    if (!c) return;
    for (u32 i = 0; i < c->count; ++i) {
        const u32 k = c->keys[i];
        // A child that is this instance, or holds it below, would hold it for ever.
        auto* child = static_cast<RomInstanceStr*>(StreamMgr::FindEntry(k, STREAM_TYPE_INSTANCE));
        // If A lists B and B lists A, A resolves first and takes B; when B resolves,
        // A->HoldsBelow(B) is true, so B puts A in mLoops and takes no reference.
        if (k == mvKey || (child && child->HoldsBelow(mvKey, 0))) {
            OSReport("instance %08x lists %08x, which holds it, below itself: not taken\n", mvKey, k);
            mLoops.push_back(k);
            continue;
        }
        Create(k, 0, 0);
    }
}

// Mirrors TakeChildren: a key listed twice was taken twice and is released twice, while keys in
// mLoops were not taken.
void RomInstanceStr::ReleaseChildren() {
    const RomInstanceChildren* c = RomInstance_Children(Record());
    if (c)
        for (u32 i = 0; i < c->count; ++i)
            if (!IsLoop(c->keys[i]))
                if (StreamDataEntry* child = StreamMgr::FindEntry(c->keys[i], STREAM_TYPE_INSTANCE))
                    child->Delete(0);
    mLoops.clear();
}

bool RomInstanceStr::TreeReady(int depth) const {
    if (!HasFlag(SDE_RESOLVED) || !HasFlag(SDE_READY)) return false;
    const RomInstanceChildren* c = RomInstance_Children(Record());
    if (!c || c->count == 0) return true;
    // Childless instances returned above, so a leaf at depth 32 still counts as ready, but an
    // instance there with children does not.
    if (depth >= kMaxTreeDepth) return false;
    for (u32 i = 0; i < c->count; ++i) {
        if (IsLoop(c->keys[i])) continue;
        auto* child = static_cast<RomInstanceStr*>(StreamMgr::FindEntry(c->keys[i], STREAM_TYPE_INSTANCE));
        if (!child || !child->TreeReady(depth + 1)) return false;
    }
    return true;
}

void RomInstanceStr::Resolve(int reread) {
    if (!HasFlag(SDE_DATABASE)) {
        if (reread && !HasFlag(SDE_RESOLVED)) return;
        char name[32];
        std::snprintf(name, sizeof name, "instance %08x", mvKey);
        // The arrived (or re-read) bytes are in disc order. A refused record is resolved but never
        // ready: its users see no record.
        if (!RomInstance_Fix(mpData, mvSize, name)) {
            ClearFlag(SDE_READY);
            SetFlag(SDE_RESOLVED);
            Mem_Free(mpKeptLight);
            mpKeptLight = nullptr;
            return;
        }
        RomInstance_ResolveAnim(Record());
    }
    if (mpKeptLight) {
        // Read again from the disc, the light would lose what its users wrote into it.
        if (void* light = RomInstance_Light(Record())) std::memcpy(light, mpKeptLight, kLightBytes);
        Mem_Free(mpKeptLight);
        mpKeptLight = nullptr;
    }
    if (reread) return;
    // READY must be set before TakeChildren: a database-owned child can resolve inside Create, and
    // its HoldsBelow check sees this instance's list only through that flag.
    SetFlag(SDE_RESOLVED | SDE_READY);
    TakeChildren();
}

void RomInstanceStr::OnSuspend() {
    if (HasFlag(SDE_READY)) ReleaseChildren();
}

void RomInstanceStr::OnFlushData() {
    // A copy already held is not overwritten. It is taken from the resolved record, so Resolve
    // puts it back only after RomInstance_Fix has converted the re-read bytes.
    if (HasFlag(SDE_DATABASE) || !HasFlag(SDE_RESOLVED) || !HasFlag(SDE_READY) || mpKeptLight) return;
    void* light = RomInstance_Light(Record());
    if (!light) return;
    mpKeptLight = _Mem_AllocAlign(kLightBytes, ALIGN_8);
    if (mpKeptLight)
        std::memcpy(mpKeptLight, light, kLightBytes);
    else
        OSReport("instance %08x: no room to keep its light while its memory is lent\n", mvKey);
}

void RomInstanceStr::OnResume() {
    if (HasFlag(SDE_READY)) TakeChildren();
}
