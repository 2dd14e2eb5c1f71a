// The bucket and chain work shared by the chained hash tables (HashTab, HashFixed). Both tables
// have the same bucket fields; they differ only in where a node comes from and goes back to,
// which the caller passes in.
#pragma once
#include "core/hash_tab.h"

// No entries, no flags, every chain empty; the bucket array lies behind the record.
template <class Tab> void HashChain_Init(Tab* tab, u32 buckets) {
    tab->flags = 0;
    tab->bucketCount = buckets;
    tab->entryCount = 0;
    tab->buckets = buckets ? reinterpret_cast<HashNode**>(tab + 1) : nullptr;
    for (u32 b = 0; b < buckets; ++b)
        tab->buckets[b] = nullptr;
    tab->bucketMagic = Hash_BucketMagic(buckets);
}

// The chain the key falls in; the table has buckets.
template <class Tab> HashNode** HashChain_Of(const Tab* tab, u32 key) {
    return &tab->buckets[Hash_Bucket(key, tab->bucketMagic, tab->bucketCount)];
}

// With duplicates off an existing entry of the key takes the new value; otherwise a node from
// take() goes to the head of the chain. 1 when stored, 0 without buckets or node.
template <class Tab, class Take> int HashChain_Insert(Tab* tab, u32 key, void* value, Take take) {
    if (!tab->bucketCount) return 0;
    HashNode** chain = HashChain_Of(tab, key);
    if (!(tab->flags & HASH_DUPLICATES)) {
        for (HashNode* n = *chain; n; n = n->next) {
            if (n->key == key) {
                n->value = value;
                return 1;
            }
        }
    }
    HashNode* n = take();
    if (!n) return 0;
    n->key = key;
    n->value = value;
    n->next = *chain;
    *chain = n;
    ++tab->entryCount;
    return 1;
}

// The most recent value of the key, or null.
template <class Tab> void* HashChain_Find(const Tab* tab, u32 key) {
    if (!tab->bucketCount) return nullptr;
    for (const HashNode* n = *HashChain_Of(tab, key); n; n = n->next)
        if (n->key == key) return n->value;
    return nullptr;
}

// Unlinks the most recent node of the key (with that value too when matchValue), hands out its
// value and gives the node to give(node). 1, or 0 when there is none.
template <class Tab, class Give>
int HashChain_RemoveFirst(Tab* tab, u32 key, bool matchValue, void* value, void** out, Give give) {
    if (!tab->bucketCount) return 0;
    for (HashNode** link = HashChain_Of(tab, key); *link; link = &(*link)->next) {
        HashNode* n = *link;
        if (n->key != key || (matchValue && n->value != value)) continue;
        if (out) *out = n->value;
        *link = n->next;
        give(n);
        --tab->entryCount;
        return 1;
    }
    return 0;
}

// Calls fn(node) for every node, bucket by bucket and along each chain; the next node is read
// before fn, so fn may unlink or free the node it is given.
template <class Tab, class Fn> void HashChain_Each(Tab* tab, Fn fn) {
    for (u32 b = 0; b < tab->bucketCount; ++b) {
        for (HashNode* n = tab->buckets[b]; n;) {
            HashNode* next = n->next;
            fn(n);
            n = next;
        }
    }
}

// Gives every node to give(node) and empties every chain.
template <class Tab, class Give> void HashChain_Flush(Tab* tab, Give give) {
    HashChain_Each(tab, give);
    for (u32 b = 0; b < tab->bucketCount; ++b)
        tab->buckets[b] = nullptr;
    tab->entryCount = 0;
}
