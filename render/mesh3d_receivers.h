// Where a mesh's depth shadow and projected textures can change its pixels. Each samples its image
// through a projection (s, t, q) divided by q, or undivided where q is 0; beyond the image the clamp
// reads its edge, and where that edge is clear (alpha 0, or no depth) the stage leaves the colour
// as it is. So only the parts of the mesh inside the projection's pyramid ahead of the projector,
// the mirrored one behind it (a negative q) or the square the undivided coordinates cover can change.
#pragma once
#include "host/os/types.h"

struct Mesh3dData_Wii;
class ShadowMapList;

// The list's projected textures (bit i for index i) whose stages change no pixel of the mesh under
// the current object matrix: their image is clear beyond its edge and the mesh lies outside their reach.
u32 Mesh3d_ProjectedBeyondReach(const Mesh3dData_Wii* d, const ShadowMapList* list);

// The smallest screen rectangle (left, top, width, height in frame-buffer pixels, inside the
// viewport) that holds every pixel of the mesh the shadow (when depthShadow) and the list's
// projected textures outside skip can change, under the current matrices and the object matrix of
// the draw. False when no such bound is known (an image not clear beyond its edge, a part of the
// reach behind the eye): then anything may be.
bool Mesh3d_ReceiverRect(const Mesh3dData_Wii* d, const ShadowMapList* list, bool depthShadow, u32 skip,
                         s32 rect[4]);
