// Name keys against zlib's crc32 over the same bytes: typical names (8-40 bytes) and a 4 KB buffer.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "core/crc32.h"

namespace {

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

void Names_Crc32FromName(benchmark::State& state) {
    u64 bytes = 0;
    for (auto _ : state)
        for (const char* s : kNames)
            benchmark::DoNotOptimize(static_cast<u32>(Cinder::Crc32(s)));
    for (const char* s : kNames)
        bytes += std::strlen(s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kNameCount);
}

void Names_Crc32Folded(benchmark::State& state) {
    auto names = NameSizes();
    u64 bytes = 0;
    for (auto& s : names)
        bytes += s.n;
    for (auto _ : state)
        for (auto& s : names)
            benchmark::DoNotOptimize(static_cast<u32>(Cinder::Crc32(s.p, s.n, true)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kNameCount);
}

void Names_Zlib(benchmark::State& state) {
    auto names = NameSizes();
    u64 bytes = 0;
    for (auto& s : names)
        bytes += s.n;
    for (auto _ : state)
        for (auto& s : names)
            benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(s.p), static_cast<uInt>(s.n)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kNameCount);
}

std::vector<u8> Buffer4K() {
    std::vector<u8> buf(4096);
    u32 x = 12345;
    for (auto& b : buf)
        b = static_cast<u8>((x = x * 1664525u + 1013904223u) >> 24);
    return buf;
}

void Buffer4K_Crc32(benchmark::State& state) {
    auto buf = Buffer4K();
    for (auto _ : state)
        benchmark::DoNotOptimize(static_cast<u32>(Cinder::Crc32(buf.data(), buf.size(), false)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}

void Buffer4K_Crc32Folded(benchmark::State& state) {
    auto buf = Buffer4K();
    for (auto _ : state)
        benchmark::DoNotOptimize(static_cast<u32>(Cinder::Crc32(buf.data(), buf.size(), true)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}

void Buffer4K_Zlib(benchmark::State& state) {
    auto buf = Buffer4K();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, buf.data(), static_cast<uInt>(buf.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}

} // namespace

BENCHMARK(Names_Crc32FromName);
BENCHMARK(Names_Crc32Folded);
BENCHMARK(Names_Zlib);
BENCHMARK(Buffer4K_Crc32);
BENCHMARK(Buffer4K_Crc32Folded);
BENCHMARK(Buffer4K_Zlib);
