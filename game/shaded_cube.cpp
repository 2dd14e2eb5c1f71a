/*
 * Draws six quads in immediate mode, each in the caller's colour scaled by a fixed factor, under a
 * matrix that is popped again; texturing and lighting are left off for whatever draws next.
 */
#include "game/shaded_cube.h"

#include "host/gx/gx_enum.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"

namespace {
// The six faces: four corners each (x, y, z signs), and each face's shade.
constexpr signed char kFaces[6][4][3] = {
    {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
    {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
    {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
    {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
    {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
    {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
};
// Same order as kFaces: the +y face is the brightest at 255 and the -y face the darkest at 150.
constexpr unsigned char kShade[6] = {235, 200, 255, 150, 215, 185};

// The product is formed as int, so it cannot overflow a byte; 200 at shade 150 gives 30000 / 255 =
// 117, rounded down.
unsigned char Shade(unsigned char c, unsigned char s) {
    return (unsigned char)(c * s / 255);
}
} // namespace

void ShadedCube_Draw(const Mtx_t* m, unsigned char r, unsigned char g, unsigned char b) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glPushMultMatrixf(&m->m[0][0]);
    glBegin(GX_QUADS);
    for (int f = 0; f < 6; ++f) {
        const unsigned char s = kShade[f];
        glColor4ub(Shade(r, s), Shade(g, s), Shade(b, s), 255);
        for (const auto& v : kFaces[f])
            glVertex3f(v[0], v[1], v[2]);
    }
    glEnd();
    glPopMatrix();
}
