// One screen rectangle with the camera drawn through it and what its drawing needs: the world-to-
// camera and projection matrices, the culling frustum and its bounding sphere.
#pragma once
#include "core/geometry.h"
#include "core/math_types.h"
#include "host/os/types.h"
#include "render/cam.h"

struct Viewport {
    Mtx_t worldToCam;
    Mtx_t proj; // the graphics library's perspective form
    Frustum frustum;
    Sphere sphere;
    CamGame* camera; // null: a cutscene viewport without a cutscene camera
    Mtx_t projDepth; // depth -1..1 form, written by Cam_Perspective
    u16 rect[4];     // x, y, width, height; origin at the bottom left
    s32 aspectDoubled;
    u32 unused;

    CamGame* GetCamera() const { return camera; }
};
