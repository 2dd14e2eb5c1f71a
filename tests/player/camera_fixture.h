// The descriptor types of the base, third-person, first-person, fixed and ball-and-chain cameras and of
// the lock-on, and a person for a camera to follow.
#pragma once
#include "core/matrix.h"
#include "player/base_camera.h"
#include "player/camera_descs.h"
#include "player/camera_target.h"

inline void RegisterCameraDescs() {
    BaseCamDesc_Register();
    Camera3rdPersonDesc_Register();
    CamFPSDesc_Register();
    FixedCamDesc_Register();
    BallNChainCamDesc_Register();
    LockOnMgrDesc_Register();
}

// A person at a point, facing +z unless turned.
struct CameraPerson : CameraTarget {
    Mtx_t m;
    V_t vel{{0, 0, 1}};
    CameraPerson() { PSMTX44Identity(&m); }
    const Mtx_t* GetVisualMtx() const override { return &m; }
    const V_t* GetVel() const override { return &vel; }
    float GetBallRadius() const override { return 0.4f; }
    float GetProxyLength() const override { return 1.0f; }
    V_t Pos() const { return {{m.m[3][0], m.m[3][1], m.m[3][2]}}; }
};
