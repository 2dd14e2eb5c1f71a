// The drawing pieces the full-screen effects share: frame copies, the unit quad and the shifted
// quad pairs under glOrtho(0, 1, 0, 1), where texture coordinate t = 0 samples a copy's top row.
#pragma once
#include "host/os/types.h"

// The whole frame (frame-buffer width x embedded height) into the current texture.
void Effect_CopyFrame(int format, int clear);
// The w x h rectangle at the frame buffer's lower-left corner into the current texture.
void Effect_CopyCorner(u32 w, u32 h, int format, int clear);
// Inside an open quad batch: the two quads whose u (or v) runs from -d to 1 - d and from d to 1 + d.
void Effect_EmitShiftedU(float d);
void Effect_EmitShiftedV(float d);
void Effect_UnitQuad();
void Effect_PairU(float d);
void Effect_PairV(float d);
// Both matrices pushed: identity model-view, glOrtho(0, 1, 0, 1, -100, 100); model-view mode.
void Effect_PushUnitOrtho();
void Effect_PopMatrices();
