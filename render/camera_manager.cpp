/*
 * Keeps the screen's viewports and the cameras bound to them, and prepares the graphics state for
 * drawing through one of them. SetCurrentViewport selects a viewport, SetupActiveCamera derives
 * its projection, view matrix, frustum and bounding sphere, and PreRenderActiveCamera then loads
 * the matrices. A cutscene viewport with a camera takes the place of the player viewport of the
 * same index. In a two-player split the camera's own aspect is doubled and a flag in the viewport
 * records it, so rebinding, changing the layout and freeing a camera all have to settle that flag.
 */
#include "render/camera_manager.h"

#include <cmath>

#include "core/boot_wii.h"
#include "core/hash_tab.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "host/os/os.h"
#include "render/cam.h"
#include "render/gl/wiigl.h"

CameraManager* CameraManager::mpMgr = nullptr;

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

void InitViewport(Viewport* vp, CamGame* camera, u32 x, u32 y, u32 w, u32 h) {
    *vp = Viewport{};
    PSMTX44Identity(&vp->worldToCam);
    PSMTX44Identity(&vp->proj);
    PSMTX44Identity(&vp->projDepth);
    vp->camera = camera;
    vp->rect[0] = (u16)x, vp->rect[1] = (u16)y, vp->rect[2] = (u16)w, vp->rect[3] = (u16)h;
}

void SetRect(Viewport* vp, int x, int y, int w, int h) {
    vp->rect[0] = (u16)x, vp->rect[1] = (u16)y, vp->rect[2] = (u16)w, vp->rect[3] = (u16)h;
}

// Takes back the doubling of a two-player split from the viewport's camera.
void Undouble(Viewport* vp) {
    // The flag belongs to the viewport but the changed aspect to its camera, so this has to run
    // before the viewport's camera is replaced. A 4:3 camera goes from 4/3 to 8/3 and back to 4/3.
    if (!vp->aspectDoubled) return;
    if (vp->camera) vp->camera->cam.aspect = Cam_SaneAspect(vp->camera->cam.aspect * 0.5f);
    vp->aspectDoubled = 0;
}

} // namespace

void CameraManager::Init(u32 x, u32 y, u32 w, u32 h) {
    if (!mpMgr) {
        mpMgr = new CameraManager;
        mpMgr->mpTable = HashTab_New(17);
    }
    CameraManager* m = mpMgr;
    // Set to 1 ahead of the layout call below, so a repeated Init does not try to undo doublings
    // in viewports it has just reset.
    m->mNumActive = 1;
    m->mCurrentIndex = 0;
    m->mFrustumDepth = kCameraFrustumDepth;
    m->mnFarView = 0;
    m->mbPipActive = 0;
    CamGame_Init(&m->mDefault, 0, 0, 0);
    // An eighth of a turn in each angle puts the eye at about -50, 70.7, 50, looking at the
    // origin.
    m->mDefault.cam.yaw = -0.7853982f;
    m->mDefault.cam.pitch = 0.7853982f;
    m->mDefault.cam.distance = 100.0f;
    CamGame_Mtx(&m->mDefault, &m->mDefault.mtx);
    for (u32 i = 0; i < kMaxViewports; ++i) {
        InitViewport(&m->mViewports[i], &m->mDefault, x, y, w, h);
        InitViewport(&m->mCutscene[i], nullptr, x, y, w, h);
    }
    // The inset in frame-buffer pixels (the standard-definition screen), also on a wide screen.
    const float W = ORTHO_SD_W, H = ORTHO_SD_H;
    InitViewport(&m->mInset, nullptr, (u32)(0.7f * W), 0, (u32)(0.3f * W), (u32)(0.3f * H));
    InitViewport(&m->mFull, nullptr, x, y, w, h);
    m->mpCurrent = &m->mViewports[0];
    // Viewport 0 swaps the rectangle passed in for the full standard-definition screen here.
    SetNumActiveViewports(1);
}

void CameraManager::SetNumActiveViewports(unsigned int n) {
    if (!mpMgr) return;
    if (n < 1 || n > kMaxViewports) {
        OSReport("CameraManager::SetNumActiveViewports: %u viewports; 1 to %u\n", n, kMaxViewports);
        return;
    }
    CameraManager* m = mpMgr;
    // Leaving the two-player split: every doubled camera gets its aspect back.
    if (m->mNumActive == 2 && n != 2)
        for (u32 i = 0; i < kMaxViewports; ++i) {
            Undouble(&m->mViewports[i]);
            Undouble(&m->mCutscene[i]);
        }
    m->mNumActive = (u16)n;
    const int W = (int)ORTHO_SD_W, H = (int)ORTHO_SD_H, w = W / 2, h = H / 2;
    for (u32 i = 0; i < kMaxViewports; ++i) {
        Viewport* vp[2] = {&m->mViewports[i], &m->mCutscene[i]};
        for (Viewport* v : vp) {
            if (n == 1 && i == 0) SetRect(v, 0, 0, W, H);
            // On a 640 by 480 screen, viewport 0 would cover y 242 to 480 and viewport 1 y 0 to
            // 238, leaving a gap of 4 between them.
            if (n == 2 && i == 0) SetRect(v, 0, h + 2, W, h - 2);
            if (n == 2 && i == 1) SetRect(v, 0, 0, W, h - 2);
            if (n >= 3) {
                // Three viewports use the four-way grid too, with the fourth cell laid out as
                // well. The low bit of i picks the column and the next bit the row.
                const int x = (i & 1) ? w + 2 : 0, y = (i & 2) ? 0 : h + 2;
                SetRect(v, x, y, w - 2, h - 2);
            }
        }
    }
}

unsigned int CameraManager::GetNumActiveViewports() {
    return mpMgr ? mpMgr->mNumActive : 0;
}

Viewport* CameraManager::GetViewPort(unsigned int i) {
    if (!mpMgr || i >= kMaxViewports) return nullptr;
    return mpMgr->mCutscene[i].camera ? &mpMgr->mCutscene[i] : &mpMgr->mViewports[i];
}

void CameraManager::SetCurrentViewport(unsigned int i, int inset) {
    if (!mpMgr) return;
    if (inset) {
        mpMgr->mpCurrent = &mpMgr->mInset;
        return;
    }
    Viewport* vp = GetViewPort(i);
    if (!vp) {
        OSReport("CameraManager::SetCurrentViewport: no viewport %u\n", i);
        return;
    }
    mpMgr->mpCurrent = vp;
    mpMgr->mCurrentIndex = (u16)i;
}

void CameraManager::BindCamera(CamGame* camera, unsigned int i) {
    if (!mpMgr || i >= kMaxViewports) return;
    Viewport* vp = &mpMgr->mViewports[i];
    Undouble(vp);
    vp->camera = camera ? camera : &mpMgr->mDefault;
}

void CameraManager::BindCutsceneCamera(CamGame* camera, unsigned int i) {
    if (!mpMgr || i >= kMaxViewports) return;
    Viewport* vp = &mpMgr->mCutscene[i];
    if (vp->camera != camera) Undouble(vp);
    vp->camera = camera;
}

void CameraManager::UnBindCutsceneCamera(unsigned int i) {
    if (!mpMgr || i >= kMaxViewports) return;
    Viewport* vp = &mpMgr->mCutscene[i];
    Undouble(vp);
    vp->camera = nullptr;
    // The camera is cleared first so that this finds the player viewport; without the call
    // mpCurrent could stay on the emptied cutscene viewport. It makes viewport i current even if
    // another one was.
    SetCurrentViewport(i, 0);
}

void CameraManager::Forget(const CamGame* camera) {
    if (!mpMgr || !camera) return;
    auto drop = [camera](Viewport* vp, CamGame* replacement) {
        if (vp->camera != camera) return;
        vp->camera = replacement; // the freed camera's doubled aspect goes with it
        // Left set, the flag would make a later Undouble halve the aspect of the default camera,
        // which this viewport had not doubled.
        vp->aspectDoubled = 0;
    };
    for (u32 i = 0; i < kMaxViewports; ++i) {
        drop(&mpMgr->mViewports[i], &mpMgr->mDefault);
        drop(&mpMgr->mCutscene[i], nullptr);
    }
    drop(&mpMgr->mInset, nullptr);
    drop(&mpMgr->mFull, nullptr);
}

CamGame* CameraManager::GetDefaultCamera() {
    return mpMgr ? &mpMgr->mDefault : nullptr;
}

CamGame* CameraManager::GetActiveCamera() {
    if (!mpMgr) return nullptr;
    // A viewport without a camera of its own (the inset) shows the default camera.
    CamGame* c = mpMgr->mpCurrent->camera;
    return c ? c : &mpMgr->mDefault;
}

void CameraManager::SetupActiveCamera() {
    if (!mpMgr) return;
    Viewport* vp = mpMgr->mpCurrent;
    CamGame* camera = GetActiveCamera();
    Cam& c = camera->cam;
    // Half the height at full width needs twice the aspect. The flag limits this to one doubling
    // instead of one per frame, and a viewport without its own camera leaves the shared default
    // camera alone.
    if (mpMgr->mNumActive == 2 && !vp->aspectDoubled && vp->camera) {
        c.aspect = Cam_SaneAspect(c.aspect * 2.0f);
        vp->aspectDoubled = 1;
    }
    CamGame_Perspective(camera, &vp->proj);
    // Any other camera must arrive with mtx already refreshed by its owner; only the default one
    // is rebuilt here.
    if (camera == &mpMgr->mDefault) CamGame_Mtx(camera, &camera->mtx);
    Mtx_FastInverse(&vp->worldToCam, &camera->mtx);

    const float depth = mpMgr->mFrustumDepth;
    const float fov = Cam_SaneFov(c.fov);
    // The horizontal angle is the vertical one times the aspect, as in GetCamFovX. At depth 400, a
    // field of 34.516 degrees and an aspect of 4/3 give half sizes of about 170 and 124.
    const float halfW = std::fabs(depth * std::tan(0.5f * fov * c.aspect * kDegToRad));
    const float halfH = std::fabs(depth * std::tan(0.5f * fov * kDegToRad));
    Frustum_Init(&vp->frustum, &camera->mtx, depth, halfW, halfH);
    // The sphere through the eye and the middles of the far left and right edges.
    const Mtx_t& m = camera->mtx;
    const V_t eye{{m.m[3][0], m.m[3][1], m.m[3][2]}};
    V_t far, left, right;
    V_Add(&far, &eye, -depth * m.m[2][0], -depth * m.m[2][1], -depth * m.m[2][2]);
    V_Add(&left, &far, -halfW * m.m[0][0], -halfW * m.m[0][1], -halfW * m.m[0][2]);
    V_Add(&right, &far, halfW * m.m[0][0], halfW * m.m[0][1], halfW * m.m[0][2]);
    Sphere_Exact3(&vp->sphere, &eye, &left, &right);
    vp->sphere.radius = std::sqrt(vp->sphere.radius);

    glViewport(vp->rect[0], vp->rect[1], vp->rect[2], vp->rect[3]);
    glScissor(vp->rect[0], vp->rect[1], vp->rect[2], vp->rect[3]);
}

void CameraManager::PreRenderActiveCamera() {
    if (!mpMgr) return;
    Viewport* vp = mpMgr->mpCurrent;
    glMatrixMode(GL_PROJECTION);
    // SetupActiveCamera must have run for this viewport since its camera last moved, or old
    // matrices are loaded. The modelview mode is left selected afterwards.
    glLoadMatrixf(&vp->proj.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&vp->worldToCam.m[0][0]);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(1);
    glDepthFunc(GX_LEQUAL);
    glAlphaFunc(GX_GREATER, 0.5f);
    glDisable(GL_ALPHA_TEST);
    glTexEnvi(0, 0, 0);
    glDisable(GL_FOG);
    const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0}, shininess[4] = {10, 0, 0, 0};
    glMaterialfv(3, GL_MATERIAL_AMBIENT, one);
    glMaterialfv(3, GL_MATERIAL_DIFFUSE, one);
    glMaterialfv(3, 2, one);
    glMaterialfv(3, 0x100, zero);
    glMaterialfv(3, 0x102, shininess);
    glLightModeli(11, 0);
    glLightModeli(12, 0);
    glDisable(GL_LIGHTING);
    glLoadInverseMatrixf(&vp->worldToCam.m[0][0]);
}
