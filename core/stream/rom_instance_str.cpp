#include "core/stream/rom_instance_str.h"

#include <cstdio>

#include "core/rom_instance.h"
#include "core/stream/stream_mgr.h"

RomInstanceStr* RomInstanceStr::Create(unsigned key, int prestream, int priority) {
    bool created = false;
    RomInstanceStr* e = CreateEntry<RomInstanceStr>(key, STREAM_TYPE_INSTANCE, prestream, priority, &created);
    if (e && created && e->HasFlag(SDE_DATABASE)) {
        e->SetFlag(SDE_ARRIVED);
        e->ResolveEntry();
    }
    return e;
}

RomInstanceStr::~RomInstanceStr() {
    if (HasFlag(SDE_READY) && !HasFlag(SDE_SUSPENDED)) ReleaseChildren();
}

::RomInstance* RomInstanceStr::RomInstance() const {
    return HasFlag(SDE_READY) ? Record() : nullptr;
}

void RomInstanceStr::TakeChildren() {
    const RomInstanceChildren* c = RomInstance_Children(Record());
    if (!c) return;
    for (u32 i = 0; i < c->count; ++i)
        Create(c->keys[i], 0, 0);
}

void RomInstanceStr::ReleaseChildren() {
    const RomInstanceChildren* c = RomInstance_Children(Record());
    if (!c) return;
    for (u32 i = 0; i < c->count; ++i)
        if (StreamDataEntry* child = StreamMgr::FindEntry(c->keys[i], STREAM_TYPE_INSTANCE)) child->Delete(0);
}

bool RomInstanceStr::TreeReady(int depth) const {
    if (!HasFlag(SDE_RESOLVED) || !HasFlag(SDE_READY)) return false;
    const RomInstanceChildren* c = RomInstance_Children(Record());
    if (!c || c->count == 0) return true;
    if (depth >= kMaxTreeDepth) return false;
    for (u32 i = 0; i < c->count; ++i) {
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
            return;
        }
        RomInstance_ResolveAnim(Record());
    }
    if (reread) return;
    SetFlag(SDE_RESOLVED | SDE_READY);
    TakeChildren();
}

void RomInstanceStr::OnSuspend() {
    if (HasFlag(SDE_READY)) ReleaseChildren();
}

void RomInstanceStr::OnResume() {
    if (HasFlag(SDE_READY)) TakeChildren();
}
