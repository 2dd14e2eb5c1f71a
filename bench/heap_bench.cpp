// Engine heap allocation and freeing against the C library's malloc and free, on deterministic
// mixes of requests over a set of live blocks: each step frees the block held in a
// slot (when there is one) and allocates a new one there, so the free list stays fragmented.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/heap.h"

namespace {

constexpr int kSlots = 1024;
constexpr int kSteps = 8192;

struct Step {
    u32 slot;
    u32 size;
};

// Mix 0: mostly small requests, some medium, a few large: 50% 8-64, 30% 65-512, 20% 513-4096 bytes.
// Mix 1: small objects only, 8-32 bytes.
std::vector<Step> MakeSteps(int mix) {
    std::vector<Step> s;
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

const std::vector<Step>& Steps(int mix) {
    static const std::vector<Step> mixes[2] = {MakeSteps(0), MakeSteps(1)};
    return mixes[mix];
}

template <typename Alloc, typename Free> void RunMix(benchmark::State& state, Alloc alloc, Free free) {
    const std::vector<Step>& steps = Steps(int(state.range(0)));
    std::vector<void*> slots(kSlots, nullptr);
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

} // namespace

// Argument: the mix (0 mixed sizes, 1 small objects).
BENCHMARK(BM_Malloc)->Arg(0)->Arg(1);
BENCHMARK(BM_EngineCurrentHeap)->Arg(0)->Arg(1);
BENCHMARK(BM_EngineManagerHeap)->Arg(0)->Arg(1);
