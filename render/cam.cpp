/*
 * Turns a camera's parameters into a camera-to-world matrix and a projection, and copies cameras
 * between modes. Cam_Mtx first settles the eye from the target and angles, then Cam_LookAt builds
 * the axes from eye and target; an explicit orientation skips both steps. Building a look-at
 * matrix also writes to the camera, so its eye, up vector and, in CAM_LOOKAT, its angles may
 * change.
 */
#include "render/cam.h"

#include <cmath>

#include "core/boot_wii.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "render/camera_manager.h"

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

void Row(Mtx_t* m, int r, const V_t& v, float w) {
    m->m[r][0] = v.x, m->m[r][1] = v.y, m->m[r][2] = v.z, m->m[r][3] = w;
}

// The camera matrix of a camera in its own form, without touching it.
void MatrixOf(const Cam* src, Mtx_t* m) {
    // Works on a copy because Cam_LookAt writes to its camera. Cam_CalcEye is not run, so an
    // orbit's eye must already be current.
    Cam c = *src;
    if (c.mode == CAM_ORIENTATION)
        Mtx_QV(m, &c.orientation, &c.eye);
    else
        Cam_LookAt(&c, m);
}
} // namespace

float Cam_SaneAspect(float aspect) {
    return aspect > 0.0f ? aspect : kCamMinAspect;
}

float Cam_SaneFov(float fov) {
    return fov > kCamMinFov ? fov : kCamMinFov;
}

void Cam_Init(Cam* c, float x, float y, float z) {
    *c = Cam{};
    c->mode = CAM_ORBIT;
    V_Set(&c->target, x, y, z);
    c->distance = 1000.0f;
    c->znear = 1.0f;
    c->zfar = 4000.0f;
    c->fov = 34.516f;
    c->aspect = Bravado_isWideScreen ? 16.0f / 9.0f : 4.0f / 3.0f;
    Cam_CalcEye(c);
}

int Cam_CalcEye(Cam* c) {
    const float sp = std::sin(c->pitch), cp = std::cos(c->pitch), sy = std::sin(c->yaw),
                cy = std::cos(c->yaw);
    switch (c->mode) {
    case CAM_ORBIT:
        V_Add(&c->eye, &c->target, c->distance * sp * sy, c->distance * cp, c->distance * sp * cy);
        return 0;
    case CAM_FIRST_PERSON:
        // Here x takes the cosine of yaw and z the sine, the reverse of the orbit. At pitch pi/2
        // and yaw 0 the eye is at -0.2 on x from the target, where an orbit's is at +distance on
        // z.
        V_Add(&c->eye, &c->target, -0.2f * sp * cy, -0.2f * cp, -0.2f * sp * sy);
        return 0;
    case CAM_ORIENTATION:
        return 1;
    default:
        return 0;
    }
}

void Cam_LookAt(Cam* c, Mtx_t* m) {
    V_t back;
    V_SubV(&back, &c->eye, &c->target);
    const float length = V_Norm(&back);
    V_t r;
    // Set while the view is less than about 64 degrees from level, where world up can serve as the
    // reference. Any steeper and up would be nearly parallel to back, giving weak cross products,
    // so the x axis takes over, signed by back.z to keep the right axis from flipping at the
    // changeover.
    const bool vertical = !(std::fabs(back.y) > 0.9f);
    if (vertical)
        V_Set(&r, 0, 1, 0);
    else
        V_Set(&r, back.z >= 0 ? 1.0f : -1.0f, 0, 0);
    // Rotate the reference about the view axis by the roll.
    const float cr = std::cos(c->roll), sr = std::sin(c->roll);
    V_t cross, rolled;
    V_Cross(&cross, &back, &r);
    V_MulK(&rolled, &r, cr);
    V_AddVK(&rolled, &rolled, &back, V_Dot(&back, &r) * (1.0f - cr));
    V_AddVK(&rolled, &rolled, &cross, sr);
    V_Norm(&rolled);
    V_t right, up;
    if (vertical) {
        V_Cross(&right, &rolled, &back);
        V_Norm(&right);
        V_Cross(&up, &back, &right);
        V_Norm(&up);
    } else {
        V_Cross(&up, &back, &rolled);
        V_Norm(&up);
        V_Cross(&right, &up, &back);
        V_Norm(&right);
    }
    Row(m, 0, right, 0);
    Row(m, 1, up, 0);
    Row(m, 2, back, 0);
    Row(m, 3, c->eye, 1);
    c->up = up;
    if (c->mode == CAM_LOOKAT) {
        c->distance = length;
        c->yaw = std::atan2(-back.x, -back.z);
        c->pitch = std::atan2(0.5f * (up.x + up.z), up.y);
    }
}

void Cam_Mtx(Cam* c, Mtx_t* m) {
    if (c->mode == CAM_ORIENTATION) {
        Mtx_QV(m, &c->orientation, &c->eye);
        return;
    }
    Cam_CalcEye(c);
    Cam_LookAt(c, m);
}

void Cam_Perspective(Cam* c, Mtx_t* m) {
    const float h = 0.5f * Cam_SaneFov(c->fov) * kDegToRad;
    const float k = std::cos(h) / std::sin(h), a = c->aspect, n = c->znear, f = c->zfar;
    *m = Mtx_t{};
    m->m[0][0] = k / a;
    m->m[1][1] = k;
    m->m[2][2] = n / (n - f);
    m->m[2][3] = n * f / (n - f);
    m->m[3][2] = -1.0f;
    // m takes the near plane to depth -1 and the far plane to 0; this second form takes them to -1
    // and 1 and is stored transposed. It goes to the current viewport whichever camera c is, so
    // select that viewport first.
    if (Viewport* vp = CameraManager::GetCurrentViewport()) {
        Mtx_t& d = vp->projDepth;
        d = Mtx_t{};
        d.m[0][0] = k / a;
        d.m[1][1] = k;
        d.m[2][2] = (f + n) / (n - f);
        d.m[2][3] = -1.0f;
        d.m[3][2] = 2.0f * n * f / (n - f);
    }
}

void Cam_CopyWithConvert(Cam* dst, const Cam* src) {
    if (dst->mode == src->mode) {
        *dst = *src;
        return;
    }
    if (src->mode == CAM_LOOKAT_COPY) {
        *dst = *src;
        dst->mode = CAM_LOOKAT;
        return;
    }
    Mtx_t m;
    MatrixOf(src, &m);
    V_Set(&dst->eye, m.m[3][0], m.m[3][1], m.m[3][2]);
    // The back row has unit length, so the target lands one unit ahead of the eye: an eye at 0, 0,
    // 5 looking down -z gets 0, 0, 4. dst keeps its own mode and up vector.
    V_Set(&dst->target, m.m[3][0] - m.m[2][0], m.m[3][1] - m.m[2][1], m.m[3][2] - m.m[2][2]);
    dst->orientation = Q_t{0, 0, 0, 0};
    dst->roll = src->roll;
    dst->distance = src->distance;
    dst->yaw = src->yaw;
    dst->pitch = src->pitch;
    dst->znear = src->znear;
    dst->zfar = src->zfar;
    dst->fov = src->fov;
    dst->aspect = Cam_SaneAspect(src->aspect);
}

CamGame* CamGame_New(float x, float y, float z) {
    auto* c = static_cast<CamGame*>(_Mem_AllocAlign(sizeof(CamGame), ALIGN_128));
    if (c) CamGame_Init(c, x, y, z);
    return c;
}

void CamGame_Delete(CamGame* c) {
    // Viewports hold bare pointers to the camera, so they must let go of it before its memory is
    // freed.
    CameraManager::Forget(c);
    Mem_Free(c);
}

void CamGame_Init(CamGame* c, float x, float y, float z) {
    Cam_Init(&c->cam, x, y, z);
    PSMTX44Identity(&c->mtx);
}

void CamGame_Copy(CamGame* dst, const CamGame* src) {
    *dst = *src;
}

void CamGame_Copy(CamGame* dst, const Cam* src) {
    dst->cam = *src;
    PSMTX44Identity(&dst->mtx);
}

void CamGame_CopyWithConvert(CamGame* dst, const CamGame* src) {
    Cam_CopyWithConvert(&dst->cam, &src->cam);
    dst->mtx = src->mtx;
}

void CamGame_Mtx(CamGame* c, Mtx_t* m) {
    Cam_Mtx(&c->cam, m);
}

void CamGame_Perspective(CamGame* c, Mtx_t* m) {
    Cam_Perspective(&c->cam, m);
}
