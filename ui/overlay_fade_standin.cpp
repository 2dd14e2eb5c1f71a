// The screen fade, motion blur and the frame-buffer effects' reset. Stand-in until the screen
// effects land: the fade runs and draws in its colour; fading textures, fade callbacks from
// scripts and the effects' drawing are still to come.
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/stream/tex_rom_str.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_motion_blur.h"
#include "ui/overlay.h"
#include "ui/overlay_callbacks.h"

// Keeps the overlay's fade and motion blur state and draws the fade as a full-screen rectangle.
// UpdateFading moves the amount between 0 and 1 at a signed rate, and Overlay_FadeCB draws
// whatever amount it finds. The setters and updates do nothing while mpOverlay is null.
void Overlay::SetFadeColor(float r, float g, float b) {
    if (!mpOverlay) return;
    mpOverlay->mfFadeRed = r, mpOverlay->mfFadeGreen = g, mpOverlay->mfFadeBlue = b;
}

void Overlay::SetFadeAmount(float amount, float r, float g, float b) {
    if (!mpOverlay) return;
    mpOverlay->mfFadeAmount = amount;
    SetFadeColor(r, g, b);
}

void Overlay::UpdateFading(float dt) {
    Overlay* o = mpOverlay;
    // A zero rate means idle: the amount keeps its last value, so a finished fade-out stays on
    // screen.
    if (!o || o->mfFadeRate == 0.0f) return;
    o->mfFadeAmount += o->mfFadeRate * dt;
    VM::VMObject* call = nullptr;
    if (o->mfFadeAmount < 0.0f) {
        o->mfFadeAmount = 0.0f;
        o->mfFadeRate = 0.0f;
        if (o->mbFading) {
            o->mbFading = 0;
            SetFadeColor(0, 0, 0);
            // Detached before the call, so a callback that the script installs while running is
            // not wiped afterwards.
            call = o->mpFadeInCB;
            o->mpFadeInCB = nullptr;
        }
    } else if (o->mfFadeAmount > 1.0f) {
        o->mfFadeAmount = 1.0f;
        // The rate stays nonzero during the hold, so each update overshoots 1 again and lands
        // here. With rate 2, dt 0.25 and hold 0.5, two such updates end it.
        o->mfFadeHold -= dt;
        if (o->mfFadeHold <= 0.0f) {
            o->mfFadeRate = 0.0f;
            if (o->mbFading) {
                o->mbFading = 0;
                call = o->mpFadeOutCB;
                o->mpFadeOutCB = nullptr;
            }
        }
    }
    if (call && VM::IsCreated()) {
        DScriptMgr::Call(call, 0, -1);
        VM::UnlockObject(call);
    }
}

void Overlay::FreeFadingTexture() {
    Overlay* o = mpOverlay;
    if (!o) return;
    for (TexRomStr*& t : o->mapFadingTexture)
        if (t) t->Delete(0), t = nullptr;
    o->mfFadeAmount = 0.0f;
}

void Overlay::ClearFrameBufferEffects() {
    Overlay* o = mpOverlay;
    if (!o) return;
    o->mfMotionBlur = 0.0f;
    glSetMotionBlurExt(0.0f);
    for (EffectDesc* e : o->mapEffectDescs)
        if (e) {
            // Delta and destination go too, leaving no half-finished ramp behind.
            e->strength = e->strengthDelta = e->strengthDest = 0.0f;
            for (int i = 0; i < 3; ++i)
                e->color[i] = e->fadeColor[i] = 0.0f;
        }
}

void Overlay::SetMotionBlurEffect(float amount) {
    if (!mpOverlay) return;
    mpOverlay->mfMotionBlur = amount;
    glSetMotionBlurExt(amount);
}

void Overlay::Flush() {
    Overlay* o = mpOverlay;
    if (!o) return;
    ClearFrameBufferEffects();
    o->mbFading = 0;
    // Pending fade callbacks are released without being called.
    for (VM::VMObject** f : {&o->mpFadeOutCB, &o->mpFadeInCB})
        if (*f) {
            if (VM::IsCreated()) VM::UnlockObject(*f);
            *f = nullptr;
        }
    o->mfFadeAmount = o->mfFadeRate = o->mfFadeHold = 0.0f;
}

void Overlay_EffectsCB(void*) {}

void Overlay_FadeCB(void* arg) {
    const Overlay* o = static_cast<const Overlay*>(arg);
    // The pointer is compared before any field is read, so an overlay that is no longer current
    // draws nothing.
    if (o != Overlay::mpOverlay || o->mfFadeAmount <= 0.0f) return;
    GL_PushOrtho();
    Overlay_FullScreenRect(o->mfFadeRed, o->mfFadeGreen, o->mfFadeBlue, o->mfFadeAmount);
    GL_PopOrtho();
}
