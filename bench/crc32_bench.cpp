// Name keys against zlib's crc32 over the same bytes: typical names (8-40 bytes) and a 4 KB buffer.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "core/crc32.h"

namespace {

// Lower-case and mixed-case names, so the folding variants meet capitals as well as text that
// needs no change.
const char* const kNames[] = {
    "playerbody",
    "componentcontainer",
    "attack_damagezone",
    "aiworlddbentry",
    "Character_Hero_Default",
    "SoundBank_Ambience_City",
    "descriptor_weapon_pistol_01",
    "rominstance_city_block_north_17",
    "ui_frontend_menu_options_audio_volume",
    "owner_set",
    "Particles_Explosion_Large_Debris_Fire01",
    "script_mission_07_escape",
};
constexpr int kNameCount = sizeof(kNames) / sizeof(kNames[0]);

// Keeps each length beside its name, so variants that take a length don't pay for strlen in the
// timed loop.
struct Sized {
    const char* p;
    unsigned long n;
};

std::vector<Sized> NameSizes() {
    std::vector<Sized> v;
    for (const char* s : kNames)
        v.push_back({s, std::strlen(s)});
    return v;
}

// Runs crc over every name per iteration, counting the names' bytes.
template <class F> void OverNames(benchmark::State& state, F crc) {
    auto names = NameSizes();
    u64 bytes = 0;
    for (auto& s : names)
        bytes += s.n;
    for (auto _ : state)
        for (auto& s : names)
            benchmark::DoNotOptimize(crc(s));
    // The byte total is summed once before timing and scaled by the iterations, as every iteration
    // hashes the whole list.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kNameCount);
}

// Passes no length, so finding the end of the name is part of the time measured here.
void Names_Crc32FromName(benchmark::State& state) {
    OverNames(state, [](const Sized& s) { return static_cast<u32>(Cinder::Crc32(s.p)); });
}

void Names_Crc32Folded(benchmark::State& state) {
    OverNames(state, [](const Sized& s) { return static_cast<u32>(Cinder::Crc32(s.p, s.n, true)); });
}

// Starts from 0, zlib's initial value, and does no case folding; only speeds are compared, not
// results.
void Names_Zlib(benchmark::State& state) {
    OverNames(state, [](const Sized& s) {
        return crc32(0, reinterpret_cast<const Bytef*>(s.p), static_cast<uInt>(s.n));
    });
}

// Fills the buffer from a generator with a fixed seed, so each run hashes the same bytes. The u32
// product wraps modulo 2^32, and the top byte is kept because the low bits of such a generator
// repeat soon. The first step from 12345 wraps to 87628868, whose top byte is 5.
std::vector<u8> Buffer4K() {
    std::vector<u8> buf(4096);
    u32 x = 12345;
    for (auto& b : buf)
        b = static_cast<u8>((x = x * 1664525u + 1013904223u) >> 24);
    return buf;
}

// Runs crc over the 4 KB buffer per iteration.
template <class F> void OverBuffer4K(benchmark::State& state, F crc) {
    auto buf = Buffer4K();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc(buf));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}

// Differs from Buffer4K_Crc32Folded only in the last argument, so the gap between the two is the
// cost of folding.
void Buffer4K_Crc32(benchmark::State& state) {
    OverBuffer4K(state, [](const std::vector<u8>& b) {
        return static_cast<u32>(Cinder::Crc32(b.data(), b.size(), false));
    });
}

void Buffer4K_Crc32Folded(benchmark::State& state) {
    OverBuffer4K(state, [](const std::vector<u8>& b) {
        return static_cast<u32>(Cinder::Crc32(b.data(), b.size(), true));
    });
}

void Buffer4K_Zlib(benchmark::State& state) {
    OverBuffer4K(state,
                 [](const std::vector<u8>& b) { return crc32(0, b.data(), static_cast<uInt>(b.size())); });
}

} // namespace

BENCHMARK(Names_Crc32FromName);
BENCHMARK(Names_Crc32Folded);
BENCHMARK(Names_Zlib);
BENCHMARK(Buffer4K_Crc32);
BENCHMARK(Buffer4K_Crc32Folded);
BENCHMARK(Buffer4K_Zlib);
