// The graphics layer's side of depth shadow maps: the 400x400 shadow target (texture 3), the
// 16x16 depth ramp (texture 4), the depth and light projection matrices, and the begin and end
// of a shadow-map render.
#pragma once
#include "host/mtx/mtx.h"
#include "host/os/types.h"

enum GL_ShadowMap_e : u32 { GL_SHADOWMAP_END = 0, GL_SHADOWMAP_BEGIN = 1 };

constexpr u32 kShadowTargetSize = 400;
constexpr u32 kDepthRampSize = 16;
constexpr u32 kShadowRenderOpen = 2;

void glSetShadowMapRenderEXT(GL_ShadowMap_e mode, const float* m);
// Depth matrix for a light's depth range: eye-space positions to depth-ramp coordinates.
void _glShadowMap_InitDepthMatrix(float near, float far);
// Light projection (kept in the context); out, when given, receives it as a row-vector 4x4.
void wiiglShadowMap_MakeProjectionMtx(float* out, float fovy);
void _glShadowMap_Init();

// While a shadow-map render is open, each draw tells what it covers: points in object space under
// the current matrices, or that it cannot say (then the whole target is kept). The render's end
// copies and clears only the part of the target holding what was drawn, with a clear border.
bool _glShadowMap_IsOpen();
void _glShadowMap_AddCasterPoints(const f32* xyz, u32 count);
void _glShadowMap_AddCasterUnbounded();
// The part of the target the last render copied: left, top, width, height in target pixels.
const s32* glShadowMap_UsedRect();
// Whether the last render copied a part with a clear edge (what its casters cover, bounded): a
// receiver's sample beyond the part then shades nothing.
bool glShadowMap_ClearBeyondUsed();
// The light projection (s, t, q rows) of the whole target, narrowed to the part the last render
// copied; it becomes the receivers' projection.
void wiiglShadowMap_FitProjection(const Mtx aim);
