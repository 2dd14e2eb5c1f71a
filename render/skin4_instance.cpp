// Skin instances: a skin block with a skeleton's inverse bind matrices.
#include <new>

#include "core/heap.h"
#include "core/job.h"
#include "render/skin4.h"

Skin4* Skin4_New(const Skin4Rom_Wii* rom, const Mtx_t* bind) {
    void* p = _Mem_AllocAlign(sizeof(Skin4), ALIGN_16);
    if (!p) return nullptr;
    return new (p) Skin4{bind, rom};
}

void Skin4_Delete(Skin4* skin) {
    MemDelay_Free(skin);
}
