// Camera records: Cam turns its parameters (eye, target, orbit angles, field of view, clip
// distances, aspect) into a camera-to-world matrix and a projection; CamGame adds the camera-to-
// world matrix its owner keeps up to date. Matrices are row-vector Mtx_t: the rows are the right,
// up and back axes and the eye; the camera looks along -back.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

enum CamMode : s32 {
    CAM_ORBIT = 0,
    CAM_FIRST_PERSON = 1,
    CAM_LOOKAT = 2,      // angles derived from eye and target
    CAM_ORIENTATION = 3, // explicit orientation
    CAM_LOOKAT_COPY = 4, // becomes CAM_LOOKAT when copied
    // any other value: a plain look-at from the eye and target as set
};

struct Cam {
    s32 mode;
    V_t target;
    V_t eye;
    V_t up;
    Q_t orientation;
    f32 roll;
    f32 distance;
    f32 yaw;
    f32 pitch; // from the vertical axis
    f32 znear;
    f32 zfar;
    f32 fov; // vertical, degrees
    f32 aspect;
    u32 reserved[7];
};

struct CamGame {
    Cam cam;
    Mtx_t mtx; // camera to world
};

constexpr f32 kCamMinAspect = 0.0001f;
constexpr f32 kCamMinFov = 0.01f; // degrees

void Cam_Init(Cam* c, float x, float y, float z);
// 1 in CAM_ORIENTATION (the caller uses the orientation), else 0.
int Cam_CalcEye(Cam* c);
void Cam_LookAt(Cam* c, Mtx_t* m);
void Cam_Mtx(Cam* c, Mtx_t* m);
// The graphics library's perspective form into m; the depth -1..1 form into the current viewport.
void Cam_Perspective(Cam* c, Mtx_t* m);
void Cam_CopyWithConvert(Cam* dst, const Cam* src);
// The aspect, or kCamMinAspect when it is not above 0.
float Cam_SaneAspect(float aspect);
// The field of view in degrees, or kCamMinFov when it is narrower (a camera descriptor's 0 would make the
// projection and the view's bounds infinite).
float Cam_SaneFov(float fov);

CamGame* CamGame_New(float x, float y, float z);
void CamGame_Delete(CamGame* c);
void CamGame_Init(CamGame* c, float x, float y, float z);
void CamGame_Copy(CamGame* dst, const CamGame* src);
void CamGame_Copy(CamGame* dst, const Cam* src);
void CamGame_CopyWithConvert(CamGame* dst, const CamGame* src);
void CamGame_Mtx(CamGame* c, Mtx_t* m);
void CamGame_Perspective(CamGame* c, Mtx_t* m);
