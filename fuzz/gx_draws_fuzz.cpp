// libFuzzer target: the draw warm-up list (gx-draws) as a start reads it, each combination it holds
// built into its program and drawn once off the picture, under the GL state and the blank textures it
// names (gx_cache_start.h).
#include "fuzz/gx_cache_start.h"
#include "host/gx/gx_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = gx_cache_start::Path("gx_draws");
    if (!gx_cache_start::sOpen || size > 1 + 16 * 444) return 0;
    GXShader_ForgetPrograms();
    gx_cache_start::Write(path, kGXDrawWords, data, size, "draw list");
    auto start = [] {
        GXHost_SetDrawList(path.c_str());
        GXWarmUp_DrawList();
        GXDrawDone();
    };
    start();
    gx_cache_start::CheckSecondStart(path, kGXDrawWords, "draw list", start);
    GXHost_SetDrawList(nullptr);
    std::remove(path.c_str());
    return 0;
}
