// The camera manager: the screen divided into one to four player viewports, cutscene viewports that
// take over a player viewport while they have a camera, an inset and a full viewport; a default
// camera; and the graphics state for drawing through the current viewport.
#pragma once
#include "host/os/types.h"
#include "render/viewport.h"

struct HashTab;

constexpr u32 kMaxViewports = 4;
constexpr float kCameraFrustumDepth = 400.0f;

class CameraManager {
  public:
    static CameraManager* mpMgr;

    // Builds the manager (again, in place, when it exists) with the screen rectangle.
    static void Init(u32 x, u32 y, u32 w, u32 h);
    // Lays out 1, 2, 3 or 4 viewports; another count is refused with a report.
    static void SetNumActiveViewports(unsigned int n);
    static unsigned int GetNumActiveViewports();
    // The cutscene viewport i if it has a camera, else player viewport i; null past the last.
    static Viewport* GetViewPort(unsigned int i);
    static void SetCurrentViewport(unsigned int i, int inset);
    static void BindCamera(CamGame* camera, unsigned int i);
    static void BindCutsceneCamera(CamGame* camera, unsigned int i);
    static void UnBindCutsceneCamera(unsigned int i);
    // A camera being freed leaves every viewport it is bound to: a player viewport gets the default
    // camera back, any other is left without one.
    static void Forget(const CamGame* camera);
    static CamGame* GetDefaultCamera();
    static void SetupActiveCamera();
    static void PreRenderActiveCamera();

    // The current viewport and its camera.
    static Viewport* GetCurrentViewport() { return mpMgr ? mpMgr->mpCurrent : nullptr; }
    static unsigned int GetCurrentIndex() { return mpMgr ? mpMgr->mCurrentIndex : 0; }
    static CamGame* GetActiveCamera();
    static const V_t* GetCamEye() { return &GetActiveCamera()->cam.eye; }
    static const V_t* GetCamLook() { return &GetActiveCamera()->cam.target; }
    static float GetCamFovY() { return GetActiveCamera()->cam.fov; }
    static float GetCamFovX() { return GetActiveCamera()->cam.fov * GetActiveCamera()->cam.aspect; }
    static const Mtx_t* GetCamToWorldMtx() { return &GetActiveCamera()->mtx; }
    static const Mtx_t* GetWorldToCamMtx() { return &mpMgr->mpCurrent->worldToCam; }
    static const Mtx_t* GetPerspectiveMtx() { return &mpMgr->mpCurrent->proj; }
    static const Frustum* GetScreenFrustum() { return &mpMgr->mpCurrent->frustum; }
    static Viewport* GetInsetViewport() { return mpMgr ? &mpMgr->mInset : nullptr; }
    static Viewport* GetFullViewport() { return mpMgr ? &mpMgr->mFull : nullptr; }
    static Viewport* GetCutsceneViewport(unsigned int i) {
        return mpMgr && i < kMaxViewports ? &mpMgr->mCutscene[i] : nullptr;
    }
    static Viewport* GetPlayerViewport(unsigned int i) {
        return mpMgr && i < kMaxViewports ? &mpMgr->mViewports[i] : nullptr;
    }
    // The far view distance the scripts set.
    static void SetFarView(int d) {
        if (mpMgr) mpMgr->mnFarView = d;
    }
    static int GetFarView() { return mpMgr ? mpMgr->mnFarView : 0; }
    // A picture-in-picture view is shown through the inset viewport: the overlay borders it.
    static void SetPipActive(int on) {
        if (mpMgr) mpMgr->mbPipActive = on ? 1 : 0;
    }
    static bool IsPipActive() { return mpMgr && mpMgr->mbPipActive; }

    Viewport* mpCurrent = nullptr;
    u16 mNumActive = 1;
    u16 mCurrentIndex = 0;
    HashTab* mpTable = nullptr; // made at Init; unused
    CamGame mDefault;
    f32 mFrustumDepth = kCameraFrustumDepth;
    Viewport mViewports[kMaxViewports];
    Viewport mCutscene[kMaxViewports];
    Viewport mInset;
    Viewport mFull;
    s32 mnFarView = 0;
    u8 mbPipActive = 0;
};
