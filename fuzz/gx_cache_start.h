// The graphics layer's cache files (program cache, draw list, texture list) as a fuzz input: a start
// of the graphics reads the file, builds, draws or makes what its entries name, and writes it again
// without the ones it refuses. The input's first byte chooses its form: even, the rest is the
// entries, written as a file of this build would be (header, count and check right: another build's
// list, or a file from another tool); odd, the rest is the file's bytes as they are.
// Invariant: the file a start leaves is one the next start takes whole, building nothing new.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/mem_outside.h"
#include "host/app/lsan_suppressions.h" // the GL driver's own leaks (a shader variant it drops now and then)
#include "host/app/surface.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/gx/gx_program_cache.h"
#include "host/os/os.h"

namespace gx_cache_start {

inline bool sOpen = false;

// The headless GL context and GX, once; the fuzzer's memory and the layer's from the C library.
inline bool Open() {
    Mem_SetOutsideEngine(true);
    OSHost_SetReportHook([](const char*) {}); // refusals are expected
    setenv("LP_NUM_THREADS", "0", 0);         // one thread: the renderer draws on the fuzzer's
    alignas(32) static u8 fifo[256 * 1024];
    std::string error;
    if (!Surface_OpenHeadless(&error)) return false;
    GXInit(fifo, sizeof fifo);
    GXHost_MakeBuffersAhead();
    return true;
}

inline std::string Path(const char* name) {
    return "/tmp/zorix_fuzz_" + std::string(name) + "_" + std::to_string(getpid());
}

inline std::vector<char> Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Writes the input as the file at `path`.
inline void Write(const std::string& path, u32 entryWords, const uint8_t* data, size_t size, const char* kind) {
    if (size > 0 && (data[0] & 1)) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
        return;
    }
    const size_t n = size > 0 ? (size - 1) / 4 / entryWords * entryWords : 0;
    std::vector<u32> words(n);
    for (size_t i = 0; i < n; ++i)
        words[i] = u32(data[1 + 4 * i]) | u32(data[2 + 4 * i]) << 8 | u32(data[3 + 4 * i]) << 16 |
                   u32(data[4 + 4 * i]) << 24;
    std::string error;
    if (!GXProgramCache_Write(path, entryWords, words, &error, kind)) std::abort();
}

// The file as the start left it: whole, and a second start must leave it as it is and build no program.
template <class Start> void CheckSecondStart(const std::string& path, u32 entryWords, const char* kind, Start start) {
    std::vector<u32> words;
    std::string error;
    if (!GXProgramCache_Read(path, entryWords, &words, &error, kind)) std::abort(); // left damaged
    const std::vector<char> after = Bytes(path);
    const u32 built = GXHost_GetStats().programsBuilt;
    start();
    if (Bytes(path) != after) std::abort();                  // it refused an entry the first start kept
    if (GXHost_GetStats().programsBuilt != built) std::abort(); // or built one the first did not
}

} // namespace gx_cache_start

// Before the fuzzer makes its corpus: its memory then comes from the C library from the start (the
// engine heaps are not scanned for the blocks they point to).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gx_cache_start::sOpen = gx_cache_start::Open();
    return 0;
}
