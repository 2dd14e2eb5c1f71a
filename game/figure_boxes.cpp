/*
 * Places a small flat quad at the overlay pixel of each bone, between a GL_PushOrtho and a
 * GL_PopOrtho that frame the projection.
 */
#include "game/figure_boxes.h"

#include "anim/bone_array.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"

namespace {
constexpr int kLeftLeg = 15, kRightLeg = 19; // first bones; the right leg runs to the last bone
constexpr int kHalf = 5;                     // pixels
} // namespace

// The pose supplies only the bone count; mtx must hold at least that many matrices.
void FigureBoxes_Draw(const BoneArray* pose, const Mtx_t* mtx) {
    GL_PushOrtho(0, 0, 640, 480, -1, 1);
    glDisable(GL_CULL_FACE);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < BoneArray_NumBones(pose); ++i) {
            const bool left = i >= kLeftLeg && i < kRightLeg, right = i >= kRightLeg;
            // Pass 0 takes bones 0 to 14 and pass 1 the rest, so the legs come later and land over
            // the body.
            if ((left || right) != (pass == 1)) continue;
            if (left)
                glColor4ub(255, 0, 0, 255);
            else if (right)
                glColor4ub(0, 0, 255, 255);
            else
                glColor4ub(128, 128, 128, 255);
            // A bone 1 m up with z 0.5 lands at column 420, row 240, its box spanning 415 to 425
            // across.
            const float x = float(FigureBoxes_Col(mtx[i])), y = float(FigureBoxes_Row(mtx[i]));
            glBegin(GX_QUADS);
            glTexCoord2f(0, 1), glVertex3f(x - kHalf, y - kHalf, 0);
            glTexCoord2f(1, 1), glVertex3f(x + kHalf, y - kHalf, 0);
            glTexCoord2f(1, 0), glVertex3f(x + kHalf, y + kHalf, 0);
            glTexCoord2f(0, 0), glVertex3f(x - kHalf, y + kHalf, 0);
            glEnd();
        }
    GL_PopOrtho();
}
