// Where on the screen a mesh's depth shadow and projected textures can change its pixels: each
// lies in the pyramid of its texture projection (and the mirrored one behind the projector, where
// a negative depth divides); beyond it the clamped texture's clear edge leaves the colour as it is.
#pragma once
#include "host/os/types.h"

struct Mesh3dData_Wii;
class ShadowMapList;

// The smallest screen rectangle (left, top, width, height in frame-buffer pixels, inside the
// viewport) that holds every pixel of the mesh the shadow (when depthShadow) and the list's
// projected textures can change, under the current matrices and the object matrix of the draw.
// False when no such bound is known (a part of the reach behind the eye, say): then anything may be.
bool Mesh3d_ReceiverRect(const Mesh3dData_Wii* d, const ShadowMapList* list, bool depthShadow, s32 rect[4]);
