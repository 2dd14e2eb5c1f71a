// Engine heap allocation and freeing against the C library's malloc and free, on deterministic
// mixes of requests over a set of live blocks: each step frees the block held in a
// slot (when there is one) and allocates a new one there, so the free list stays fragmented.
// The same at 1k to 512k live blocks shows how the cost of a step grows with their number, and a
// hash map filled through the engine's operator new shows it as the program meets it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <vector>

#include "bench/malloc_allocator.h"
#include "core/heap.h"
#include "core/heap_index.h"
#include "core/heap_internal.h"

namespace {

constexpr int kSlots = 1024;
constexpr int kSteps = 8192;

struct Step {
    u32 slot;
    u32 size;
};

// The benchmarks' own arrays come from malloc: a static made while a benchmark's heap is pushed would
// outlive that heap, and the measured heap holds only what is measured.
template <typename T> using HostVector = std::vector<T, MallocAllocator<T>>;

// Mix 0: mostly small requests, some medium, a few large: 50% 8-64, 30% 65-512, 20% 513-4096 bytes.
// Mix 1: small objects only, 8-32 bytes.
HostVector<Step> MakeSteps(int mix) {
    HostVector<Step> s;
    s.reserve(kSteps);
    u32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int i = 0; i < kSteps; ++i) {
        u32 pick = next() % 10, size;
        if (mix == 1)
            size = 8 + next() % 25;
        else if (pick < 5)
            size = 8 + next() % 57;
        else if (pick < 8)
            size = 65 + next() % 448;
        else
            size = 513 + next() % 3584;
        s.push_back({next() % kSlots, size});
    }
    return s;
}

const HostVector<Step>& Steps(int mix) {
    static const HostVector<Step> mixes[2] = {MakeSteps(0), MakeSteps(1)};
    return mixes[mix];
}

template <typename Alloc, typename Free> void RunMix(benchmark::State& state, Alloc alloc, Free free) {
    const HostVector<Step>& steps = Steps(int(state.range(0)));
    HostVector<void*> slots(kSlots, nullptr);
    for (const Step& s : steps) { // warm up: the live set and the free list take shape
        free(slots[s.slot]);
        slots[s.slot] = alloc(s.size);
    }
    for (auto _ : state) {
        for (const Step& s : steps) {
            free(slots[s.slot]);
            slots[s.slot] = alloc(s.size);
            benchmark::DoNotOptimize(slots[s.slot]);
        }
    }
    for (void* p : slots) free(p);
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_Malloc(benchmark::State& state) {
    RunMix(
        state, [](u32 size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

// The current heap with nothing pushed: requests up to 32 bytes take cells.
void BM_EngineCurrentHeap(benchmark::State& state) {
    Mem_Init();
    RunMix(
        state, [](u32 size) { return _Mem_AllocAlign(size, ALIGN_16); }, [](void* p) { Mem_Free(p); });
}

// A manager's heap pushed: every request goes through the best-fit search.
void BM_EngineManagerHeap(benchmark::State& state) {
    Heap* heap = Heap_NewInMem2(HostHeapSize(0x400000), "bench", ALIGN_32);
    Mem_SetHeap(heap);
    RunMix(
        state, [heap](u32 size) { return Heap_AllocAlign(heap, size, ALIGN_16); },
        [](void* p) { Heap_Free(p); });
    Mem_SetHeap(nullptr);
    Heap_Delete(heap);
}

// Steps over `live` blocks of 8-128 bytes: a random block is freed and another allocated in its place.
// The heap is first filled and turned over once (up to 64k steps), so the free list has its shape.
template <typename Alloc, typename Free, typename Count = void (*)(benchmark::State&)>
void RunLive(benchmark::State& state, Alloc alloc, Free free, Count count = [](benchmark::State&) {}) {
    const u32 live = u32(state.range(0));
    HostVector<void*> slots(live);
    u32 seed = 777;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (void*& p : slots)
        p = alloc(8 + next() % 121);
    const u32 warm = live < 65536 ? live : 65536;
    for (u32 i = 0; i < warm; ++i) {
        void*& p = slots[next() % live];
        free(p);
        p = alloc(8 + next() % 121);
    }
    constexpr int kLiveSteps = 4096;
    for (auto _ : state) {
        for (int i = 0; i < kLiveSteps; ++i) {
            void*& p = slots[next() % live];
            free(p);
            p = alloc(8 + next() % 121);
            benchmark::DoNotOptimize(p);
        }
    }
    count(state);
    for (void* p : slots)
        free(p);
    state.SetItemsProcessed(state.iterations() * kLiveSteps);
}

void BM_MallocLive(benchmark::State& state) {
    RunLive(
        state, [](u32 size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

// As operator new with nothing pushed: cells of 8 to 128 bytes while they last, then the core1 heap.
void BM_EngineCurrentHeapLive(benchmark::State& state) {
    Mem_Init();
    RunLive(
        state, [](u32 size) { return _Mem_AllocAlign(size, ALIGN_16); }, [](void* p) { Mem_Free(p); });
}

// The same with the cells of 8 to 32 bytes only: requests of 33 to 128 bytes take the best fit of the
// core1 heap (the heap before the size-class cells).
void BM_EngineCurrentHeapLiveNoClasses(benchmark::State& state) {
    Mem_Init();
    SizeCells_Use(false);
    RunLive(
        state, [](u32 size) { return _Mem_AllocAlign(size, ALIGN_16); }, [](void* p) { Mem_Free(p); });
    SizeCells_Use(true);
}

// The free blocks of a heap, counted along its list.
double FreeBlocks(Heap* heap) {
    HeapBlock* rover = heap->rover;
    if (!rover) return 0;
    double n = 0;
    HeapBlock* b = rover;
    do {
        ++n;
        b = Block_Next(b);
    } while (b != rover);
    return n;
}

// A manager heap with its index, or walking its free list (the reference the index must beat).
void RunManagerLive(benchmark::State& state, bool walk) {
    Heap* heap = Heap_NewInMem2(HostHeapSize(0x1000000), "bench live", ALIGN_32);
    if (!heap) return state.SkipWithError("no room for the heap");
    if (walk) HeapIndex_Disable(heap);
    Mem_SetHeap(heap);
    RunLive(
        state, [heap](u32 size) { return Heap_AllocAlign(heap, size, ALIGN_16); },
        [](void* p) { Heap_Free(p); }, [heap](benchmark::State& s) { s.counters["free"] = FreeBlocks(heap); });
    Mem_SetHeap(nullptr);
    Heap_Delete(heap);
}
void BM_EngineManagerHeapLive(benchmark::State& state) {
    RunManagerLive(state, false);
}
void BM_EngineManagerHeapWalkLive(benchmark::State& state) {
    RunManagerLive(state, true);
}

// Filling a hash map with n keys and emptying it, its nodes from the engine's operator new or from
// malloc.
template <typename Map> void RunMapInsert(benchmark::State& state) {
    Mem_Init();
    const size_t n = size_t(state.range(0));
    HostVector<uint32_t> keys(n);
    uint32_t seed = 99;
    for (uint32_t& k : keys)
        k = seed = seed * 1664525u + 1013904223u;
    for (auto _ : state) {
        Map map;
        for (uint32_t k : keys)
            map.emplace(k, nullptr);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

using EngineMap = std::unordered_map<uint32_t, void*>;
using MallocMap = std::unordered_map<uint32_t, void*, std::hash<uint32_t>, std::equal_to<uint32_t>,
                                     MallocAllocator<std::pair<const uint32_t, void*>>>;
void BM_MapInsertEngine(benchmark::State& state) {
    RunMapInsert<EngineMap>(state);
}
void BM_MapInsertMalloc(benchmark::State& state) {
    RunMapInsert<MallocMap>(state);
}

// A hash map holding n keys, its nodes from the engine's operator new or from malloc: each step erases
// one key and inserts another, so the map keeps n live nodes (the cost of one step at that count).
template <typename Map> void RunMapLive(benchmark::State& state) {
    Mem_Init();
    const size_t n = size_t(state.range(0));
    HostVector<uint32_t> keys(n);
    uint32_t seed = 4242;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    Map map;
    map.reserve(n);
    for (uint32_t& k : keys) {
        while (!map.emplace(k = next(), nullptr).second) {}
    }
    constexpr int kMapSteps = 4096;
    size_t at = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMapSteps; ++i) {
            uint32_t& k = keys[at];
            at = (at + 7919) % n;
            map.erase(k);
            while (!map.emplace(k = next(), nullptr).second) {}
        }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMapSteps);
}

void BM_MapLiveEngine(benchmark::State& state) {
    RunMapLive<EngineMap>(state);
}
void BM_MapLiveMalloc(benchmark::State& state) {
    RunMapLive<MallocMap>(state);
}

} // namespace

// Argument: the mix (0 mixed sizes, 1 small objects).
BENCHMARK(BM_Malloc)->Arg(0)->Arg(1);
BENCHMARK(BM_EngineCurrentHeap)->Arg(0)->Arg(1);
BENCHMARK(BM_EngineManagerHeap)->Arg(0)->Arg(1);
// Argument: the number of live blocks.
BENCHMARK(BM_MallocLive)->RangeMultiplier(2)->Range(1 << 10, 1 << 19);
BENCHMARK(BM_EngineCurrentHeapLive)->RangeMultiplier(2)->Range(1 << 10, 1 << 19);
BENCHMARK(BM_EngineCurrentHeapLiveNoClasses)->RangeMultiplier(2)->Range(1 << 10, 1 << 19);
BENCHMARK(BM_EngineManagerHeapLive)->Arg(1 << 8)->Arg(1 << 10)->Arg(1 << 12)->Arg(1 << 14)->Arg(1 << 17)->Arg(1 << 19);
BENCHMARK(BM_EngineManagerHeapWalkLive)->Arg(1 << 8)->Arg(1 << 10)->Arg(1 << 12);
// Argument: the number of keys.
BENCHMARK(BM_MapInsertEngine)->RangeMultiplier(2)->Range(1 << 10, 1 << 19)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapInsertMalloc)->RangeMultiplier(2)->Range(1 << 10, 1 << 19)->Unit(benchmark::kMicrosecond);
// Argument: the number of live nodes.
BENCHMARK(BM_MapLiveEngine)->RangeMultiplier(2)->Range(1 << 10, 1 << 19);
BENCHMARK(BM_MapLiveMalloc)->RangeMultiplier(2)->Range(1 << 10, 1 << 19);
