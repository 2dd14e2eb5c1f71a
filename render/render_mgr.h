// The render manager: everything drawn in a frame is queued as render objects into 17 bins, sorted
// and drawn by the render passes in a fixed order — the world bins (0 to 11) once per viewport, the
// overlay bins (12 to 16) once per frame. It also owns the two fog sets and fades the current one
// toward its target.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"
#include "render/obj_bin.h"

class RenderPassBase;

constexpr u32 kRenderBins = 17;
constexpr u32 kRenderPassSlots = 7;
constexpr u32 kRenderObjPool = 1000;

// Mode flags.
enum : u32 {
    RENDERMGR_FLUSH = 1,       // empty the bins after drawing them
    RENDERMGR_FINISH_MOVE = 2, // objects with sub-flag 2 are drawn
    RENDERMGR_DEATH_SEQ = 4,   // only objects with sub-flag 4 are drawn
};

struct RenderBinDesc {
    int bin;
    int capacity;
    int flags;
    void (*pre)(ObjBin*);
    void (*post)(ObjBin*);
};
extern const RenderBinDesc RenderMgr_Desc[kRenderBins];

// A fog set: target and current colour (red, green, blue, alpha), start and end distances.
struct FogSet {
    f32 targetColor[4], color[4];
    f32 targetStart, start;
    f32 targetEnd, end;
};
constexpr u32 kFogSets = 2;
extern FogSet gFogSets[kFogSets];
// Both sets, target and current, back to colour (0.094, 0.078, 0.086, 1), start 10, end 400.
void RenderMgr_ResetFogSets();

class RenderMgr {
  public:
    static RenderMgr* mpInstance;

    static void CreateRenderMgr();
    // Tears the manager down (shut-down and tests).
    static void DestroyRenderMgr();

    static void SetFog(unsigned int set, float start, float end, const V_t* color);
    static void ChooseFogSet(unsigned int set, int carry);
    static void SetFogFadeSpeed(float seconds);
    static int IsFinishMove();
    static void Update(float dt);
    static void Render();
    static void RenderOverlay();
    static void RenderObjBin(int bin);
    // This frame's world bins are drawn ahead, not for the picture (a loading screen shows): only
    // what the renderer has not drawn before, to have its code built, at most `draws` of them a
    // viewport; the picture stays as it was. The bins are flushed as usual.
    static void WarmUpThisFrame(u32 draws);
    // Whether the last frame's world bins left nothing new undrawn (true when they were drawn for
    // the picture).
    static bool IsWarmedUp() { return !mpInstance || !mpInstance->mWarmUpLeft; }
    static ObjBin* Bin(int bin) {
        return mpInstance && bin >= 0 && bin < (int)kRenderBins ? mpInstance->mBins[bin] : nullptr;
    }

    u32 mLowestBin = 0;
    u32 mCapacity = kRenderObjPool;
    u32 mCount = 0;
    RenderObj* mPool = nullptr;
    u32 mModes = RENDERMGR_FLUSH;
    u32 mFogSet = 0;
    f32 mFogColorFadeTime = 0.5f;
    f32 mFogDistanceSpeed = 300.0f;
    u32 mWarmUpDraws = 0; // this frame's warm-up draws, 0 for none
    bool mWarmUpLeft = false; // the last warm-up left new combinations undrawn
    ObjBin* mBins[kRenderBins];
    RenderPassBase* mPasses[kRenderPassSlots] = {};
};

// Queues a mesh under a world matrix (copied); the key is its squared distance from the camera.
void RenderObj_AddMtx(unsigned int bin, unsigned int subFlags, Mesh3d_Wii* mesh, const Mtx_t* mtx);
// Queues a draw callback; the key is 0 without a position, else the squared distance from the
// camera less the radius. Nothing without a render manager.
void RenderObj_AddCB(unsigned int bin, unsigned int subFlags, void (*callback)(void*), void* arg,
                     const V_t* pos, float radius);
