// libFuzzer target: the program cache (gx-programs) as a start reads it, each key it holds built into
// a GL program before the first frame (gx_cache_start.h).
#include "fuzz/gx_cache_start.h"
#include "host/gx/gx_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = gx_cache_start::Path("gx_programs");
    if (!gx_cache_start::sOpen || size > 1 + 16 * 400) return 0;
    GXShader_ForgetPrograms();
    gx_cache_start::Write(path, 100, data, size, "program cache");
    auto start = [] {
        GXHost_SetProgramCache(path.c_str());
        GXShader_Warm();
    };
    start();
    gx_cache_start::CheckSecondStart(path, 100, "program cache", start);
    GXHost_SetProgramCache(nullptr);
    std::remove(path.c_str());
    return 0;
}
