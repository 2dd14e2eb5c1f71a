// Skin blocks over arbitrary bytes: what passes its check is skinned with 64 bones into arrays of
// exactly its vertex count, each a heap buffer of its size, so any read or write past the block or
// the arrays is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/heap.h"
#include "render/skin4.h"
#include "fuzz/engine_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineInput in(data, size);
    u8* copy = in.Bytes();
    if (!copy || !Skin4Rom_Fix(copy, in.Size(), "fuzz")) return 0;
    const auto* rom = reinterpret_cast<const Skin4Rom_Wii*>(copy);
    static Mtx_t bones[kSkin4MaxBones];
    static bool init = [] {
        for (Mtx_t& m : bones)
            PSMTX44Identity(m.m);
        return true;
    }();
    (void)init;
    const u32 n = rom->vertexCount ? rom->vertexCount : 1;
    auto* pos = static_cast<V_t*>(_Mem_AllocAlign(n * 12u, ALIGN_32));
    auto* nrm = static_cast<V_t*>(_Mem_AllocAlign(n * 12u, ALIGN_32));
    Skin4 skin{bones, rom};
    if (pos && nrm) Skin4_Xform(&skin, kSkin4MaxBones, bones, nullptr, pos, nrm);
    if (pos) Mem_Free(pos);
    if (nrm) Mem_Free(nrm);
    return 0;
}
