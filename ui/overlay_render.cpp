// The overlay's render queueing and the callbacks that draw its message and its layers.
#include "core/boot_wii.h"
#include "host/gx/gx_enum.h"
#include "platform/movie.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"
#include "render/underwater_effect.h"
#include "ui/overlay.h"
#include "ui/overlay_callbacks.h"
#include "ui/overlay_element.h"
#include "ui/overlay_walk.h"
#include "ui/subtitle_mgr.h"

// Chooses from the overlay's flags which drawing callbacks to queue for a frame, and holds the
// callbacks for the message and the element layers. A callback first compares its argument with
// mpOverlay, so one queued for an overlay that is no longer current draws nothing. Ordinary and
// system layers go through the same DrawLayers, split at kOrdinaryLayers, each with its own darken
// frame. mnSystemCondition and mbSaveState decide both what is queued and which of the two passes
// darkens.
void Overlay::Render() {
    Overlay* o = mpOverlay;
    if (!o) return;
    const bool condition = o->mnSystemCondition > 0;
    RenderNotices();
    // 1. an overlay movie of its own takes the screen
    if (o->mpMoviePlayer && !o->mbHudMovie) {
        // A condition or a save replaces the movie with the system elements, and the return skips
        // the rest, subtitles included.
        if (condition || o->mbSaveState) {
            RenderObj_AddCB(16, 4, Overlay_SystemElementsCB, o, nullptr, 0.0f);
            return;
        }
        // The return still counts as the movie having the screen, so a failed movie does not bring
        // the HUD back.
        if (o->mpMoviePlayer->IsFailed()) return; // it shows nothing
        RenderObj_AddCB(13, 0, Overlay_MovieCB, o, nullptr, 0.0f);
        SubtitleMgr::Render();
        return;
    }
    // 2.
    if (CameraManager::GetNumActiveViewports() > 1)
        RenderObj_AddCB(13, 4, Overlay_ViewportDividerCB, o, nullptr, 0.0f);
    // 3.
    if (CameraManager::IsPipActive()) RenderObj_AddCB(13, 4, Overlay_PipBorderCB, o, nullptr, 0.0f);
    // 4.
    if (!condition && o->mbHudVisible) RenderObj_AddCB(12, 4, Overlay_EffectsCB, o, nullptr, 0.0f);
    // 5. (the letterbox bars first, under the HUD)
    if (o->mfCutsceneBar > 0.0f) RenderObj_AddCB(13, 0, Overlay_CutsceneBarsCB, o, nullptr, 0.0f);
    if (o->mbEnabled) {
        // This does not ask for mbHudVisible: with the HUD hidden, a condition still gets its
        // system layers.
        if (condition || o->mbSaveState) RenderObj_AddCB(16, 4, Overlay_SystemElementsCB, o, nullptr, 0.0f);
        if (o->mbHudVisible) {
            RenderObj_AddCB(13, 0, Overlay_MessageCB, o, nullptr, 0.0f);
            RenderObj_AddCB(13, 4, Overlay_ElementsCB, o, nullptr, 0.0f);
        }
    }
    // 6.
    if (UnderwaterEffect* water = UnderwaterEffect::GetInstance()) water->Render();
    // 7.
    RenderObj_AddCB(13, 0, Overlay_CutsceneCB, o, nullptr, 0.0f);
    SubtitleMgr::Render();
    // 8.
    if (o->mbLoadingIcon) RenderObj_AddCB(15, 4, Overlay_LoadingIconCB, o, nullptr, 0.0f);
    // Like the loading icon, the prompt ignores mbEnabled and mbHudVisible, so hiding the HUD does
    // not hide it.
    if (o->mbStartMissionPrompt) RenderObj_AddCB(15, 4, Overlay_PromptCB, o, nullptr, 0.0f);
    // 9.
    if (o->mfFadeAmount > 0.0f) RenderObj_AddCB(13, 4, Overlay_FadeCB, o, nullptr, 0.0f);
    // 10.
    if (o->mfHbmBanTimer > 0.0f && o->mbHudVisible)
        RenderObj_AddCB(16, 4, Overlay_HbmBanCB, o, nullptr, 0.0f);
    // 11.
    if (o->mpDesc && (!condition || o->mnSystemButtons > 0))
        RenderObj_AddCB(16, 4, Overlay_CursorCB, o, nullptr, 0.0f);
}

// Fills the ortho area with one colour, so the caller must have pushed the ortho projection. The
// blending and texturing switches are put back as found; the blend function and the colour stay as
// set here.
void Overlay_FullScreenRect(float r, float g, float b, float a) {
    const bool blend = glIsEnabled(GL_BLEND), texture = glIsEnabled(GL_TEXTURE_2D);
    if (!blend) glEnable(GL_BLEND);
    if (texture) glDisable(GL_TEXTURE_2D);
    glBlendFunc(4, 5);
    glColor4f(r, g, b, a);
    glBegin(GX_TRIANGLESTRIP);
    glVertex3f(0, 0, 0);
    glVertex3f(ORTHO_W, 0, 0);
    glVertex3f(0, ORTHO_H, 0);
    glVertex3f(ORTHO_W, ORTHO_H, 0);
    glEnd();
    if (!blend) glDisable(GL_BLEND);
    if (texture) glEnable(GL_TEXTURE_2D);
}

void Overlay_MessageCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    // Tested before the push, so leaving early keeps the matrix stack balanced.
    if (o != Overlay::mpOverlay || !o->mpMessageDisplay || o->mfMessageLevel <= 0.0f) return;
    GL_PushOrtho();
    o->mpMessageDisplay->RenderMessage(o->mfMessageLevel);
    GL_PopOrtho();
}

namespace {
// Draws layers first..last; darken frame `which` darkens everything drawn before its layer (a layer
// past the last darkens all of them).
void DrawLayers(Overlay* o, int first, int last, int which, bool darken, bool cullOff, bool movie) {
    OverlayWalk walk(o);
    // A negative layer, or one below first, turns darkening off: it matches no l and is not past
    // last.
    const int darkLayer = o->manDarkenLayer[which];
    // IsGoing is asked again before each layer and each element, so drawing stops between two
    // elements once it turns true.
    for (int l = first; l <= last && !o->IsGoing(); ++l) {
        // Darkening comes before the layer's own elements: with darkLayer 2, layers 0 and 1 go
        // dark while 2 and above keep full brightness.
        if (darken && darkLayer == l) Overlay_FullScreenRect(0, 0, 0, o->mafDarkenAmount[which]);
        for (int i = 0; i < o->manLayerCount[l] && !o->IsGoing(); ++i) {
            OverlayElement* e = o->maLayers[l][i];
            if (!e->IsVisisble()) continue;
            // Read anew for each element, so one that is skipped or drawn leaves no blending or
            // texturing on for the next if it was off before.
            const bool cull = glIsEnabled(GL_CULL_FACE), blend = glIsEnabled(GL_BLEND),
                       texture = glIsEnabled(GL_TEXTURE_2D);
            if (cullOff) glDisable(GL_CULL_FACE);
            glEnable(GL_BLEND);
            glEnable(GL_TEXTURE_2D);
            e->RenderElement();
            if (cullOff && cull) glEnable(GL_CULL_FACE);
            if (!blend) glDisable(GL_BLEND);
            if (!texture) glDisable(GL_TEXTURE_2D);
        }
        // a movie layer the overlay does not have draws with none (and is never turned into an int)
        if (movie && o->mpMoviePlayer && o->mfMovieLayer > -1.0f && o->mfMovieLayer < float(Overlay::kLayers) && int(o->mfMovieLayer) == l) {
            // The movie callback runs outside the overlay's projection, which is pushed again for
            // the later layers and the caller's final pop. The cast drops the fraction: a movie
            // layer of 2.7 draws after layer 2, and -0.5 after layer 0.
            GL_PopOrtho();
            Overlay_MovieCB(o);
            GL_PushOrtho();
        }
    }
    if (darken && darkLayer > last) Overlay_FullScreenRect(0, 0, 0, o->mafDarkenAmount[which]);
}
} // namespace

void Overlay_ElementsCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    if (o != Overlay::mpOverlay) return;
    GL_PushOrtho();
    // During a condition or a save the system pass darkens with frame 1, so frame 0 is left out
    // and the picture is not darkened by both.
    const bool darken = o->mnSystemCondition == 0 && !o->mbSaveState;
    DrawLayers(o, 0, Overlay::kOrdinaryLayers - 1, 0, darken, true, true);
    GL_PopOrtho();
}

void Overlay_SystemElementsCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    if (o != Overlay::mpOverlay) return;
    GL_PushOrtho();
    // Covers the layers from kOrdinaryLayers up and leaves culling as it is; a movie layer in this
    // range draws no movie here.
    DrawLayers(o, Overlay::kOrdinaryLayers, Overlay::kLayers - 1, 1, true, false, false);
    GL_PopOrtho();
}
