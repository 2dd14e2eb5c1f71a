// The screen front layer: the vertex heap of the arrays built on the fly, updated once per frame.
// The screen size setters belong to the boot code.
#pragma once

extern void* Elysia_pVtxHeapBase;
extern unsigned int Elysia_vVtxHeapSize;

// Allocates the vertex heap's block from the current heap and initialises the heap on it; answers
// the block (null when the heap has no room).
void* Elysia_Open(unsigned int size);
void Elysia_Update(float dt);
void Elysia_SetScreenWidth(float w);
void Elysia_SetScreenHeight(float h);
