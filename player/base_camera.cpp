/*
 * Creates the camera object behind a player camera, sets its lens from the "basecamera"
 * descriptor, deletes it at the end and applies a timed shake. Both constructors go through Init,
 * and a failed allocation leaves mpCamera null, which the later methods test before using it. A
 * derived camera that wants shake calls ShakeUpdate once a frame, since the same call counts the
 * time down.
 */
#include "player/base_camera.h"

#include <cstdlib>

#include "core/boot_wii.h"
#include "core/eng_math.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "player/camera_descs.h"
#include "render/cam.h"

BaseCamera::BaseCamera() {
    const V_t at{};
    Init(&at);
    PSMTX44Identity(&mvPlayerMtx);
}

BaseCamera::BaseCamera(const Mtx_t* m) {
    const V_t at{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    Init(&at);
    mvPlayerMtx = *m;
}

void BaseCamera::Init(const V_t* at) {
    mpDesc = BaseCamDesc_Find("basecamera");
    mpCamera = CamGame_New(at->x, at->y, at->z);
    if (!mpCamera) return; // reported by the allocator; the camera then moves nothing on screen
    PSMTX44Identity(&mpCamera->mtx);
    mpCamera->cam.znear = mpDesc->near;
    if (Bravado_isWideScreen) {
        mpCamera->cam.aspect = 16.0f / 9.0f;
        // For a 4:3 aspect both branches give the same angle: with fov 45 this is 60 / (16/9) =
        // 33.75, and 45 / (4/3) is 33.75 too.
        mpCamera->cam.fov = (4.0f / 3.0f) * mpDesc->fov / mpCamera->cam.aspect;
    } else {
        mpCamera->cam.fov = mpDesc->fov / mpCamera->cam.aspect;
    }
    CamGame_Mtx(mpCamera, &mpCamera->mtx);
}

BaseCamera::~BaseCamera() {
    if (mpCamera) CamGame_Delete(mpCamera);
}

const Mtx_t* BaseCamera::GetCamToWorldMtx() const {
    static const Mtx_t kIdentity = [] {
        Mtx_t m;
        PSMTX44Identity(&m);
        return m;
    }();
    return mpCamera ? &mpCamera->mtx : &kIdentity;
}

namespace {
constexpr float kShakeScale = 0.02f;
// -50..50 from the C library's generator.
int Draw() {
    return eng::rand() % 101 - 50;
}
} // namespace

void BaseCamera::ShakeUpdate(V_t* v, float dt) {
    if (!mpCamera) return;
    Cam& c = mpCamera->cam;
    if (mfShakeTime > 0) {
        switch (c.mode) {
        case 1: // the eye placed by two angles around the target
            // Added to the current angles, so the steps pile up unless the camera rewrites them
            // each frame. At strength 1 a step is at most 0.1 * 0.02 * 50 = 0.1.
            c.pitch += 0.1f * mfShakeStrength * kShakeScale * Draw();
            c.yaw += 0.1f * mfShakeStrength * kShakeScale * Draw();
            break;
        case 2: {
            const float z = kShakeScale * Draw(), y = kShakeScale * Draw(), x = kShakeScale * Draw();
            V_Set(&c.eye, v->x + mfShakeStrength * x, v->y + mfShakeStrength * y, v->z + mfShakeStrength * z);
            break;
        }
        case 6: {
            float s[3];
            for (float& k : s) {
                k = kShakeScale * Draw();
                // Keeps the sign but moves the size into 0.5 to 1, so no axis stands still: 0.2
                // becomes 0.6 and -0.2 becomes -0.6.
                k = 0.5f * (k < 0 ? k - 1 : k + 1);
            }
            V_Add(v, v, mfShakeStrength * s[0], mfShakeStrength * s[1], mfShakeStrength * s[2]);
            break;
        }
        default:
            break;
        }
        mfShakeTime -= dt;
    } else if (c.mode == 2) {
        // Without this the eye would stay at the last shaken offset.
        c.eye = *v;
    }
}
