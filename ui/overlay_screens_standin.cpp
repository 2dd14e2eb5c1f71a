// Title screens, prompts, the loading icon, cursors, movies and the condition notices. Stand-in
// until they land: the title's top texture (the boot logo) and its prompt, a turning square for
// the loading icon and plain notices for the system conditions are drawn; the pointer rests in the
// middle of the screen; the overlay's own callbacks for these draw nothing yet.
#include <cmath>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/files/db_strings.h"
#include "core/stream/tex_rom_str.h"
#include "host/gx/gx_enum.h"
#include "host/os/call_log.h"
#include "platform/movie.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay.h"
#include "ui/overlay_callbacks.h"

namespace {
// The text of a key of the language's string file (the empty text when it holds none).
const char* Text(const char* key) {
    const char* text = DB_GetString(Cinder::Crc32(key).Value());
    return text ? text : "";
}

void Quad(float x0, float y0, float x1, float y1) {
    const bool cull = glIsEnabled(GL_CULL_FACE), depth = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y0, 0);
    glEnd();
    if (cull) glEnable(GL_CULL_FACE);
    if (depth) glEnable(GL_DEPTH_TEST);
}
} // namespace

void Overlay::RenderNotices() {
    const Overlay* o = mpOverlay;
    if (o->mnState == STATE_BAD_STREAMING)
        glTextMgr::print(0.5f * ORTHO_W, 0.1f * ORTHO_H, 1, 1, 1, 1, 1, "%s", Text("txt_loading"));
    else if (o->mnSystemCondition > 0)
        glTextMgr::print(0.5f * ORTHO_W, 0.5f * ORTHO_H, 1, 1, 1, 1, 1, "%s", Text("txt_paused_check"));
    else if (o->mnUserKey && o->mbUserKeep)
        glTextMgr::print(0.5f * ORTHO_W, 0.5f * ORTHO_H, 1, 1, 1, 1, 1, "%s", Text("txt_paused"));
}

void Overlay::PauseMovie(int pause) {
    HostCallLog_Add("Overlay::PauseMovie(%d)", pause);
    if (!mpOverlay) return;
    mpOverlay->mbMoviePaused = pause;
    if (mpOverlay->mpMoviePlayer) mpOverlay->mpMoviePlayer->Pause(pause);
    if (mpOverlay->mpGameMovie) mpOverlay->mpGameMovie->Pause(pause);
}

bool Overlay::IsMoviePlaying() {
    return mpOverlay && mpOverlay->mpGameMovie && mpOverlay->mpGameMovie->isPlaying();
}

TexRomStr* Overlay::GetTitleTexture(int slot) {
    return mpOverlay && slot >= 0 && slot < 3 ? mpOverlay->mapTitle[slot] : nullptr;
}

void Overlay::SetTitleTexture(int slot, TexRomStr* texture) {
    if (mpOverlay && slot >= 0 && slot < 3) mpOverlay->mapTitle[slot] = texture;
}

void Overlay::ReleaseTitleTextures() {
    if (!mpOverlay) return;
    for (TexRomStr*& t : mpOverlay->mapTitle)
        if (t) {
            t->Delete(0);
            t = nullptr;
        }
}

unsigned Overlay::TitleTextureKey(int, unsigned) {
    return 0; // the title textures come with the title screens
}

void Overlay::RenderTitle(int running) {
    Overlay* o = mpOverlay;
    if (running && o && !IsPaused()) {
        // the title and its prompt over the running world
        o->mbTitlePrompt = 1;
        glTextMgr::print(0.5f * ORTHO_W, 0.8f * ORTHO_H, 1, 1, 1, 1, 1, "%s", Text("txt_title"));
        glTextMgr::print(0.5f * ORTHO_W, 0.2f * ORTHO_H, 1, 1, 0.6f, 1, 1, "%s", Text("txt_press_start"));
        glTextMgr::print(0.5f * ORTHO_W, 0.14f * ORTHO_H, 0.8f, 0.8f, 0.8f, 1, 1, "%s",
                         Text("txt_title_credits"));
    }
    TexRomStr* top = GetTitleTexture(TITLE_TOP);
    if (!top || !top->isReady()) return;
    GL_PushOrtho();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, top->Key());
    glColor4f(1, 1, 1, 1);
    Quad(0, 0, ORTHO_W, ORTHO_H);
    glDisable(GL_TEXTURE_2D);
    GL_PopOrtho();
}

void Overlay::RenderLoadingIcon(float clock) {
    // a small square turning in the lower right corner
    GL_PushOrtho();
    const float cx = ORTHO_W - 48, cy = 48, r = 12;
    const float a = clock * 3.0f;
    glColor4f(1, 1, 1, 1);
    glDisable(GL_CULL_FACE);
    glBegin(GX_TRIANGLESTRIP);
    for (int i : {0, 1, 3, 2}) {
        const float ang = a + float(i) * 1.5707964f;
        glVertex3f(cx + r * std::cos(ang), cy + r * std::sin(ang), 0);
    }
    glEnd();
    GL_PopOrtho();
}

void Overlay::GetCursorPos(float* x, float* y, int) {
    if (x) *x = ORTHO_W * 0.5f;
    if (y) *y = ORTHO_H * 0.5f;
}

void Overlay::SetCursorEnable(int, int, int) {}

void Overlay_MovieCB(void*) {}
void Overlay_ViewportDividerCB(void*) {}
void Overlay_CutsceneCB(void*) {}
void Overlay_LoadingIconCB(void*) {}
void Overlay_PromptCB(void*) {}
void Overlay_HbmBanCB(void*) {}
void Overlay_CursorCB(void*) {}
