// The descriptor types of the base, third-person, first-person, fixed and ball-and-chain cameras and of
// the lock-on.
#pragma once
#include "player/base_camera.h"
#include "player/camera_descs.h"

inline void RegisterCameraDescs() {
    BaseCamDesc_Register();
    Camera3rdPersonDesc_Register();
    CamFPSDesc_Register();
    FixedCamDesc_Register();
    BallNChainCamDesc_Register();
    LockOnMgrDesc_Register();
}
