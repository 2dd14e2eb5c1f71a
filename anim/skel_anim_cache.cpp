#include "anim/skel_anim_cache.h"

#include <cstdint>
#include <new>

#include "anim/skel_anim.h"
#include "core/dataset.h"
#include "core/files/database.h"
#include "core/hash_tab.h"
#include "core/script/script_mgr.h"
#include "anim/skel_anim_str.h"
#include "host/os/os.h"

int SkelAnimCache::mnStatic, SkelAnimCache::mnInUse, SkelAnimCache::mnIdle;
u32 SkelAnimCache::mvInUseSize;
int SkelAnimCache::mnRefused;

namespace {

using Entry = SkelAnimCache::Entry;
using Callback = SkelAnimCache::Callback;

struct CacheState {
    Entry entries[SkelAnimCache::kNumEntries];
    Entry* freeEntries;
    Callback callbacks[SkelAnimCache::kNumCallbacks];
    Callback* freeCallbacks;
    Entry staticEntries[SkelAnimCache::kMaxStatic];
    int numStatic;
    HashTab* hash;
    Entry* mru;
    Entry* lru;
};

CacheState* gpCache;

void FreeEntry(Entry* e) {
    e->next = gpCache->freeEntries;
    gpCache->freeEntries = e;
}

// Records past the pool (more requests waiting than it holds) come from the heap and go back to it.
Callback* NewCallback() {
    Callback* c = gpCache->freeCallbacks;
    if (!c) return new (std::nothrow) Callback{};
    gpCache->freeCallbacks = c->next;
    return c;
}

void FreeCallback(Callback* c) {
    const auto at = reinterpret_cast<uintptr_t>(c), pool = reinterpret_cast<uintptr_t>(gpCache->callbacks);
    if (at < pool || at >= pool + sizeof gpCache->callbacks) {
        delete c;
        return;
    }
    c->next = gpCache->freeCallbacks;
    gpCache->freeCallbacks = c;
}

void FreeQueue(Entry* e) {
    while (Callback* c = e->queue) {
        e->queue = c->next;
        FreeCallback(c);
    }
}

} // namespace

void SkelAnimCache::Create() {
    if (gpCache) return;
    gpCache = new CacheState{};
    for (Entry& e : gpCache->entries)
        FreeEntry(&e);
    for (Callback& c : gpCache->callbacks)
        FreeCallback(&c);
    gpCache->hash = HashTab_New(251);
    CollectAnim();
    DScriptMgr::AddFunction("skelanimcache_printstats", 0, DPrintStats, nullptr);
}

void SkelAnimCache::Destroy() {
    if (!gpCache) return;
    while (Entry* e = gpCache->lru)
        Remove(e);
    // Entries still in use keep their stream references, but no longer hear the stream: their
    // animation may arrive after the cache is gone.
    for (Entry& e : gpCache->entries)
        if (e.stream) {
            e.stream->DeleteResolveCallback(kResolveId);
            FreeQueue(&e);
        }
    HashTab_Delete(gpCache->hash);
    delete gpCache;
    gpCache = nullptr;
}

// A key names one entry in the hash. A streamed entry keeps it while it is cached: a static
// animation of the same key waits beside it and takes the key once the streamed entry goes.
int SkelAnimCache::CollectAnim() {
    if (!gpCache) return 0;
    for (int i = 0; i < gpCache->numStatic; ++i) {
        Entry* e = &gpCache->staticEntries[i];
        if (HashTab_Find(gpCache->hash, e->key) == e) HashTab_Remove(gpCache->hash, e->key);
    }
    gpCache->numStatic = 0;
    DB_Callback(
        DATASET_SKELANIM,
        [](void* data, unsigned long key, unsigned long size, void*) {
            if (gpCache->numStatic >= kMaxStatic || size < kSkelAnimHeaderSize) return 1;
            Entry& e = gpCache->staticEntries[gpCache->numStatic++];
            e = Entry{nullptr, static_cast<SkelAnim*>(data), nullptr, nullptr, nullptr, u32(key), false, 0, 0, false};
            const auto* held = static_cast<const Entry*>(HashTab_Find(gpCache->hash, u32(key)));
            if (!held || !held->stream) HashTab_Insert(gpCache->hash, u32(key), &e);
            return 1;
        },
        nullptr);
    return gpCache->numStatic;
}

void SkelAnimCache::Unlink(Entry* e) {
    if (!e->idle) return;
    (e->prev ? e->prev->next : gpCache->mru) = e->next;
    (e->next ? e->next->prev : gpCache->lru) = e->prev;
    e->prev = e->next = nullptr;
    e->idle = false;
}

void SkelAnimCache::MakeIdle(Entry* e) {
    if (e->idle) return;
    e->idle = true;
    e->prev = nullptr;
    e->next = gpCache->mru;
    (gpCache->mru ? gpCache->mru->prev : gpCache->lru) = e;
    gpCache->mru = e;
}

// The least recently used idle entry that is not calling back its arrival.
SkelAnimCache::Entry* SkelAnimCache::LeastRecentlyUsed() {
    Entry* e = gpCache->lru;
    while (e && e->walking)
        e = e->prev;
    return e;
}

void SkelAnimCache::Remove(Entry* e) {
    Unlink(e);
    HashTab_Remove(gpCache->hash, e->key);
    for (int i = 0; i < gpCache->numStatic; ++i) // a static animation of the key waiting beside it
        if (gpCache->staticEntries[i].key == e->key) {
            HashTab_Insert(gpCache->hash, e->key, &gpCache->staticEntries[i]);
            break;
        }
    FreeQueue(e);
    SkelAnimStr* stream = e->stream;
    e->stream = nullptr;
    stream->DeleteResolveCallback(kResolveId);
    stream->Delete(0);
    FreeEntry(e);
}

bool SkelAnimCache::GetAnim(int key, SkelAnimReadyCB cb, void* user) {
    if (!gpCache) return false;
    auto* e = static_cast<Entry*>(HashTab_Find(gpCache->hash, u32(key)));
    if (e && e->stream) Unlink(e);
    if (!e) {
        if (!gpCache->freeEntries)
            if (Entry* lru = LeastRecentlyUsed()) Remove(lru);
        if (!gpCache->freeEntries) {
            ++mnRefused;
            OSReport("SkelAnimCache: all %d streamed animations are in use; animation %08x refused\n",
                     kNumEntries, u32(key));
            return false;
        }
        SkelAnimStr* stream = SkelAnimStr::Create(u32(key), 0, 0);
        if (!stream) {
            ++mnRefused;
            OSReport("SkelAnimCache: animation %08x is found nowhere\n", u32(key));
            return false;
        }
        e = gpCache->freeEntries;
        gpCache->freeEntries = e->next;
        *e = Entry{stream, nullptr, nullptr, nullptr, nullptr, u32(key), false, 0, 0, false};
        HashTab_Insert(gpCache->hash, u32(key), e);
        stream->AddResolveCallback(AnimResolveCB, e, kResolveId);
    }
    if (!e->stream) {
        if (cb) cb(user, e->anim);
        return true;
    }
    Callback* c = nullptr;
    if (cb && !e->stream->isResolved() && !(c = NewCallback())) {
        ++mnRefused;
        OSReport("SkelAnimCache: no memory to call back a request for animation %08x; refused\n", u32(key));
        if (!e->users) MakeIdle(e);
        return false;
    }
    e->stream->AddReference();
    ++e->users;
    if (c) {
        *c = Callback{cb, user, e->queue};
        e->queue = c;
    } else if (cb) {
        cb(user, e->stream->SkelAnim());
    }
    return true;
}

void SkelAnimCache::AnimResolveCB(StreamDataEntry* stream, void* entry) {
    auto* e = static_cast<Entry*>(entry);
    SkelAnim* anim = static_cast<SkelAnimStr*>(stream)->SkelAnim();
    // Popped one at a time: a callback may release requests of this entry, even with removeNow.
    // The entry keeps its stream reference until the walk is over (eviction passes it by); a
    // release during the walk is settled after it. Arrival is no use: an entry released before it
    // arrived keeps its place in the idle order.
    ++e->walking;
    while (Callback* c = e->queue) {
        e->queue = c->next;
        const SkelAnimReadyCB fn = c->fn;
        void* user = c->user;
        FreeCallback(c);
        fn(user, anim);
    }
    if (--e->walking) return;
    const bool remove = e->removeAfterWalk;
    e->removeAfterWalk = false;
    if (e->users > 0) return;
    if (remove)
        Remove(e);
    else
        MakeIdle(e);
}

void SkelAnimCache::ReleaseAnim(int key, SkelAnimReadyCB cb, void* user, int removeNow) {
    if (!gpCache) return;
    auto* e = static_cast<Entry*>(HashTab_Find(gpCache->hash, u32(key)));
    if (!e || !e->stream) return;
    if (cb) {
        for (Callback** p = &e->queue; *p; p = &(*p)->next) {
            if ((*p)->fn != cb || (*p)->user != user) continue;
            Callback* c = *p;
            *p = c->next;
            FreeCallback(c);
            break;
        }
    }
    if (e->users <= 0) {
        OSReport("SkelAnimCache: animation %08x has no request to release\n", u32(key));
        return;
    }
    --e->users;
    e->stream->Delete(0); // the cache's own reference keeps it
    if (e->users > 0) return;
    if (e->walking) {
        if (removeNow) e->removeAfterWalk = true;
        return;
    }
    if (removeNow)
        Remove(e);
    else
        MakeIdle(e);
}

void SkelAnimCache::DPrintStats(int, int result) {
    mnStatic = mnInUse = mnIdle = 0;
    mvInUseSize = 0;
    if (gpCache) {
        mnStatic = gpCache->numStatic;
        for (Entry& e : gpCache->entries) {
            if (!e.stream) continue;
            if (e.idle) {
                ++mnIdle;
            } else {
                ++mnInUse;
                mvInUseSize += e.stream->Size();
            }
        }
    }
    if (result >= 0) VM::ReturnNil(result);
}
