#include "core/hash_fixed.h"

#include <initializer_list>

#include "core/heap.h"

namespace {

HashNode* TakeNode(HashNodeStore* store) {
    if (store->used >= store->capacity) return nullptr;
    HashNode* n = store->freeStack[store->used];
    store->freeStack[store->used] = nullptr;
    ++store->used;
    return n;
}

void GiveNode(HashNodeStore* store, HashNode* n) {
    store->freeStack[--store->used] = n;
}

HashNode** ChainOf(const HashFixed* tab, u32 key) {
    return &tab->buckets[Hash_Bucket(key, tab->bucketMagic, tab->bucketCount)];
}

// Unlinks and gives back the first node of the key's chain that matches (any value when value is
// not asked for); hands out its value.
int RemoveFirst(HashFixed* tab, u32 key, bool matchValue, void* value, void** out) {
    if (!tab->bucketCount) return 0;
    for (HashNode** link = ChainOf(tab, key); *link; link = &(*link)->next) {
        HashNode* n = *link;
        if (n->key != key || (matchValue && n->value != value)) continue;
        if (out) *out = n->value;
        *link = n->next;
        GiveNode(tab->store, n);
        --tab->entryCount;
        return 1;
    }
    return 0;
}

} // namespace

HashFixed* HashFixed_New(u32 buckets, u32 capacity) {
    u64 tableBytes = sizeof(HashFixed) + u64(buckets) * sizeof(HashNode*);
    u64 stackBytes = u64(capacity) * sizeof(HashNode*);
    u64 nodeBytes = u64(capacity) * sizeof(HashNode);
    if (tableBytes > 0xFFFFFFFFu || nodeBytes > 0xFFFFFFFFu) return nullptr;

    HashFixed* tab = static_cast<HashFixed*>(_Mem_Alloc(u32(tableBytes)));
    HashNodeStore* store = static_cast<HashNodeStore*>(_Mem_Alloc(sizeof(HashNodeStore)));
    HashNode** stack = capacity ? static_cast<HashNode**>(_Mem_Alloc(u32(stackBytes))) : nullptr;
    HashNode* nodes = capacity ? static_cast<HashNode*>(_Mem_Alloc(u32(nodeBytes))) : nullptr;
    if (!tab || !store || (capacity && (!stack || !nodes))) {
        for (void* p : {static_cast<void*>(tab), static_cast<void*>(store), static_cast<void*>(stack),
                        static_cast<void*>(nodes)})
            if (p) Mem_Free(p);
        return nullptr;
    }
    for (u32 i = 0; i < capacity; ++i)
        stack[i] = &nodes[i];
    *store = HashNodeStore{capacity, 0, stack, nodes};

    tab->flags = 0;
    tab->bucketCount = buckets;
    tab->entryCount = 0;
    tab->buckets = buckets ? reinterpret_cast<HashNode**>(tab + 1) : nullptr;
    for (u32 b = 0; b < buckets; ++b)
        tab->buckets[b] = nullptr;
    tab->store = store;
    tab->bucketMagic = Hash_BucketMagic(buckets);
    return tab;
}

int HashFixed_Insert(HashFixed* tab, u32 key, void* value) {
    if (!tab->bucketCount) return 0;
    HashNode** chain = ChainOf(tab, key);
    if (!(tab->flags & HASH_DUPLICATES)) {
        for (HashNode* n = *chain; n; n = n->next) {
            if (n->key == key) {
                n->value = value;
                return 1;
            }
        }
    }
    HashNode* n = TakeNode(tab->store);
    if (!n) return 0;
    n->key = key;
    n->value = value;
    n->next = *chain;
    *chain = n;
    ++tab->entryCount;
    return 1;
}

void* HashFixed_Find(const HashFixed* tab, u32 key) {
    if (!tab->bucketCount) return nullptr;
    for (const HashNode* n = *ChainOf(tab, key); n; n = n->next)
        if (n->key == key) return n->value;
    return nullptr;
}

u32 HashFixed_FindAll(const HashFixed* tab, u32 key, void** out, u32 max) {
    if (!tab->bucketCount) return 0;
    u32 found = 0;
    for (const HashNode* n = *ChainOf(tab, key); n && found < max; n = n->next)
        if (n->key == key) out[found++] = n->value;
    return found;
}

int HashFixed_Remove(HashFixed* tab, u32 key) {
    return RemoveFirst(tab, key, false, nullptr, nullptr);
}

int HashFixed_Remove1(HashFixed* tab, u32 key, void** value) {
    return RemoveFirst(tab, key, false, nullptr, value);
}

int HashFixed_RemoveSpecific(HashFixed* tab, u32 key, void* value) {
    return RemoveFirst(tab, key, true, value, nullptr);
}

u32 HashFixed_NumEntries(const HashFixed* tab) {
    return tab->entryCount;
}

void HashFixed_Call(HashFixed* tab, void (*fn)(HashFixed*, u32, void*, void*), void* user) {
    for (u32 b = 0; b < tab->bucketCount; ++b) {
        for (HashNode* n = tab->buckets[b]; n;) {
            HashNode* next = n->next;
            fn(tab, n->key, n->value, user);
            n = next;
        }
    }
}

void HashFixed_Flush(HashFixed* tab) {
    for (u32 b = 0; b < tab->bucketCount; ++b) {
        for (HashNode* n = tab->buckets[b]; n;) {
            HashNode* next = n->next;
            GiveNode(tab->store, n);
            n = next;
        }
        tab->buckets[b] = nullptr;
    }
    tab->entryCount = 0;
}

void HashFixed_Delete(HashFixed* tab) {
    if (!tab) return;
    HashNodeStore* store = tab->store;
    if (store->freeStack) Mem_Free(store->freeStack);
    if (store->nodes) Mem_Free(store->nodes);
    Mem_Free(store);
    Mem_Free(tab);
}

void HashFixed_DuplicatesEnable(HashFixed* tab) {
    tab->flags |= HASH_DUPLICATES;
}
