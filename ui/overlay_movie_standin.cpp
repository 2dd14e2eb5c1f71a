// Movies and the condition notices. Stand-in until the overlay's movies land: plain notices for the
// system conditions are drawn and the overlay's movie callback draws nothing yet.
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

void Overlay_MovieCB(void*) {}
