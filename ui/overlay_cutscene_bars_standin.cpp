// The cutscene's letterbox bars: black bands across the top and the bottom of the screen, each a
// twelfth of its height when fully open (the overlay's bar amount 1). Stand-in until the heads-up
// display's cutscene drawing lands: no skip or pause indicators yet.
#include "core/boot_wii.h"
#include "host/gx/gx_enum.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"
#include "ui/overlay.h"
#include "ui/overlay_callbacks.h"

namespace {
void Band(float y0, float y1) {
    glBegin(GX_TRIANGLESTRIP);
    glVertex3f(0, y0, 0);
    glVertex3f(ORTHO_W, y0, 0);
    glVertex3f(0, y1, 0);
    glVertex3f(ORTHO_W, y1, 0);
    glEnd();
}
} // namespace

void Overlay_CutsceneCB(void* arg) {
    const Overlay* o = static_cast<const Overlay*>(arg);
    if (o != Overlay::mpOverlay || o->mfCutsceneBar <= 0.0f) return;
    const float h = ORTHO_H / 12.0f * o->mfCutsceneBar;
    GL_PushOrtho();
    const bool texture = glIsEnabled(GL_TEXTURE_2D);
    if (texture) glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 1);
    Band(0, h);
    Band(ORTHO_H - h, ORTHO_H);
    if (texture) glEnable(GL_TEXTURE_2D);
    GL_PopOrtho();
}
