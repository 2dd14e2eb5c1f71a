/*
 * Flies a debug camera from an input record by changing its orbit parameters, not its stored
 * matrix. Each update takes the axes of the present pose from CamGame_Mtx, then moves the target
 * and angles, so the new pose shows in the next matrix built. Both control types leave the camera
 * in CAM_ORBIT. The controller borrows the camera and input and frees neither.
 */
#include "render/cam_ctrl.h"

#include <algorithm>
#include <cmath>

#include "core/heap.h"
#include "core/vector.h"
#include "core/input/controller_mgr.h"
#include "render/cam.h"

namespace {
constexpr float kTurn = 6.2831855f;

V_t Row(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}

// The row flattened onto the ground plane and normalised; zero when it points straight up or down.
V_t Flat(const Mtx_t& m, int r) {
    V_t v = Row(m, r);
    v.y = 0;
    if (V_isZero(&v)) return v;
    V_Norm(&v);
    return v;
}
} // namespace

CamCtrl* CamCtrl_New(CamGame* camera, const Input* input) {
    auto* c = static_cast<CamCtrl*>(_Mem_Alloc(sizeof(CamCtrl)));
    if (c) *c = CamCtrl{0, camera, input};
    return c;
}

void CamCtrl_Delete(CamCtrl* c) {
    Mem_Free(c);
}

void CamCtrl_SetType(CamCtrl* c, unsigned int type) {
    c->type = type;
}

void CamCtrl_Update(CamCtrl* c, float dt) {
    if (!c || !c->camera || !c->input) return;
    if (c->type == 1)
        CamCtrl_Update_Fps(c, dt);
    else
        CamCtrl_Update_Mouse(c, dt);
}

void CamCtrl_Update_Mouse(CamCtrl* c, float dt) {
    const float t = std::max(dt, 1.0f / 60.0f);
    Cam& cam = c->camera->cam;
    const u32 held = c->input->held;
    const float X = c->input->Analog(0), Y = c->input->Analog(1);
    Mtx_t m;
    CamGame_Mtx(c->camera, &m);
    V_t move{{0, 0, 0}};
    float yawRate = 0, pitchRate = 0, distanceRate = 0;
    // The two-button chord is tested first; otherwise holding both would only zoom.
    if ((held & CAMCTRL_PAN) && (held & CAMCTRL_ZOOM)) {
        V_Set(&move, 0, 3.0f * 0.04f * Y * cam.distance, 0);
    } else if (held & CAMCTRL_ROTATE) {
        yawRate = 5.0f * 0.15f * X;
        pitchRate = 5.0f * 0.15f * -Y;
    } else if (held & CAMCTRL_ZOOM) {
        distanceRate = 5.0f * 2.0f * -Y;
    } else if (held & CAMCTRL_PAN) {
        // Row 2 points backwards, so Y is negated to move along the view. The step grows with
        // distance: a full stick at distance 100 moves 0.12 * 100 * 5 / 60, or 1 unit, in a frame
        // of 1/60 second.
        const V_t right = Flat(m, 0), forward = Flat(m, 2);
        V_MulK(&move, &right, 3.0f * 0.04f * X * cam.distance);
        V_AddVK(&move, &move, &forward, 3.0f * 0.04f * -Y * cam.distance);
    }
    cam.mode = CAM_ORBIT;
    V_AddVK(&cam.target, &cam.target, &move, 5.0f * t);
    cam.yaw = std::fmod(cam.yaw + 2.0f * t * yawRate, kTurn);
    // fmod keeps the sign, so -0.1 becomes about 6.18 and yaw stays within one turn.
    if (cam.yaw < 0) cam.yaw += kTurn;
    cam.distance = std::clamp(cam.distance + 2.0f * t * distanceRate, 0.1f, 335.0f);
    // Keeps the eye away from the poles at 0 and pi.
    cam.pitch = std::clamp(cam.pitch + 2.0f * t * pitchRate, 0.5f, 2.6f);
}

void CamCtrl_Update_Fps(CamCtrl* c, float dt) {
    Cam& cam = c->camera->cam;
    const float A = c->input->Analog(0), B = c->input->Analog(1), C = c->input->Analog(2),
                D = c->input->Analog(3);
    Mtx_t m;
    CamGame_Mtx(c->camera, &m);
    V_t right = Row(m, 0), back = Row(m, 2);
    V_Norm(&right);
    V_Norm(&back);
    V_t move;
    V_MulK(&move, &right, 0.1f * A);
    V_AddVK(&move, &move, &back, 0.1f * B);
    cam.mode = CAM_ORBIT;
    // An orbit this tight turns nearly on the spot, which serves as the first-person view.
    cam.distance = 0.1f;
    V_AddVK(&cam.target, &cam.target, &move, dt);
    cam.yaw += 2.0f * -C * dt;
    cam.pitch += 2.0f * -D * dt;
}
