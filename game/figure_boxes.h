// The sample figure drawn side-on as one box per bone placed by the bone matrices: z to the right,
// y up, 200 pixels a metre in a 640 x 480 overlay; the left leg red, the right leg blue (both over
// the body), the rest grey.
#pragma once
#include "core/math_types.h"

struct BoneArray;

// The overlay pixel (column, row from the bottom) of a bone's box centre.
inline int FigureBoxes_Col(const Mtx_t& m) {
    return int(320 + 200 * m.m[3][2]);
}
inline int FigureBoxes_Row(const Mtx_t& m) {
    return int(40 + 200 * m.m[3][1]);
}

// Draws the boxes of the pose's bones (mtx: BoneArray_MakeMtx's bone matrices).
void FigureBoxes_Draw(const BoneArray* pose, const Mtx_t* mtx);
