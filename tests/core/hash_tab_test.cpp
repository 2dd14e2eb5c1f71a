// Behaviour shared by the two chained tables, then what each has of its own.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "core/hash_fixed.h"
#include "core/hash_tab.h"

namespace {

// Makes a distinct pointer value out of a number. The tests only compare these pointers and never
// dereference them; V(0) is null.
void* V(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Gives HashTab the static interface that the shared tests call through TypeParam. FixedOps has to
// offer the same names and signatures, or the typed tests do not compile for both tables.
struct TabOps {
    using Table = HashTab;
    static Table* New(u32 buckets) { return HashTab_New(buckets); }
    static int Insert(Table* t, u32 k, void* v) { return HashTab_Insert(t, k, v); }
    static void* Find(Table* t, u32 k) { return HashTab_Find(t, k); }
    static void Remove(Table* t, u32 k) { HashTab_Remove(t, k); }
    static u32 Num(Table* t) { return HashTab_NumEntries(t); }
    static void Flush(Table* t) { HashTab_Flush(t); }
    static void Delete(Table* t) { HashTab_Delete(t); }
    // Removes the very entry being visited, so the walk must not depend on that entry once the
    // callback has returned.
    static void RemoveAllByCall(Table* t) {
        HashTab_Call(
            t, [](HashTab* tab, u32 key, void*, void*) { HashTab_Remove(tab, key); }, nullptr);
    }
    static std::vector<u32> KeysByCall(Table* t) {
        std::vector<u32> keys;
        // The lambda captures nothing; the vector reaches it through the user pointer, which is
        // handed to every callback.
        HashTab_Call(
            t,
            [](HashTab*, u32 key, void*, void* user) {
                static_cast<std::vector<u32>*>(user)->push_back(key);
            },
            &keys);
        return keys;
    }
};

struct FixedOps {
    using Table = HashFixed;
    // Room for 64 entries is more than any shared test stores at once (at most 50 keys in the
    // random one), so a full table never makes the two kinds differ.
    static Table* New(u32 buckets) { return HashFixed_New(buckets, 64); }
    static int Insert(Table* t, u32 k, void* v) { return HashFixed_Insert(t, k, v); }
    static void* Find(Table* t, u32 k) { return HashFixed_Find(t, k); }
    static void Remove(Table* t, u32 k) { HashFixed_Remove(t, k); }
    static u32 Num(Table* t) { return HashFixed_NumEntries(t); }
    static void Flush(Table* t) { HashFixed_Flush(t); }
    static void Delete(Table* t) { HashFixed_Delete(t); }
    static void RemoveAllByCall(Table* t) {
        HashFixed_Call(
            t, [](HashFixed* tab, u32 key, void*, void*) { HashFixed_Remove(tab, key); }, nullptr);
    }
    static std::vector<u32> KeysByCall(Table* t) {
        std::vector<u32> keys;
        HashFixed_Call(
            t,
            [](HashFixed*, u32 key, void*, void* user) {
                static_cast<std::vector<u32>*>(user)->push_back(key);
            },
            &keys);
        return keys;
    }
};

// Owns the tables a test makes: Make records each one and TearDown deletes them, also when a
// failed ASSERT leaves the test early. Tests must not delete such a table themselves.
template <typename Ops> class ChainedHash : public testing::Test {
  protected:
    using Table = typename Ops::Table;
    Table* Make(u32 buckets) {
        Table* t = Ops::New(buckets);
        tables.push_back(t);
        return t;
    }
    void TearDown() override {
        for (Table* t : tables)
            Ops::Delete(t);
    }
    std::vector<Table*> tables;
};

using Kinds = testing::Types<TabOps, FixedOps>;
// Runs each TYPED_TEST once per type in Kinds. The fixture is then a dependent base class, which
// is why the tests have to write this->Make.
TYPED_TEST_SUITE(ChainedHash, Kinds);

} // namespace

TYPED_TEST(ChainedHash, SecondInsertReplacesUnlessDuplicatesAreOn) {
    using Ops = TypeParam;
    auto* t = this->Make(7);
    Ops::Insert(t, 42, V(1));
    Ops::Insert(t, 42, V(2));
    EXPECT_EQ(Ops::Num(t), 1u);
    EXPECT_EQ(Ops::Find(t, 42), V(2));

    auto* d = this->Make(7);
    // Set before the first insert, so that the second 42 is added beside the first instead of
    // replacing its value.
    d->flags |= HASH_DUPLICATES;
    Ops::Insert(d, 42, V(1));
    Ops::Insert(d, 42, V(2));
    EXPECT_EQ(Ops::Num(d), 2u);
    EXPECT_EQ(Ops::Find(d, 42), V(2));
    Ops::Remove(d, 42); // the most recent goes first
    EXPECT_EQ(Ops::Find(d, 42), V(1));
}

TYPED_TEST(ChainedHash, KeysSharingABucketSurviveEachOthersRemoval) {
    using Ops = TypeParam;
    constexpr u32 kBuckets = 11;
    for (bool removeFirst : {true, false}) {
        auto* t = this->Make(kBuckets);
        // 5, 16 and 27 all leave remainder 5. New entries go to the front, so the chain reads 27,
        // 16, 5: removing keys[0] unlinks its tail and removing keys[2] its head.
        u32 keys[] = {5, 5 + kBuckets, 5 + 2 * kBuckets};
        for (u32 k : keys)
            Ops::Insert(t, k, V(k));
        Ops::Remove(t, removeFirst ? keys[0] : keys[2]);
        // 82 also belongs to bucket 5, so the whole chain is searched before the key is found
        // missing.
        Ops::Remove(t, 5 + 7 * kBuckets); // missing: changes nothing
        EXPECT_EQ(Ops::Num(t), 2u);
        EXPECT_EQ(Ops::Find(t, keys[1]), V(keys[1]));
        EXPECT_EQ(Ops::Find(t, removeFirst ? keys[2] : keys[0]), V(removeFirst ? keys[2] : keys[0]));
        EXPECT_EQ(Ops::Find(t, removeFirst ? keys[0] : keys[2]), nullptr);
    }
}

TYPED_TEST(ChainedHash, CallVisitsBucketByBucketAndMayRemoveWhatItIsGiven) {
    using Ops = TypeParam;
    auto* t = this->Make(4);
    for (u32 k : {1u, 5u, 2u, 4u, 9u})
        Ops::Insert(t, k, V(k + 100));
    // Bucket 0: 4; bucket 1: 9, 5, 1 (newest first); bucket 2: 2.
    EXPECT_EQ(Ops::KeysByCall(t), (std::vector<u32>{4, 9, 5, 1, 2}));
    // The insert of 5 afterwards goes into bucket 1, which held three entries, and shows that its
    // chain was left usable.
    Ops::RemoveAllByCall(t);
    EXPECT_EQ(Ops::Num(t), 0u);
    EXPECT_TRUE(Ops::KeysByCall(t).empty());
    Ops::Insert(t, 5, V(1));
    EXPECT_EQ(Ops::Find(t, 5), V(1));
}

TYPED_TEST(ChainedHash, FlushEmptiesEveryBucket) {
    using Ops = TypeParam;
    auto* t = this->Make(3);
    // 20 keys over 3 buckets make chains of 6 or 7 entries. The value is k + 1 because key 0 would
    // otherwise store null, which Find cannot tell from a missing key.
    for (u32 k = 0; k < 20; ++k)
        Ops::Insert(t, k, V(k + 1));
    Ops::Flush(t);
    EXPECT_EQ(Ops::Num(t), 0u);
    for (u32 k = 0; k < 20; ++k)
        EXPECT_EQ(Ops::Find(t, k), nullptr);
    EXPECT_EQ(Ops::Insert(t, 7, V(7)), 1);
    EXPECT_EQ(Ops::Find(t, 7), V(7));
}

TYPED_TEST(ChainedHash, TableOfNoBucketsHoldsNothing) {
    using Ops = TypeParam;
    auto* t = this->Make(0);
    ASSERT_NE(t, nullptr);
    // There is no remainder by zero, so no bucket can be chosen: the insert reports 0 and the
    // other calls find nothing to do.
    EXPECT_EQ(Ops::Insert(t, 3, V(1)), 0);
    EXPECT_EQ(Ops::Find(t, 3), nullptr);
    Ops::Remove(t, 3);
    EXPECT_EQ(Ops::Num(t), 0u);
}

TYPED_TEST(ChainedHash, AgreesWithAMapOverRandomOperations) {
    using Ops = TypeParam;
    auto* t = this->Make(13);
    std::map<u32, uintptr_t> model;
    // The fixed seed repeats the same operations on every run, so a reported step number can be
    // reproduced.
    std::mt19937 rng(7);
    for (int step = 0; step < 4000; ++step) {
        // The remainder is taken first, then multiplied modulo 2^32. The multiplier is odd, so the
        // 50 small numbers stay 50 different keys.
        u32 key = rng() % 50 * 0x9E3779B1u; // few distinct keys, spread over the buckets
        // Never 0, so a null from Find can only mean that the key is missing.
        uintptr_t value = rng() % 1000 + 1;
        switch (rng() % 3) {
        case 0:
            // Once all 50 keys are present this skips replacing inserts too, until a removal makes
            // room.
            if (model.size() < 50) {
                Ops::Insert(t, key, V(value));
                model[key] = value;
            }
            break;
        case 1:
            Ops::Remove(t, key);
            model.erase(key);
            break;
        default:
            auto it = model.find(key);
            ASSERT_EQ(Ops::Find(t, key), it == model.end() ? nullptr : V(it->second)) << "step " << step;
        }
        // Compared after every step, so a replacement counted as a new entry, or the removal of a
        // missing key counted as a real one, shows up at once.
        ASSERT_EQ(Ops::Num(t), model.size());
    }
}

TEST(HashTab, BucketIsTheRemainderOfEveryKey) {
    std::mt19937 rng(11);
    for (u32 buckets :
         {1u, 2u, 3u, 7u, 64u, 251u, 4093u, 65521u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        // Depends on the bucket count alone, so one value serves all keys. Hash_Bucket has to give
        // exactly key % buckets with it, up to the largest 32-bit count.
        u64 magic = Hash_BucketMagic(buckets);
        // These sit on both sides of a multiple of the count and at the ends of the 32-bit range.
        // For 0xFFFFFFFF buckets, buckets + 1 wraps to 0, which is still a valid key.
        std::vector<u32> keys = {0,          1,          buckets - 1, buckets,   buckets + 1,
                                 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE,  0xFFFFFFFF};
        for (int i = 0; i < 2000; ++i)
            keys.push_back(rng());
        for (u32 key : keys)
            ASSERT_EQ(Hash_Bucket(key, magic, buckets), key % buckets) << key << " % " << buckets;
    }
}

TEST(HashTab, FlushBucketConditionalFreesMatchingNodesOfOneBucket) {
    HashTab* t = HashTab_New(5);
    for (u32 k : {0u, 5u, 10u, 15u, 1u, 6u})
        HashTab_Insert(t, k, V(k));
    // Odd values in bucket 0 go (keys 5 and 15); bucket 1 keeps its odd key 1.
    HashTab_FlushBucket_Conditional(
        t, [](HashTab*, u32, void* value, void*) { return reinterpret_cast<uintptr_t>(value) % 2 == 1; },
        nullptr, 0);
    // Keys 0, 10, 1 and 6 remain of the six. Key 0 is counted although its stored value is null.
    EXPECT_EQ(HashTab_NumEntries(t), 4u);
    EXPECT_EQ(HashTab_Find(t, 5), nullptr);
    EXPECT_EQ(HashTab_Find(t, 15), nullptr);
    EXPECT_EQ(HashTab_Find(t, 10), V(10));
    EXPECT_EQ(HashTab_Find(t, 0), nullptr); // a stored null reads as missing
    EXPECT_EQ(HashTab_Find(t, 1), V(1));
    HashTab_FlushBucket_Conditional(
        t, [](HashTab*, u32, void*, void*) { return true; }, nullptr, 5); // no such bucket
    EXPECT_EQ(HashTab_NumEntries(t), 4u);

    // Turning the flag on first gives the disable call something to clear: the insert of 10 then
    // replaces its value and the count stays at 4.
    t->flags |= HASH_DUPLICATES;
    HashTab_DuplicatesDisable(t);
    HashTab_Insert(t, 10, V(11));
    EXPECT_EQ(HashTab_NumEntries(t), 4u);
    EXPECT_EQ(HashTab_Find(t, 10), V(11));
    HashTab_Delete(t);
}

TEST(HashFixed, HoldsAtMostItsCapacity) {
    HashFixed* t = HashFixed_New(8, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(HashFixed_Insert(t, 1, V(1)), 1);
    EXPECT_EQ(HashFixed_Insert(t, 2, V(2)), 1);
    // With both nodes in use a new key is refused with 0, and the entries already held stay as
    // they were.
    EXPECT_EQ(HashFixed_Insert(t, 3, V(3)), 0);
    EXPECT_EQ(HashFixed_NumEntries(t), 2u);
    EXPECT_EQ(HashFixed_Find(t, 3), nullptr);
    EXPECT_EQ(HashFixed_Insert(t, 2, V(22)), 1); // replacing needs no node
    EXPECT_EQ(HashFixed_Remove(t, 1), 1);
    EXPECT_EQ(HashFixed_Remove(t, 1), 0);
    // The node given back by removing key 1 makes room for the key that was refused before.
    EXPECT_EQ(HashFixed_Insert(t, 3, V(3)), 1);
    EXPECT_EQ(HashFixed_Find(t, 3), V(3));
    EXPECT_EQ(HashFixed_Find(t, 2), V(22));
    HashFixed_Flush(t);
    EXPECT_EQ(t->store->used, 0u);
    // Each insert returns 1, so a sum of 2 shows that the flush gave back the full capacity.
    EXPECT_EQ(HashFixed_Insert(t, 4, V(4)) + HashFixed_Insert(t, 5, V(5)), 2);
    HashFixed_Delete(t);
}

TEST(HashFixed, DuplicatesFindAllAndTheRemovals) {
    HashFixed* t = HashFixed_New(3, 16);
    HashFixed_DuplicatesEnable(t);
    // Key 7 holds a, b, c (c newest); key 10 shares its bucket.
    HashFixed_Insert(t, 7, V(0xA));
    HashFixed_Insert(t, 10, V(0x10));
    HashFixed_Insert(t, 7, V(0xB));
    HashFixed_Insert(t, 7, V(0xC));

    void* out[4] = {};
    // Newest first, and only entries whose key matches: 10 and 4 share bucket 1 with 7 (all leave
    // remainder 1 by 3) but are not mixed in. The limit comes after the output array here, the
    // other way round from HashCompact_FindAll.
    EXPECT_EQ(HashFixed_FindAll(t, 7, out, 4), 3u);
    EXPECT_EQ((std::vector<void*>(out, out + 3)), (std::vector<void*>{V(0xC), V(0xB), V(0xA)}));
    EXPECT_EQ(HashFixed_FindAll(t, 7, out, 2), 2u);
    EXPECT_EQ(HashFixed_FindAll(t, 4, out, 4), 0u);

    // Key and value must both match, and 0xB was stored once, so the second try returns 0.
    EXPECT_EQ(HashFixed_RemoveSpecific(t, 7, V(0xB)), 1);
    EXPECT_EQ(HashFixed_RemoveSpecific(t, 7, V(0xB)), 0);
    EXPECT_EQ(HashFixed_RemoveSpecific(t, 10, V(0xA)), 0); // value held by another key

    void* value = nullptr;
    // Takes the newest entry of the key and hands out its value. For the missing key 8 it returns
    // 0 and leaves the output variable alone.
    EXPECT_EQ(HashFixed_Remove1(t, 7, &value), 1);
    EXPECT_EQ(value, V(0xC));
    EXPECT_EQ(HashFixed_Remove1(t, 8, &value), 0);
    EXPECT_EQ(value, V(0xC));

    EXPECT_EQ(HashFixed_FindAll(t, 7, out, 4), 1u);
    EXPECT_EQ(out[0], V(0xA));
    EXPECT_EQ(HashFixed_Find(t, 10), V(0x10));
    // Four inserts less two removals; the store's count of used nodes has to fall along with the
    // entry count.
    EXPECT_EQ(HashFixed_NumEntries(t), 2u);
    EXPECT_EQ(t->store->used, 2u);
    HashFixed_Delete(t);
}
