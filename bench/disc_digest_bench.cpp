// The disc's digest check: every file of the sample disc read whole through the drive, each read
// checking its blocks (the first read of a file since the disc was laid out), against the same
// reads of the disc without digests. The difference per iteration is what the check adds to reading
// the whole disc once, as a first load does (the page cache warm in both; the disc is the one the build
// makes beside the program). BM_DiscDigest_Hash is XXH64 alone over 1 MB.
//   build/default/zorix_bench --benchmark_filter=DiscDigest --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/dvd/disc_digest.h"
#include "host/dvd/dvd.h"
#include "host/os/os.h"

namespace {
namespace fs = std::filesystem;

// The sample disc the build makes beside the program: a copy with its digests and one without.
const std::string& Disc(bool digests) {
    static const std::string with = [] {
        const fs::path built = fs::read_symlink("/proc/self/exe").parent_path() / "disc";
        const std::string d = (fs::temp_directory_path() / "zorix_digest_bench_disc").string();
        std::error_code ec;
        fs::remove_all(d, ec);
        fs::copy(built, d, fs::copy_options::recursive, ec);
        const std::string bare = d + "_bare";
        fs::remove_all(bare, ec);
        fs::copy(d, bare, fs::copy_options::recursive, ec);
        fs::remove(fs::path(bare) / disc_digest::kFileName, ec);
        return d;
    }();
    static const std::string without = with + "_bare";
    return digests ? with : without;
}

void ReadAll(benchmark::State& state, bool digests) {
    const std::string& root = Disc(digests);
    OSHost_SetReportHook([](const char*) {});
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), root).generic_string());
    std::vector<unsigned char> buffer;
    s64 bytes = 0;
    DVDInit();
    for (auto _ : state) {
        DVDHost_SetRoot(root.c_str()); // every block unchecked again
        DVDHost_SetPumpMode(true);
        for (const std::string& name : names) {
            DVDFileInfo info{};
            if (!DVDOpen(name.c_str(), &info) || info.length == 0) continue;
            buffer.resize((info.length + 31) & ~31u);
            DVDReadAsyncPrio(&info, buffer.data(), s32(buffer.size()), 0, nullptr, 2);
            DVDHost_Pump();
            DVDClose(&info);
            bytes += info.length;
        }
        DVDHost_SetPumpMode(false);
    }
    state.SetBytesProcessed(bytes);
    DVDHost_ResetHooks();
    OSHost_SetReportHook(nullptr);
}

void BM_DiscDigest_ReadWholeDiscChecked(benchmark::State& state) { ReadAll(state, true); }
void BM_DiscDigest_ReadWholeDiscUnchecked(benchmark::State& state) { ReadAll(state, false); }

void BM_DiscDigest_Hash(benchmark::State& state) {
    std::vector<unsigned char> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
    for (auto _ : state) benchmark::DoNotOptimize(disc_digest::Hash(data.data(), data.size()));
    state.SetBytesProcessed(s64(state.iterations()) * s64(data.size()));
}
} // namespace

BENCHMARK(BM_DiscDigest_ReadWholeDiscChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscDigest_ReadWholeDiscUnchecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscDigest_Hash)->Unit(benchmark::kMicrosecond);
