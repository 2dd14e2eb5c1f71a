// HashTab against std::unordered_map on 32-bit name keys (random, as CRCs of names are).
// Both tables get a bucket count close to the key count. The reference map takes its nodes from the C
// library's malloc, HashTab from the current engine heap, as each would in its own program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/malloc_allocator.h"
#include "core/hash_fixed.h"
#include "core/hash_tab.h"

namespace {

std::vector<uint32_t> NameKeys(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> keys;
    while (keys.size() < n) {
        uint32_t k = rng();
        if (seen.insert(k).second) keys.push_back(k);
    }
    return keys;
}

// A prime just below n (n >= 3), as the engine sizes its tables.
uint32_t BucketsFor(size_t n) {
    for (uint32_t b = uint32_t(n);; --b) {
        bool prime = b > 1;
        for (uint32_t d = 2; d * d <= b && prime; ++d)
            prime = b % d != 0;
        if (prime) return b;
    }
}

using Map = std::unordered_map<uint32_t, void*, std::hash<uint32_t>, std::equal_to<uint32_t>,
                               MallocAllocator<std::pair<const uint32_t, void*>>>;

void* ValueOf(uint32_t k) {
    return reinterpret_cast<void*>(uintptr_t(k) | 1);
}

// Lookups of present keys in shuffled order, or of absent keys.
template <bool Hit> void BM_HashTabFind(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<uint32_t> keys = NameKeys(n, 1);
    HashTab* tab = HashTab_New(BucketsFor(n));
    for (uint32_t k : keys)
        HashTab_Insert(tab, k, ValueOf(k));
    std::vector<uint32_t> probe = Hit ? keys : NameKeys(2 * n, 1);
    if (!Hit) probe.erase(probe.begin(), probe.begin() + long(n));
    std::shuffle(probe.begin(), probe.end(), std::mt19937(2));
    for (auto _ : state) {
        for (uint32_t k : probe)
            benchmark::DoNotOptimize(HashTab_Find(tab, k));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    HashTab_Delete(tab);
}

template <bool Hit> void BM_UnorderedMapFind(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<uint32_t> keys = NameKeys(n, 1);
    Map map;
    map.reserve(n);
    for (uint32_t k : keys)
        map.emplace(k, ValueOf(k));
    std::vector<uint32_t> probe = Hit ? keys : NameKeys(2 * n, 1);
    if (!Hit) probe.erase(probe.begin(), probe.begin() + long(n));
    std::shuffle(probe.begin(), probe.end(), std::mt19937(2));
    for (auto _ : state) {
        for (uint32_t k : probe) {
            auto it = map.find(k);
            benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

// Filling an empty table with n keys, then emptying it. HashTab takes every node from the current
// heap, so this measures the allocator as much as the table.
void BM_HashTabInsert(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<uint32_t> keys = NameKeys(n, 3);
    HashTab* tab = HashTab_New(BucketsFor(n));
    for (auto _ : state) {
        for (uint32_t k : keys)
            HashTab_Insert(tab, k, ValueOf(k));
        HashTab_Flush(tab);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    HashTab_Delete(tab);
}

// The same over a fixed node store: the table's own work, without the allocator.
void BM_HashFixedInsert(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<uint32_t> keys = NameKeys(n, 3);
    HashFixed* tab = HashFixed_New(BucketsFor(n), uint32_t(n));
    for (auto _ : state) {
        for (uint32_t k : keys)
            HashFixed_Insert(tab, k, ValueOf(k));
        HashFixed_Flush(tab);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    HashFixed_Delete(tab);
}

void BM_UnorderedMapInsert(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<uint32_t> keys = NameKeys(n, 3);
    Map map;
    map.reserve(n);
    for (auto _ : state) {
        for (uint32_t k : keys)
            map.insert_or_assign(k, ValueOf(k));
        map.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

} // namespace

BENCHMARK(BM_HashTabFind<true>)->Arg(251)->Arg(4096)->Arg(65536);
BENCHMARK(BM_UnorderedMapFind<true>)->Arg(251)->Arg(4096)->Arg(65536);
BENCHMARK(BM_HashTabFind<false>)->Arg(251)->Arg(4096)->Arg(65536);
BENCHMARK(BM_UnorderedMapFind<false>)->Arg(251)->Arg(4096)->Arg(65536);
BENCHMARK(BM_HashTabInsert)->Arg(251)->Arg(4096)->Arg(65536);
BENCHMARK(BM_HashFixedInsert)->Arg(251)->Arg(4096)->Arg(65536);
BENCHMARK(BM_UnorderedMapInsert)->Arg(251)->Arg(4096)->Arg(65536);
