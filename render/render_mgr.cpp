/*
 * Queues a frame's meshes and draw callbacks from one fixed pool into bins and has the render
 * passes draw them in slot order. RenderObj_AddMtx and RenderObj_AddCB take and fill a pool
 * record; Render then runs pass slots 0 to 4, and RenderOverlay slots 5 and 6. With the flush mode
 * on, each empties its own bins, but the pool count goes back to 0 only in RenderOverlay. It must
 * therefore follow Render each frame, or the pool fills up and new objects are refused.
 */
#include "render/render_mgr.h"

#include <cstring>

#include "core/heap.h"
#include "core/vector.h"
#include "host/app/app.h"
#include "host/gx/gx_host.h"
#include "host/os/os.h"
#include "render/camera_manager.h"
#include "render/gl/wiigl.h"
#include "render/render_pass.h"

RenderMgr* RenderMgr::mpInstance = nullptr;

namespace {
void ShadowMapCreate_Pre(ObjBin*) {}
void ShadowMapCreate_Post(ObjBin*) {}
void ShadowVol_Pre(ObjBin*) {}
void ShadowVol_Post(ObjBin*) {}

// Squared distance from the current camera's eye; 0 without a camera.
float DistanceSq(const V_t* p) {
    if (!CameraManager::mpMgr) return 0;
    V_t d;
    V_SubV(&d, p, CameraManager::GetCamEye());
    return V_Dot(&d, &d);
}

// The next pool record for a bin, or null when refused.
RenderObj* Take(unsigned int bin) {
    // Used without a check: both callers return early when there is no manager.
    RenderMgr* m = RenderMgr::mpInstance;
    if (bin < m->mLowestBin || bin >= kRenderBins) return nullptr;
    // All bins share this pool. Their capacities add up to 2616 against 1000 records, so it can
    // run out while bins still have room.
    if (m->mCount >= m->mCapacity) return nullptr;
    // The record still holds whatever an earlier frame left in it and is already in the bin on
    // return, so the caller must fill every field it uses.
    RenderObj* o = &m->mPool[m->mCount++];
    ObjBin_Add(m->mBins[bin], o); // a full bin drops it; the record stays taken
    return o;
}
} // namespace

const RenderBinDesc RenderMgr_Desc[kRenderBins] = {
    {0, 10, OBJBIN_ALWAYS_CALLBACKS, ShadowMapCreate_Pre, ShadowMapCreate_Post},
    {1, 500, OBJBIN_ALWAYS_CALLBACKS, nullptr, nullptr},
    {2, 5, 0, nullptr, nullptr},
    {3, 875, OBJBIN_SORT_NEAR_TO_FAR, nullptr, nullptr},
    {4, 290, OBJBIN_SORT_FAR_TO_NEAR, nullptr, nullptr},
    {5, 100, 0, nullptr, nullptr},
    {6, 64, OBJBIN_SORT_FAR_TO_NEAR, nullptr, nullptr},
    {7, 290, OBJBIN_SORT_FAR_TO_NEAR, nullptr, nullptr},
    {8, 10, 0, nullptr, nullptr},
    {9, 250, OBJBIN_SORT_FAR_TO_NEAR, nullptr, nullptr},
    {10, 32, OBJBIN_SORT_FAR_TO_NEAR, nullptr, nullptr},
    {11, 60, 0, ShadowVol_Pre, ShadowVol_Post},
    {12, 50, 0, nullptr, nullptr},
    {13, 20, 0, nullptr, nullptr},
    {14, 20, 0, nullptr, nullptr},
    {15, 20, 0, nullptr, nullptr},
    {16, 20, 0, nullptr, nullptr},
};

void RenderMgr::CreateRenderMgr() {
    if (mpInstance) return;
    auto* m = new RenderMgr;
    RenderMgr_ResetFogSets();
    // The slots have no initial value. Pointing them at the null bin first means that a bin that
    // cannot be allocated still leaves one that can be sorted, drawn and flushed, and that drops
    // what is added.
    for (ObjBin*& b : m->mBins)
        b = &ObjBin_nullObject;
    m->mPool = static_cast<RenderObj*>(_Mem_AllocAlign(kRenderObjPool * sizeof(RenderObj), ALIGN_16));
    for (const RenderBinDesc& d : RenderMgr_Desc)
        if (ObjBin* b = ObjBin_New(d.bin, d.capacity, d.flags, d.pre, d.post)) m->mBins[d.bin] = b;
    // Slots 1, 2 and 5 stay null, which is why the loops over the passes test each pointer.
    m->mPasses[0] = new RenderPassSpotShadow;
    m->mPasses[3] = new RenderPass3D;
    m->mPasses[4] = new RenderPassOpaqueAlpha;
    m->mPasses[6] = new RenderPassOverlay;
    if (!m->mPool) m->mCapacity = 0; // nothing is queued
    mpInstance = m;
}

void RenderMgr::DestroyRenderMgr() {
    RenderMgr* m = mpInstance;
    if (!m) return;
    for (RenderPassBase* p : m->mPasses)
        delete p;
    // Slots still on the null bin are skipped by ObjBin_Delete.
    for (ObjBin* b : m->mBins)
        ObjBin_Delete(b);
    Mem_Free(m->mPool);
    delete m;
    mpInstance = nullptr;
}

int RenderMgr::IsFinishMove() {
    return mpInstance && (mpInstance->mModes & RENDERMGR_FINISH_MOVE) ? 1 : 0;
}

void RenderMgr::RenderObjBin(int bin) {
    ObjBin* b = Bin(bin);
    if (!b) return;
    // The masked bits are passed as they are, 2 and 4 rather than 1; ObjBin_Render only tests them
    // for zero.
    ObjBin_Render(b, mpInstance->mModes & RENDERMGR_FINISH_MOVE, mpInstance->mModes & RENDERMGR_DEATH_SEQ);
}

void RenderMgr::WarmUpThisFrame(u32 draws) {
    if (mpInstance) mpInstance->mWarmUpDraws = draws;
}

void RenderMgr::Render() {
    RenderMgr* m = mpInstance;
    if (!m) return;
    App_DrawBegin();
    const bool warmUp = m->mWarmUpDraws > 0;
    if (warmUp) GXHost_BeginWarmUp(m->mWarmUpDraws);
    for (u32 s = 0; s <= 4; ++s)
        if (m->mPasses[s]) m->mPasses[s]->PreRender();
    // The current values are used, not the targets, so a fade in progress shows.
    const FogSet& fog = gFogSets[m->mFogSet];
    glFogf(GL_FOG_START, fog.start);
    glFogf(GL_FOG_END, fog.end);
    glFogi(0, 0);
    glFogfv(0, fog.color);
    glEnable(GL_FOG);
    // Sorting once here is enough, since the passes draw the bins without changing their order.
    for (ObjBin* b : m->mBins)
        ObjBin_Sort(b);
    for (u32 s = 0; s <= 4; ++s)
        if (m->mPasses[s]) m->mPasses[s]->Render();
    glDisable(GL_FOG);
    // Only the world bins are emptied. The pool count stays, because bins 12 to 16 still point to
    // records that RenderOverlay has yet to draw.
    if (m->mModes & RENDERMGR_FLUSH)
        for (int b = 0; b <= 11; ++b)
            ObjBin_Flush(m->mBins[b]);
    for (u32 s = 0; s <= 4; ++s)
        if (m->mPasses[s]) m->mPasses[s]->PostRender();
    // The warm-up is ended only if it was begun; otherwise the flag becomes false.
    m->mWarmUpLeft = warmUp && GXHost_EndWarmUp() > 0;
    App_DrawEnd();
}

void RenderMgr::RenderOverlay() {
    RenderMgr* m = mpInstance;
    if (!m) return;
    // Cleared after Render has used it, so a warm-up request lasts one frame.
    m->mWarmUpDraws = 0; // the overlay is for the picture
    // The motion blur is the world's: laid over it here, below the overlay's bins, the HUD, the menus
    // and the pages stay sharp (over the whole picture at the swap, a menu that moves or changes
    // leaves ghosts of itself).
    glFrameBufferEffect_MotionBlur();
    for (u32 s = 5; s <= 6; ++s)
        if (m->mPasses[s]) m->mPasses[s]->PreRender();
    for (u32 s = 5; s <= 6; ++s)
        if (m->mPasses[s]) m->mPasses[s]->Render();
    if (m->mModes & RENDERMGR_FLUSH) {
        for (int b = 12; b <= 16; ++b)
            ObjBin_Flush(m->mBins[b]);
        // Every record is free again, and the next object queued overwrites the first one. This
        // relies on Render having emptied bins 0 to 11 before.
        m->mCount = 0;
    }
    for (u32 s = 5; s <= 6; ++s)
        if (m->mPasses[s]) m->mPasses[s]->PostRender();
}

void RenderObj_AddMtx(unsigned int bin, unsigned int subFlags, Mesh3d_Wii* mesh, const Mtx_t* mtx) {
    if (!RenderMgr::mpInstance) return;
    RenderObj* o = Take(bin);
    if (!o) return;
    o->kind = RENDEROBJ_MESH;
    o->zero = 0;
    o->subFlags = (u16)subFlags;
    // The translation is in row 3 of the matrix, so the distance is measured to the mesh's origin.
    const V_t at{{mtx->m[3][0], mtx->m[3][1], mtx->m[3][2]}};
    o->key = DistanceSq(&at);
    o->mtx = *mtx;
    // Unlike the matrix, the mesh is kept by pointer and must stay valid until its bin is flushed.
    o->mesh = mesh;
}

void RenderObj_AddCB(unsigned int bin, unsigned int subFlags, void (*callback)(void*), void* arg,
                     const V_t* pos, float radius) {
    if (!RenderMgr::mpInstance) return;
    RenderObj* o = Take(bin);
    if (!o) return;
    o->kind = RENDEROBJ_CALLBACK;
    o->zero = 0;
    o->subFlags = (u16)subFlags;
    // The radius is taken off the squared distance as it is: at distance 10 with radius 5 the key
    // is 100 - 5 = 95. It can be negative close to the camera.
    o->key = pos ? DistanceSq(pos) - radius : 0.0f;
    o->callback = callback;
    // The argument shares its storage with the matrix, so a record holds one or the other, as its
    // kind tells.
    o->cb.arg = arg;
    o->cb.second = 0;
}
