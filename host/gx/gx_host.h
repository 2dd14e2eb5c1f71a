// Host additions to the graphics library: frame-buffer read-back and statistics for tests and
// tools. Read-back answers RGBA8 rows from the top of the image down.
#pragma once
#include <vector>

#include "host/os/types.h"

struct GXTexObj;

// Whether the object samples alpha 0 wherever its coordinates fall beyond the image: both wraps
// clamp, one level, not colour-indexed, and every texel on the image's edge (decoded from memory
// now, not a copy's) has alpha 0. False when that is not certain.
bool GXHost_TexObjClearBeyondEdge(const GXTexObj* obj);
// Whether a GL context exists (the app or a test opened a surface).
bool GXHost_HasContext();
// With the software renderer's own drawing threads, other host layers settle the renderer before
// and after their GL calls that hand a scene over (blits, read-backs, buffer swaps): see
// host/gx/gx_fences.cpp. A no-op otherwise.
void GXHost_SettleRenderer();

// The picture's scale: the frame buffer and its copies (display copies and copies into textures) are
// drawn at scale times the console's size each way, 1 to 4 (default 1: the console's pixels). Set
// before the graphics start (the first GX call with a context) or, on the main thread, between two
// frames: the frame buffer is then made again at the new size holding the picture and depths it held
// (scaled), with the buffers of its size; each copy keeps its size until it is made again. False for
// a scale out of range, another thread or a change inside a warm-up.
bool GXHost_SetScale(u32 scale);
u32 GXHost_Scale();
constexpr u32 kGXHostMaxScale = 4;

// Reads a rectangle of the embedded frame buffer (colour) as RGBA8, top-left origin, the rectangle
// given in the console's pixels and read in the frame buffer's own (wd x ht times the scale each
// way). Alpha reads 255 in the formats without destination alpha.
bool GXHost_ReadEFB(u32 left, u32 top, u32 wd, u32 ht, std::vector<u8>* rgba);
// Reads the EFB depth at one console pixel (its top-left sample) as GX's 24-bit value (0 near ..
// 0xFFFFFF far).
u32 GXHost_ReadEFBDepth(u32 x, u32 y);
// Reads an external frame buffer filled by GXCopyDisp (at the scale); answers false for an unknown one.
bool GXHost_ReadXFB(const void* xfb, u32* wd, u32* ht, std::vector<u8>* rgba);

// Counts since start-up: draws sent to GL, display and texture copies, refused display lists,
// generated programs and their cache, decoded textures and their cache, display lists decoded
// and display lists drawn from their kept vertices, texture copies read back into memory.
struct GXHostStats {
    u32 draws;
    u32 displayCopies;
    u32 textureCopies;
    u32 refusedDisplayLists;
    u32 programsBuilt;
    u32 programLookups;
    u32 textureDecodes;
    u32 textureHits;
    u32 textureRevalidations;
    u32 listDecodes;
    u32 listHits;
    u32 copyReadBacks;
};
GXHostStats GXHost_GetStats();

// Time the main thread has spent waiting for the renderer since start-up (the frame pacing's
// waits, GXDrawDone, copies read back into memory), in nanoseconds.
u64 GXHost_RendererWaitNs();

// Deterministic mode: with manual delivery on, a reached breakpoint calls its callback only
// when the test (or VIHost_Tick) delivers it.
void GXHost_SetManualInterrupts(bool manual);
// Delivers a reached breakpoint (callback under the interrupt lock); answers whether it ran.
bool GXHost_DeliverBreakpoint();

// Copies into textures go through memory as they are made (read back, encoded, decoded and
// uploaded again when used) instead of staying on the graphics side: the reference for tests.
void GXHost_SetCopiesThroughMemory(bool on);

// The program cache file: the generated programs it names are built as the graphics start, and each
// program built later is added to it (gx_program_cache.h). Null or "" (the default) keeps none.
void GXHost_SetProgramCache(const char* path);

// Off: geometry, copies and clears are taken (state, vertices, statistics, copy targets) but not
// rasterised.
// A headless run to a screenshot skips the drawing of the frames that nobody sees.
void GXHost_SetDrawing(bool on);

// Warm-up: the draws between Begin and End are not for the picture. Only those whose program and
// GL state no draw has used before go to GL (the renderer builds its code for them), the first
// `draws` of them; the rest are dropped. End puts the EFB's colour and depth back as Begin found
// them and answers how many new combinations were left for a later warm-up.
void GXHost_BeginWarmUp(u32 draws);
u32 GXHost_EndWarmUp();
// The file the combinations of program and GL state met are listed in, as met, and drawn from when
// the graphics start (as the program cache, a cache of this machine); empty for none.
void GXHost_SetDrawList(const char* path);
// On (the default): the graphics' start builds the programs the program cache names and draws the
// combinations the draw list holds, before the first frame. Off: it reads both and drops what no draw
// of this build gives, as on, but builds and draws nothing: each is built at its first draw (another
// process draws them meanwhile, and the renderer's own shader cache keeps its code).
void GXHost_SetListsDrawnAtStart(bool on);
// The file the sizes and level counts of the large textures made are listed in, as made; the
// graphics' start makes storage for each listed one ahead, before any frame needs it (a cache of
// this machine); empty for none.
void GXHost_SetTextureList(const char* path);

// Makes ahead, before the first frame, the buffers that would otherwise be made in the frame that
// first needs them: the frame-sized ones of the first clear of part of the EFB and of the first
// warm-up (the software renderer clears a new texture's memory as it makes it: about 10 ms a pair)
// and the one the largest texture is decoded into.
void GXHost_MakeBuffersAhead();

// Resets every GX state to its start-up value (tests).
void GXHost_ResetState();
