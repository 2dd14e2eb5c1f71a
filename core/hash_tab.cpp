#include "core/hash_tab.h"

#include "core/heap.h"

namespace {
HashNode** ChainOf(const HashTab* tab, u32 key) {
    return &tab->buckets[Hash_Bucket(key, tab->bucketMagic, tab->bucketCount)];
}
} // namespace

HashTab* HashTab_New(u32 buckets) {
    u64 bytes = sizeof(HashTab) + u64(buckets) * sizeof(HashNode*);
    if (bytes > 0xFFFFFFFFu) return nullptr;
    HashTab* tab = static_cast<HashTab*>(_Mem_Alloc(u32(bytes)));
    if (!tab) return nullptr;
    tab->flags = 0;
    tab->bucketCount = buckets;
    tab->entryCount = 0;
    tab->bucketMagic = Hash_BucketMagic(buckets);
    tab->buckets = buckets ? reinterpret_cast<HashNode**>(tab + 1) : nullptr;
    for (u32 b = 0; b < buckets; ++b)
        tab->buckets[b] = nullptr;
    return tab;
}

int HashTab_Insert(HashTab* tab, u32 key, void* value) {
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
    HashNode* n = static_cast<HashNode*>(_Mem_Alloc(sizeof(HashNode)));
    if (!n) return 0;
    n->key = key;
    n->value = value;
    n->next = *chain;
    *chain = n;
    ++tab->entryCount;
    return 1;
}

void* HashTab_Find(const HashTab* tab, u32 key) {
    if (!tab->bucketCount) return nullptr;
    for (const HashNode* n = *ChainOf(tab, key); n; n = n->next)
        if (n->key == key) return n->value;
    return nullptr;
}

void HashTab_Remove(HashTab* tab, u32 key) {
    if (!tab->bucketCount) return;
    for (HashNode** link = ChainOf(tab, key); *link; link = &(*link)->next) {
        HashNode* n = *link;
        if (n->key == key) {
            *link = n->next;
            Mem_Free(n);
            --tab->entryCount;
            return;
        }
    }
}

u32 HashTab_NumEntries(const HashTab* tab) {
    return tab->entryCount;
}

void HashTab_Call(HashTab* tab, void (*fn)(HashTab*, u32, void*, void*), void* user) {
    for (u32 b = 0; b < tab->bucketCount; ++b) {
        for (HashNode* n = tab->buckets[b]; n;) {
            HashNode* next = n->next;
            fn(tab, n->key, n->value, user);
            n = next;
        }
    }
}

void HashTab_FlushBucket_Conditional(HashTab* tab, bool (*fn)(HashTab*, u32, void*, void*), void* user,
                                     u32 bucket) {
    if (bucket >= tab->bucketCount) return;
    for (HashNode** link = &tab->buckets[bucket]; *link;) {
        HashNode* n = *link;
        if (fn(tab, n->key, n->value, user)) {
            *link = n->next;
            Mem_Free(n);
            --tab->entryCount;
        } else {
            link = &n->next;
        }
    }
}

void HashTab_Flush(HashTab* tab) {
    for (u32 b = 0; b < tab->bucketCount; ++b) {
        for (HashNode* n = tab->buckets[b]; n;) {
            HashNode* next = n->next;
            Mem_Free(n);
            n = next;
        }
        tab->buckets[b] = nullptr;
    }
    tab->entryCount = 0;
}

void HashTab_Delete(HashTab* tab) {
    if (!tab) return;
    HashTab_Flush(tab);
    Mem_Free(tab);
}

void HashTab_DuplicatesDisable(HashTab* tab) {
    tab->flags &= ~HASH_DUPLICATES;
}
