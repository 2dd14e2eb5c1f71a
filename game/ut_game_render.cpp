// The render function of each state and the callbacks they queue into the render bins.
#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/files/db_strings.h"
#include "host/app/app.h"
#include "render/tex_rom_str.h"
#include "game/skydome.h"
#include "game/ut_game.h"
#include "platform/game_state.h"
#include "platform/movie.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay.h"

namespace {
// Combinations of program and drawing state drawn ahead a loading frame: 2 to 25 ms each in the
// software renderer, a frame or two of its building, the loading icon still turning.
constexpr u32 kNewDrawsPerFrame = 3;
} // namespace

void UTGame::RenderStartupCB(void*) {
    GL_PushOrtho();
    GameState::Render();
    GL_PopOrtho();
}

void UTGame::RenderLoadingCB(void* user) {
    auto* game = static_cast<UTGame*>(user);
    // the screen is already faded to black on the last frame before PreRun
    if (game->mState == STATE_START_MISSION && game->mStateParam == 999) return;
    GL_PushOrtho();
    Overlay::RenderLoadingIcon(game->mGameClock);
    GL_PopOrtho();
}

void UTGame::RenderStrapWarningCB(void* user) {
    auto* game = static_cast<UTGame*>(user);
    if (!game->mpStrapTexture) return;
    GL_PushOrtho();
    // the page lies on the white at the same depth, its corners in screen order
    const bool depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
    glBegin(GX_TRIANGLESTRIP);
    glVertex3f(0, 0, 0);
    glVertex3f(ORTHO_W, 0, 0);
    glVertex3f(0, ORTHO_H, 0);
    glVertex3f(ORTHO_W, ORTHO_H, 0);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    TexRomStr* page = game->mStrapPage ? game->mpStrapTexture : game->mpStrapTexture2;
    glBindTexture(8, page ? page->Key() : 0);
    glTexParameteri(8, GL_TEXTURE_WRAP_S, 0);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, 0);
    const float left = Bravado_isWideScreen ? (ORTHO_W - ORTHO_SD_W) * 0.5f : 0.0f;
    const float right = left + ORTHO_SD_W, top = ORTHO_SD_H;
    // the image's first row at the top (the overlay's units run upward)
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, 0);
    glVertex3f(left, top, 0);
    glTexCoord2f(1, 0);
    glVertex3f(right, top, 0);
    glTexCoord2f(0, 1);
    glVertex3f(left, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(right, 0, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (cull) glEnable(GL_CULL_FACE);
    GL_PopOrtho();
}

void UTGame::RenderStateStartup() {
    if (mStateParam >= 2) RenderObj_AddCB(13, 0, RenderStartupCB, this, nullptr, 0.0f);
}

void UTGame::RenderStateMovie() {
    if (mpMovie) mpMovie->Render();
}

void UTGame::RenderStateMovieOrLoading() {
    if (mpMovie && mStateParam == 4) {
        mpMovie->Render();
        return;
    }
    RenderObj_AddCB(15, 0, RenderLoadingCB, this, nullptr, 0.0f);
    App_LoadingShown();
    if (mState == STATE_START_MISSION && mStateParam >= 4) RenderWorldAhead();
}

void UTGame::RenderStatePreRun() {
    // under the held fade the world is not seen: what it shows first is drawn ahead
    if (Overlay::IsFadedOut())
        RenderWorldAhead();
    else
        RenderGameRunning();
}

void UTGame::RenderWorldAhead() {
    App_LoadingShown();
    RenderGameRunning();
    RenderMgr::WarmUpThisFrame(kNewDrawsPerFrame);
}

bool UTGame::WorldDrawnAhead() {
    // a world that keeps meeting new code (or a renderer too slow) is waited for a second at most
    constexpr u32 kMaxFrames = 60;
    return RenderMgr::IsWarmedUp() || ++mAheadFrames > kMaxFrames;
}

void UTGame::RenderStatePause() {
    if (Overlay::IsGameLock()) return;
    RenderGameRunning();
}

void UTGame::RenderStateEndMovie() {
    if (GameState::isIdle() && mpMovie) mpMovie->Render();
}

void UTGame::RenderStateBootLogos() {
    if (mStateParam == 3 || mStateParam == 4) Overlay::RenderTitle(0);
}

void UTGame::RenderStateTitleMissionLoading() {
    if (!mbCreditsMode) Overlay::RenderTitle(mState == STATE_TITLE_RUN_MISSION);
    RenderObj_AddCB(15, 0, RenderLoadingCB, this, nullptr, 0.0f);
    App_LoadingShown();
    if (mState == STATE_TITLE_START_MISSION && mStateParam >= 4) RenderWorldAhead();
}

void UTGame::RenderStateStrapWarning() {
    if (mStateParam >= 3) {
        RenderObj_AddCB(13, 0, RenderStrapWarningCB, this, nullptr, 0.0f);
        return;
    }
    // Nothing is shown while the page's textures load: the graphics layer draws the draw list's next
    // combinations (the pages' and the title's come first) where no picture shows them, so that the
    // page's first frame does not build the renderer's code for what it draws (33-180 ms of the main
    // thread on a new machine). A loading frame; it waits for the same loads whatever it draws.
    App_LoadingShown();
    RenderMgr::WarmUpThisFrame(kNewDrawsPerFrame);
}

void UTGame::RenderStateNunchukWarning() {
    if (const char* text = DB_GetString(kNunchukWarningText))
        // 13 % of the screen from the top (the overlay's units run upward)
        glTextMgr::printWrap(0.1f * ORTHO_W, (1.0f - 0.13f) * ORTHO_H, 28.0f, 0.8f * ORTHO_W, 0.0f, 0.0f, 0.0f, 1.0f, 1,
                             Cinder::Crc32("normal"), "%s", text);
    if (mStateParam >= 3) RenderObj_AddCB(13, 0, RenderStrapWarningCB, this, nullptr, 0.0f);
}
