// The chained hash table over a node store of fixed capacity made at creation: inserting and
// removing never touch the heap.
#pragma once
#include "core/hash_tab.h"

struct HashNodeStore {
    u32 capacity;
    u32 used;
    HashNode** freeStack; // capacity slots; the free nodes lie at [used, capacity)
    HashNode* nodes;      // capacity nodes
};

struct HashFixed {
    u32 flags;
    u32 bucketCount;
    u32 entryCount;
    HashNode** buckets; // in the same allocation behind the record
    HashNodeStore* store;
    u64 bucketMagic; // Hash_BucketMagic(bucketCount)
};

// Four allocations from the current heap: the table with its buckets, the store record, the free
// stack and the nodes. Null when any of them cannot be had.
HashFixed* HashFixed_New(u32 buckets, u32 capacity);
// As HashTab_Insert; stores nothing (0) when every node of the store is in use.
int HashFixed_Insert(HashFixed* tab, u32 key, void* value);
void* HashFixed_Find(const HashFixed* tab, u32 key);
// The values of up to max entries of the key, most recent first; returns how many were found.
u32 HashFixed_FindAll(const HashFixed* tab, u32 key, void** out, u32 max);
// Removes the most recent entry of the key: 1, or 0 when there is none.
int HashFixed_Remove(HashFixed* tab, u32 key);
// The same, handing out the value.
int HashFixed_Remove1(HashFixed* tab, u32 key, void** value);
// Removes the entry with both that key and that value.
int HashFixed_RemoveSpecific(HashFixed* tab, u32 key, void* value);
u32 HashFixed_NumEntries(const HashFixed* tab);
void HashFixed_Call(HashFixed* tab, void (*fn)(HashFixed*, u32 key, void* value, void* user), void* user);
void HashFixed_Flush(HashFixed* tab);
void HashFixed_Delete(HashFixed* tab);
void HashFixed_DuplicatesEnable(HashFixed* tab);
