// The screen fade (a colour or the two fading textures), motion blur, and the frame-buffer effects'
// reset and drawing.
#include "core/boot_wii.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "render/tex_rom_str.h"
#include "render/gl/gl_effect.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/tex_rom.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "render/gl/gl_motion_blur.h"
#include "ui/overlay.h"
#include "ui/overlay_callbacks.h"

// Runs and draws the full-screen fade and the frame-buffer effects from state kept in the single
// Overlay, and does nothing when there is none. UpdateFading moves the fade amount by its rate,
// where 0 is clear and 1 is covered, and calls the held script callback at the end; Overlay_FadeCB
// draws that amount as a colour or as two textures. Overlay_EffectsCB draws each effect descriptor
// that has a strength above 0. Flush stops all of this without calling the callbacks.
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
    // A rate of 0 means no fade is running; the amount then stays as it is, so a finished fade-out
    // keeps the screen covered.
    if (!o || o->mfFadeRate == 0.0f) return;
    o->mfFadeAmount += o->mfFadeRate * dt;
    VM::VMObject* call = nullptr;
    // The amount has to pass 0, not just reach it. From 1 with rate -2 and dt 0.25 it goes 0.5, 0,
    // -0.5, and the fade-in ends on the third update.
    if (o->mfFadeAmount < 0.0f) {
        o->mfFadeAmount = 0.0f;
        o->mfFadeRate = 0.0f;
        if (o->mbFading) {
            o->mbFading = 0;
            SetFadeColor(0, 0, 0);
            // The field is emptied before the call, so a callback that starts another fade can
            // store a new one there without it being lost.
            call = o->mpFadeInCB;
            o->mpFadeInCB = nullptr;
        }
    } else if (o->mfFadeAmount > 1.0f) {
        o->mfFadeAmount = 1.0f;
        // The rate stays set during the hold, so each update passes 1 again, is clamped and takes
        // dt off the hold. With a hold of 0.5 and dt 0.25, the fade ends on the second update past
        // 1.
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
    // the callback stays locked while it runs: it may start another fade, flush or take the overlay down
    if (call && VM::IsCreated()) {
        DScriptMgr::Call(call, 0, -1);
        // Releases the lock taken when the callback was stored. The VM is asked for again because
        // the callback may have shut it down, and the overlay is not touched after the call for
        // the same reason.
        if (VM::IsCreated()) VM::UnlockObject(call);
    }
}

void Overlay::FreeFadingTexture() {
    Overlay* o = mpOverlay;
    if (!o) return;
    for (TexRomStr*& t : o->mapFadingTexture)
        if (t) t->Delete(0), t = nullptr;
    // Without the textures Overlay_FadeCB falls back to a plain colour, so an amount left above 0
    // would cover the screen with it.
    o->mfFadeAmount = 0.0f;
}

void Overlay::ClearFrameBufferEffects() {
    Overlay* o = mpOverlay;
    if (!o) return;
    o->mfMotionBlur = 0.0f;
    glSetMotionBlurExt(0.0f);
    for (EffectDesc* e : o->mapEffectDescs)
        if (e) {
            // The descriptors stay in the table; a strength of 0 is enough for Overlay_EffectsCB
            // to skip them, and the cleared delta and target leave no change under way.
            e->strength = e->strengthDelta = e->strengthDest = 0.0f;
            for (int i = 0; i < 3; ++i)
                e->color[i] = e->fadeColor[i] = 0.0f;
        }
}

void Overlay::SetMotionBlurEffect(float amount) {
    if (!mpOverlay) return;
    if (amount != mpOverlay->mfMotionBlur) OSHost_Trace("overlay: motion blur %.2f\n", double(amount));
    mpOverlay->mfMotionBlur = amount;
    glSetMotionBlurExt(amount);
}

void Overlay::Flush() {
    Overlay* o = mpOverlay;
    if (!o) return;
    ClearFrameBufferEffects();
    o->mbFading = 0;
    for (VM::VMObject** f : {&o->mpFadeOutCB, &o->mpFadeInCB})
        if (*f) {
            // Each held callback carries a lock. It is released here because UpdateFading, which
            // would otherwise do so, no longer sees the pointer.
            if (VM::IsCreated()) VM::UnlockObject(*f);
            *f = nullptr;
        }
    o->mfFadeAmount = o->mfFadeRate = o->mfFadeHold = 0.0f;
}

void Overlay::LoadFadingTexture(u32 keyA, u32 keyB) {
    Overlay* o = mpOverlay;
    // A pair already held is kept, and new keys are ignored until FreeFadingTexture has run.
    if (!o || o->mapFadingTexture[0] || o->mapFadingTexture[1]) return;
    // A key of 0 selects the default fading texture, for each half on its own.
    TexRomStr* a = TexRomStr::Create(keyA ? keyA : kFadingTextureKey, 0, 0);
    TexRomStr* b = TexRomStr::Create(keyB ? keyB : kFadingTextureKey, 0, 0);
    if (a && b) {
        o->mapFadingTexture[0] = a, o->mapFadingTexture[1] = b;
        return;
    }
    // The textures are kept only as a pair. If one could not be created, the other is let go and
    // fades use the colour.
    if (a) a->Delete(0);
    if (b) b->Delete(0);
    o->mfFadeAmount = 0.0f;
}

void Overlay_EffectsCB(void* arg) {
    const Overlay* o = static_cast<const Overlay*>(arg);
    // Compares the pointer before reading through it, so a call made for an overlay that is no
    // longer current draws nothing.
    if (o != Overlay::mpOverlay) return;
    for (const EffectDesc* e : o->mapEffectDescs) {
        // Written as a negated comparison so that a NaN strength is skipped too.
        if (!e || e->type == 0 || !(e->strength > 0.0f)) continue;
        glFrameBufferEffectSetStrengthExt(e->strength);
        glFrameBufferEffectSetTechniqueExt(e->technique);
        switch (e->type) {
        case 1: // mono
            glColor3f(e->color[0], e->color[1], e->color[2]);
            glFrameBufferEffectExt(1);
            break;
        case 2: // blur
        case 3: // contrast
        case 4: // depth blur
            glFrameBufferEffectExt(e->type);
            break;
        case 5: // gel
            glColor4f(e->color[0], e->color[1], e->color[2], 1.0f);
            glFrameBufferEffectSetFadeColorExt(e->fadeColor[0], e->fadeColor[1], e->fadeColor[2], 1.0f);
            glFrameBufferEffectExt(5);
            break;
        case 6: // bloom
            // From here the descriptor type and the renderer's effect number differ: bloom is type
            // 6 but effect 8, and strobe is type 7 but effect 9.
            glFrameBufferEffectExt(8);
            break;
        case 7: // strobe
            glFrameBufferEffectExt(9);
            break;
        default: // glow and anything else draw nothing
            break;
        }
    }
    // Set after the loop whether or not an effect was drawn, so whatever is drawn next starts from
    // the same state.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(4, 5);
}

namespace {
// A textured strip from y0 to y1 across the screen, the texture upright.
void TexturedBand(const TexRomStr* t, float y0, float y1) {
    glBindTexture(GL_TEXTURE_2D, t->Texture()->textureName);
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, 1), glVertex3f(0, y0, 0);
    glTexCoord2f(1, 1), glVertex3f(ORTHO_W, y0, 0);
    glTexCoord2f(0, 0), glVertex3f(0, y1, 0);
    glTexCoord2f(1, 0), glVertex3f(ORTHO_W, y1, 0);
    glEnd();
}
} // namespace

void Overlay_FadeCB(void* arg) {
    const Overlay* o = static_cast<const Overlay*>(arg);
    if (o != Overlay::mpOverlay || o->mfFadeAmount <= 0.0f) return;
    const TexRomStr* a = o->mapFadingTexture[0];
    const TexRomStr* b = o->mapFadingTexture[1];
    GL_PushOrtho();
    // With fewer than two textures the fade is a plain colour. A pair that is still loading draws
    // nothing instead, so the colour does not flash up first.
    if (!a || !b) {
        Overlay_FullScreenRect(o->mfFadeRed, o->mfFadeGreen, o->mfFadeBlue, o->mfFadeAmount);
    } else if (a->isReady() && b->isReady() && a->Texture() && b->Texture()) {
        // The two switches are remembered and put back afterwards. Blending has to be on, since
        // the fade amount reaches the screen only as the alpha of the textures.
        const bool blend = glIsEnabled(GL_BLEND), texture = glIsEnabled(GL_TEXTURE_2D);
        if (!blend) glEnable(GL_BLEND);
        if (!texture) glEnable(GL_TEXTURE_2D);
        glBlendFunc(4, 5);
        glColor4f(1, 1, 1, o->mfFadeAmount);
        TexturedBand(a, ORTHO_H * 0.5f, ORTHO_H); // the lower half
        TexturedBand(b, 0, ORTHO_H * 0.5f);       // the upper half
        if (!blend) glDisable(GL_BLEND);
        if (!texture) glDisable(GL_TEXTURE_2D);
    } // both held but still loading: nothing yet
    GL_PopOrtho();
}
