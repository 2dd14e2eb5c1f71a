// The viewport (GL's bottom-left convention over GX's top-left), point projection and the 2D
// overlay mode.
#include <cstring>

#include "core/boot_wii.h"
#include "host/gx/gx.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"

// 480 lines by 640 columns stand in while no render mode is set, so the y flip below has a height
// to work with.
u32 _glFrameBufferHeight() {
    return __gl.renderMode ? __gl.renderMode->efbHeight : 480u;
}
u32 _glFrameBufferWidth() {
    return __gl.renderMode ? __gl.renderMode->fbWidth : 640u;
}

// The stored rectangle is already top-left based, so it goes to GX as it is. With the scissor test
// off the scissor follows the viewport; with it on, the scissor in force is left alone.
void _glViewport_Flush() {
    const s32* v = __gl.viewport;
    GXSetViewport((f32)v[0], (f32)v[1], (f32)(u32)v[2], (f32)(u32)v[3], 0.0f, 1.0f);
    if (!glState_IsEnabled(GL_SCISSOR_TEST)) GXSetScissor((u32)v[0], (u32)v[1], (u32)v[2], (u32)v[3]);
}

// Stores the rectangle flipped: on a 480-line screen, y 0 with h 120 is kept as top 360. An
// unchanged rectangle sends nothing to GX.
void glViewport(int x, int y, unsigned long w, unsigned long h) {
    s32 top = (s32)_glFrameBufferHeight() - (y + (s32)h);
    s32* v = __gl.viewport;
    if (v[0] == x && v[1] == top && v[2] == (s32)w && v[3] == (s32)h) return;
    v[0] = x, v[1] = top, v[2] = (s32)w, v[3] = (s32)h;
    _glViewport_Flush();
}

// Undoes the flip of glViewport: top 360 with height 120 gives 480 - (360 + 120) = 0 again.
void glViewport4i_Get(int* out) {
    const s32* v = __gl.viewport;
    out[0] = v[0];
    out[1] = (s32)_glFrameBufferHeight() - (v[1] + v[3]);
    out[2] = v[2];
    out[3] = v[3];
}

void glViewport4f_Get(float* out) {
    int v[4];
    glViewport4i_Get(v);
    for (int i = 0; i < 4; ++i)
        out[i] = (float)v[i];
}

void _glViewport_Init() {
    s32 want[4] = {0, 0, (s32)_glFrameBufferWidth(), (s32)_glFrameBufferHeight()};
    if (std::memcmp(want, __gl.viewport, sizeof want) == 0) return;
    std::memcpy(__gl.viewport, want, sizeof want);
    _glViewport_Flush();
}

// Points are row vectors, so model comes before proj in the product and a translation sits in
// elements 12 to 14. A view of {320, 0, 320, 480} puts a centred point at x = 320 + 1 * 160 = 480.
// p[3] must not be 0, and z from -1..1 comes out as 0..1.
void gluProject(float x, float y, float z, const float* model, const float* proj, const int* view, float* wx,
                float* wy, float* wz) {
    float m[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += model[r * 4 + k] * proj[k * 4 + c];
            m[r * 4 + c] = s;
        }
    const float in[4] = {x, y, z, 1.0f};
    float p[4];
    for (int c = 0; c < 4; ++c)
        p[c] = in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c] + in[3] * m[12 + c];
    // The standard window mapping: the viewport's origin is added after the scale, so viewports
    // away from the origin (split screens) place points inside themselves.
    *wx = (float)view[0] + (p[0] / p[3] + 1.0f) * (float)(view[2] / 2);
    *wy = (float)view[1] + (p[1] / p[3] + 1.0f) * (float)(view[3] / 2);
    *wz = (p[2] / p[3] + 1.0f) * 0.5f;
}

// ---- the 2D overlay mode ------------------------------------------------------------------------

namespace {
// One flag serves one level: push and pop must pair without nesting, since an inner push would
// find fog already off.
bool sOrthoFogWasOn = false;

void PushOrtho(float x0, float y0, float x1, float y1, float near, float far) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(x0, x1, y0, y1, near, far);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    sOrthoFogWasOn = glState_IsEnabled(GL_FOG);
    glDisable(GL_FOG);
}
} // namespace

void GL_PushOrtho() {
    PushOrtho(0, 0, ORTHO_W, ORTHO_H, -1000.0f, 1000.0f);
}

void GL_PushOrtho(float x0, float y0, float x1, float y1, float near, float far) {
    PushOrtho(x0, y0, x1, y1, near, far);
}

// Fog returns if the push found it on, while depth testing is turned on whatever it was before.
// Modelview is popped last so that it stays the current matrix mode.
void GL_PopOrtho() {
    if (sOrthoFogWasOn) glEnable(GL_FOG);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
