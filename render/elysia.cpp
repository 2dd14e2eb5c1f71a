/*
 * Allocates the block behind the vertex heap, flushes that heap on each update and stores the
 * screen size in shared globals.
 */
#include "render/elysia.h"

#include "core/boot_wii.h"
#include "core/heap.h"
#include "render/vtx_heap.h"

void* Elysia_pVtxHeapBase = nullptr;
unsigned int Elysia_vVtxHeapSize = 0;

void* Elysia_Open(unsigned int size) {
    Elysia_vVtxHeapSize = size;
    Elysia_pVtxHeapBase = _Mem_Alloc(size);
    // Without a block the heap is given size 0, so it has nothing to hand out.
    VtxHeap_Init(Elysia_pVtxHeapBase, Elysia_pVtxHeapBase ? size : 0);
    return Elysia_pVtxHeapBase;
}

void Elysia_Update(float) {
    VtxHeap_Flush();
}

void Elysia_SetScreenWidth(float w) {
    ORTHO_W = w;
    Bravado_vScreenW = w;
    ORTHO_SD_W = 640;
    ORTHO_SD_H = 480;
}

void Elysia_SetScreenHeight(float h) {
    ORTHO_H = h;
    Bravado_vScreenH = h;
}
