// The blur, bloom, gel and glow effects.
#include <algorithm>

#include "host/gx/gx.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_effect.h"
#include "render/gl/gl_effect_draw.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"

namespace {
// The working area is 160 x 128 here, not the 192 x 160 of kEffectSmallW and kEffectSmallH, and
// has to match the rectangle that CopyBlurCorner reads.
void SmallViewport() {
    glViewport(0, 0, kEffectBlurW, kEffectBlurH);
}

void CopyBlurCorner(int clear) {
    glBindTexture(8, GL_TEX_BLUR);
    Effect_CopyCorner(kEffectBlurW, kEffectBlurH, GX_TF_RGBA8, clear);
    // The image was overwritten in place, so texels of the previous pass may still sit in the
    // texture cache. Texture 11 stays bound for the next pass.
    GXInvalidateTexAll();
}

void Ending() {
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    Effect_PopMatrices();
}
} // namespace

void glFrameBufferEffect_Blur(float s, int finish) {
    Effect_PushUnitOrtho();
    glBindTexture(8, GL_TEX_EFFECT);
    Effect_CopyFrame(GX_TF_RGBA8, 1);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
    SmallViewport();

    // horizontal pass over the frame copy
    glColor4f(1, 1, 1, 0.18f);
    Effect_UnitQuad();
    glColor4f(1, 1, 1, 0.09f);
    // At strength 1 this is 1.2 pixels of the 160-wide area each way; the strength widens the taps
    // and leaves the weights alone.
    Effect_PairU(0.0075f * s);
    glColor4f(1, 1, 1, 0.07f);
    Effect_PairU(0.01125f * s);
    Effect_PairU(0.015f * s);
    // Not cleared, so the vertical taps add to the horizontal result. Over black the weights come
    // to 0.64 across and, counting that result itself, 1.82 down: a flat grey of 0.5 becomes 0.32
    // and then about 0.58.
    CopyBlurCorner(0);

    // vertical pass over the horizontal result, added onto it
    glColor4f(1, 1, 1, 0.16f);
    Effect_PairV(0.01f * s);
    glColor4f(1, 1, 1, 0.125f);
    Effect_PairV(0.015f * s);
    Effect_PairV(0.02f * s);
    CopyBlurCorner(1);
    _glViewport_Init();

    if (finish) {
        // the frame buffer was cleared by the first copy: blurred and sharp frames are composed
        if (s > 0.4f) {
            glColor4f(1, 1, 1, 1);
            Effect_UnitQuad();
        } else {
            // The sharp share falls as the strength nears 0.4: 0.1 gives 0.75 sharp and 0.25
            // blurred, and 0.4 gives no sharp part, which meets the branch above.
            const float k = (0.4f - s) / 0.4f;
            glColor4f(1, 1, 1, 1 - k);
            Effect_UnitQuad();
            glBindTexture(8, GL_TEX_EFFECT);
            glColor4f(1, 1, 1, k);
            Effect_UnitQuad();
        }
    }
    Ending();
}

void glFrameBufferEffect_Bloom(float s, int boost, int finish) {
    Effect_PushUnitOrtho();
    glBindTexture(8, GL_TEX_EFFECT);
    Effect_CopyFrame(GX_TF_RGBA8, 1);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    SmallViewport();

    // a reduction of the frame; boosted to the fourth power, dark areas fall away
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GX_BL_ONE, GX_BL_ZERO);
    Effect_UnitQuad();
    if (boost) {
        glBlendFunc(GX_BL_DSTCLR, GX_BL_ZERO);
        // Each quad multiplies the corner by the reduction once more, so 0.5 falls to 0.0625 while
        // 0.9 keeps about 0.66.
        for (int i = 0; i < 3; ++i)
            Effect_UnitQuad();
    }
    CopyBlurCorner(0);

    // One replacing quad and six added ones share this weight, 0.77 in all at strength 1; the
    // strength scales brightness as well as spread.
    const float a = 0.11f * s;
    glColor4f(1, 1, 1, a);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_ZERO);
    Effect_UnitQuad();
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
    Effect_PairU(0.0075f * s);
    Effect_PairU(0.01125f * s);
    Effect_PairU(0.015f * s);
    CopyBlurCorner(0);

    glColor4f(1, 1, 1, 1);
    Effect_PairV(0.01f * s);
    Effect_PairV(0.015f * s);
    Effect_PairV(0.02f * s);
    CopyBlurCorner(1);
    _glViewport_Init();

    if (finish) {
        // frame + bloom
        glBlendFunc(GX_BL_ONE, GX_BL_ONE);
        glColor4f(1, 1, 1, 1);
        Effect_UnitQuad();
        glBindTexture(8, GL_TEX_EFFECT);
        Effect_UnitQuad();
    }
    Ending();
}

void glFrameBufferEffect_Gel(float s, unsigned char r0, unsigned char g0, unsigned char b0, unsigned char r1,
                             unsigned char g1, unsigned char b1) {
    if (!(s > 0.0f)) return;
    auto tint = [s](unsigned char x) {
        // Strength fades from white, which changes nothing when multiplied, to the full colour: 55
        // at strength 0.5 gives 255 - 200 * 0.5 = 155.
        const float v = 255.0f - (255.0f - float(x)) * s;
        return (u8)(s32)std::clamp(v, 0.0f, 255.0f);
    };
    FrameBufferCopy copy;
    copy.color0[0] = tint(r0), copy.color0[1] = tint(g0), copy.color0[2] = tint(b0);
    copy.color1[0] = tint(r1), copy.color1[1] = tint(g1), copy.color1[2] = tint(b1);
    copy.color0[3] = copy.color1[3] = (u8)(s32)(255.0f * std::min(s, 1.0f));
    copy.Startup(true);
    // the frame copy times a vertical gradient, multiplied into the frame
    glBlendFunc(GX_BL_DSTCLR, GX_BL_ZERO);
    glBindTexture(8, GL_TEX_EFFECT);
    Effect_CopyFrame(GX_TF_RGBA8, 0);
    copy.Draw(true);
    // a light veil over the whole screen
    static const u8 aColors[4] = {240, 240, 240, 64};
    glDisable(GL_TEXTURE_2D);
    for (int i = 0; i < 4; ++i)
        copy.color0[i] = aColors[i];
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glEnable(GL_BLEND);
    copy.Draw(false);
    FrameBufferCopy_End();
}

void glFrameBufferEffect_Glow(float s) {
    // Without this, 0.97 would give n = 3; it also caps larger strengths, so n is at most 4.
    if (s > 0.96875f) s = 1.0f;
    if (!(s > 0.0f)) return;
    const int n = (int)(4.0f * s);
    const bool alphaTest = glIsEnabled(GL_ALPHA_TEST), blend = glIsEnabled(GL_BLEND);
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    Effect_PushUnitOrtho();

    glBindTexture(8, GL_TEX_GLOW);
    // Reads the corner as the caller left it. No viewport is set here, so the passes land where
    // the copies read only if the caller has selected the 192 x 160 one.
    Effect_CopyCorner(kEffectSmallW, kEffectSmallH, GX_TF_RGB565, 0);
    Effect_UnitQuad();

    glEnable(GL_BLEND);
    const float a = 1.0f / float(2 * n + 1);
    auto pass = [&](float size, bool vertical) {
        glColor4f(1, 1, 1, a);
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_ZERO);
        Effect_UnitQuad();
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
        if (n < 2) return;
        glBegin(GX_QUADS);
        float alpha = 0.5f;
        for (int k = 1; k < n; ++k) {
            glColor4f(1, 1, 1, std::clamp(alpha, 0.0f, 1.0f));
            alpha -= a;
            // The shifts are 1.5, 3.5 and 5.5 texels for n = 4, and linear filtering averages two
            // texels at each. This overwrites the stored strength, so it has to be set again
            // before the next effect that reads it.
            __gl.effectStrength = (2.0f * float(k) - 0.5f) / size;
            if (vertical)
                Effect_EmitShiftedV(__gl.effectStrength);
            else
                Effect_EmitShiftedU(__gl.effectStrength);
        }
        glEnd();
    };
    pass(float(kEffectSmallW), false);
    Effect_CopyCorner(kEffectSmallW, kEffectSmallH, GX_TF_RGB565, 0);
    pass(float(kEffectSmallH), true);
    // The finished glow is not laid over the frame here; it stays in texture 9 for the caller to
    // draw.
    Effect_CopyCorner(kEffectSmallW, kEffectSmallH, GX_TF_RGB565, 0);

    glDisable(GL_BLEND);
    Effect_PopMatrices();
    if (alphaTest) glEnable(GL_ALPHA_TEST);
    if (blend) glEnable(GL_BLEND);
}
