/*
 * Keeps a chained hash table whose nodes come from one array made along with the table. The
 * HashChain functions do the chain work and are handed a callable that takes a node from the store
 * or gives one back. The store's used count divides its stack: slots below it are empty, and those
 * from it on hold the free nodes. Insertions move it up and removals move it down.
 */
#include "core/hash_fixed.h"

#include <initializer_list>

#include "core/hash_chain.h"
#include "core/heap.h"

namespace {

// With capacity 3 and used 1, this takes the node in slot 1 and leaves used at 2. At used 3 it
// returns null.
HashNode* TakeNode(HashNodeStore* store) {
    if (store->used >= store->capacity) return nullptr;
    HashNode* n = store->freeStack[store->used];
    store->freeStack[store->used] = nullptr;
    ++store->used;
    return n;
}

// The node must have come from this store, so used is at least 1 here. The node given back last is
// the next one taken.
void GiveNode(HashNodeStore* store, HashNode* n) {
    store->freeStack[--store->used] = n;
}

// Gives a node back to the table's store.
auto GiveTo(HashFixed* tab) {
    // The store pointer is captured by value because the parameter tab is gone once this function
    // returns.
    return [store = tab->store](HashNode* n) { GiveNode(store, n); };
}

} // namespace

HashFixed* HashFixed_New(u32 buckets, u32 capacity) {
    u64 tableBytes = sizeof(HashFixed) + u64(buckets) * sizeof(HashNode*);
    u64 stackBytes = u64(capacity) * sizeof(HashNode*);
    u64 nodeBytes = u64(capacity) * sizeof(HashNode);
    // The stack needs no test of its own: a node contains a pointer, so the nodes take at least as
    // many bytes as the stack.
    if (tableBytes > 0xFFFFFFFFu || nodeBytes > 0xFFFFFFFFu) return nullptr;

    HashFixed* tab = static_cast<HashFixed*>(_Mem_Alloc(u32(tableBytes)));
    HashNodeStore* store = static_cast<HashNodeStore*>(_Mem_Alloc(sizeof(HashNodeStore)));
    HashNode** stack = capacity ? static_cast<HashNode**>(_Mem_Alloc(u32(stackBytes))) : nullptr;
    HashNode* nodes = capacity ? static_cast<HashNode*>(_Mem_Alloc(u32(nodeBytes))) : nullptr;
    // With capacity 0 the stack and nodes are null by design, which is not a failure.
    if (!tab || !store || (capacity && (!stack || !nodes))) {
        for (void* p : {static_cast<void*>(tab), static_cast<void*>(store), static_cast<void*>(stack),
                        static_cast<void*>(nodes)})
            if (p) Mem_Free(p);
        return nullptr;
    }
    for (u32 i = 0; i < capacity; ++i)
        stack[i] = &nodes[i];
    *store = HashNodeStore{capacity, 0, stack, nodes};

    HashChain_Init(tab, buckets);
    tab->store = store;
    return tab;
}

int HashFixed_Insert(HashFixed* tab, u32 key, void* value) {
    return HashChain_Insert(tab, key, value, [tab] { return TakeNode(tab->store); });
}

void* HashFixed_Find(const HashFixed* tab, u32 key) {
    return HashChain_Find(tab, key);
}

u32 HashFixed_FindAll(const HashFixed* tab, u32 key, void** out, u32 max) {
    if (!tab->bucketCount) return 0;
    u32 found = 0;
    // The key is compared because different keys share a chain: with 7 buckets, 3 and 10 both land
    // in bucket 3.
    for (const HashNode* n = *HashChain_Of(tab, key); n && found < max; n = n->next)
        if (n->key == key) out[found++] = n->value;
    return found;
}

int HashFixed_Remove(HashFixed* tab, u32 key) {
    return HashChain_RemoveFirst(tab, key, false, nullptr, nullptr, GiveTo(tab));
}

int HashFixed_Remove1(HashFixed* tab, u32 key, void** value) {
    return HashChain_RemoveFirst(tab, key, false, nullptr, value, GiveTo(tab));
}

int HashFixed_RemoveSpecific(HashFixed* tab, u32 key, void* value) {
    return HashChain_RemoveFirst(tab, key, true, value, nullptr, GiveTo(tab));
}

u32 HashFixed_NumEntries(const HashFixed* tab) {
    return tab->entryCount;
}

void HashFixed_Call(HashFixed* tab, void (*fn)(HashFixed*, u32, void*, void*), void* user) {
    HashChain_Each(tab, [&](HashNode* n) { fn(tab, n->key, n->value, user); });
}

void HashFixed_Flush(HashFixed* tab) {
    HashChain_Flush(tab, GiveTo(tab));
}

// No flush is needed, since the nodes go with their array. The values stay the caller's to
// release.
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
