#include "render/fontset.h"

#include "core/heap.h"

void Fontset_Delete(Fontset* fontset) {
    Mem_Free(fontset);
}
