// Chained hash tables keyed by 32-bit keys (usually name keys). A key's bucket is key modulo the
// bucket count; new nodes go to the head of their bucket's chain. HashTab takes each node from the
// current heap.
#pragma once
#include "host/os/types.h"

struct HashNode {
    HashNode* next;
    u32 key;
    void* value;
};

constexpr u32 HASH_DUPLICATES = 1; // flags bit 0: one key may hold several values

struct HashTab {
    u32 flags;
    u32 bucketCount;
    u32 entryCount;
    HashNode** buckets; // bucketCount chains, in the same allocation behind the record
    u64 bucketMagic;    // Hash_BucketMagic(bucketCount)
};

// key % buckets without a division: magic is 2^64 / buckets rounded up, which gives the exact
// remainder for every 32-bit key and bucket count (Lemire, Kaser and Kurz, "Faster remainder by
// direct computation", 2019).
inline u64 Hash_BucketMagic(u32 buckets) {
    return buckets ? ~u64(0) / buckets + 1 : 0;
}
inline u32 Hash_Bucket(u32 key, u64 magic, u32 buckets) {
    return u32((static_cast<unsigned __int128>(magic * key) * buckets) >> 64);
}

// A table with no entries and duplicates off, or null. A table of 0 buckets holds nothing.
HashTab* HashTab_New(u32 buckets);
// With duplicates off an existing entry of the key takes the new value; otherwise a node is added.
// Returns 1 when the value is stored, 0 when no node could be had.
int HashTab_Insert(HashTab* tab, u32 key, void* value);
// The most recent value stored under the key, or null.
void* HashTab_Find(const HashTab* tab, u32 key);
// Removes the most recent entry of the key.
void HashTab_Remove(HashTab* tab, u32 key);
u32 HashTab_NumEntries(const HashTab* tab);
// Calls fn for every entry, bucket by bucket and along each chain; fn may remove the entry it is
// given, but no other.
void HashTab_Call(HashTab* tab, void (*fn)(HashTab*, u32 key, void* value, void* user), void* user);
// Frees every node of one bucket for which fn returns true; fn must not change the table.
void HashTab_FlushBucket_Conditional(HashTab* tab, bool (*fn)(HashTab*, u32 key, void* value, void* user),
                                     void* user, u32 bucket);
void HashTab_Flush(HashTab* tab);
void HashTab_Delete(HashTab* tab);
void HashTab_DuplicatesDisable(HashTab* tab);
