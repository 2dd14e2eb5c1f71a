/*
 * Keeps a chained hash table whose nodes are separate heap allocations, by handing NewNode and
 * FreeNode to the HashChain functions. Only the conditional bucket flush walks and unlinks a chain
 * here.
 */
#include "core/hash_tab.h"

#include "core/hash_chain.h"
#include "core/heap.h"

namespace {
HashNode* NewNode() {
    return static_cast<HashNode*>(_Mem_Alloc(sizeof(HashNode)));
}
void FreeNode(HashNode* n) {
    Mem_Free(n);
}
} // namespace

HashTab* HashTab_New(u32 buckets) {
    u64 bytes = sizeof(HashTab) + u64(buckets) * sizeof(HashNode*);
    if (bytes > 0xFFFFFFFFu) return nullptr;
    HashTab* tab = static_cast<HashTab*>(_Mem_Alloc(u32(bytes)));
    if (!tab) return nullptr;
    HashChain_Init(tab, buckets);
    return tab;
}

int HashTab_Insert(HashTab* tab, u32 key, void* value) {
    return HashChain_Insert(tab, key, value, NewNode);
}

void* HashTab_Find(const HashTab* tab, u32 key) {
    return HashChain_Find(tab, key);
}

void HashTab_Remove(HashTab* tab, u32 key) {
    HashChain_RemoveFirst(tab, key, false, nullptr, nullptr, FreeNode);
}

u32 HashTab_NumEntries(const HashTab* tab) {
    return tab->entryCount;
}

void HashTab_Call(HashTab* tab, void (*fn)(HashTab*, u32, void*, void*), void* user) {
    HashChain_Each(tab, [&](HashNode* n) { fn(tab, n->key, n->value, user); });
}

void HashTab_FlushBucket_Conditional(HashTab* tab, bool (*fn)(HashTab*, u32, void*, void*), void* user,
                                     u32 bucket) {
    if (bucket >= tab->bucketCount) return;
    // link is the address of the pointer leading to the current node, either the bucket head or a
    // next field, so removing the head is no special case. After a removal link stays put, as it
    // already leads to the following node.
    for (HashNode** link = &tab->buckets[bucket]; *link;) {
        HashNode* n = *link;
        if (fn(tab, n->key, n->value, user)) {
            *link = n->next;
            FreeNode(n);
            --tab->entryCount;
        } else {
            link = &n->next;
        }
    }
}

void HashTab_Flush(HashTab* tab) {
    HashChain_Flush(tab, FreeNode);
}

void HashTab_Delete(HashTab* tab) {
    if (!tab) return;
    // The nodes must go while the table still leads to them.
    HashTab_Flush(tab);
    Mem_Free(tab);
}

void HashTab_DuplicatesDisable(HashTab* tab) {
    tab->flags &= ~HASH_DUPLICATES;
}
