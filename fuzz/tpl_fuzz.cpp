// libFuzzer target: a texture-palette file (the banner's and the icons' pictures) bound, each of its
// pictures read whole, and a banner filled from it. Binding never changes the file's bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/engine_input.h"
#include "host/tpl/tpl.h"
#include "platform/mc_mgr_wii.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    EngineInput in(data, size);
    const std::vector<u8> before(data, data + size);
    TPLBound bound;
    if (!TPLBind(&bound, reinterpret_cast<const TPLPalette*>(in.Bytes()), in.Size())) return 0;
    if (std::memcmp(in.Bytes(), before.data(), size) != 0) std::abort(); // the file is left as it was
    u32 sum = 0;
    for (u32 id = 0; id <= bound.count; ++id) {
        u32 bytes = 0;
        const u8* img = TPLGetImageData(&bound, id, &bytes);
        if (id == bound.count && img) std::abort(); // no texture past the count
        for (u32 i = 0; img && i < bytes; ++i)
            sum += img[i];
    }
    static NANDBanner banner;
    McMgr_Wii::SetupBannerData(&banner, nullptr, &bound, &bound);
    TPLBound again;
    if (!TPLBind(&again, reinterpret_cast<const TPLPalette*>(in.Bytes()), in.Size())) std::abort(); // bound twice
    return int(sum & 0);
}
