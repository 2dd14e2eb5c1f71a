/*
 * Sets up the effect textures at start-up, turns effect codes into drawing and supplies the pieces
 * that the effects share. The usual path is to bind an effect texture, copy the frame buffer into
 * it and draw it back as screen quads. Strength and fade colour are stored in __gl beforehand and
 * read when a code is applied. Copies go into whichever texture is bound, pushed matrices must be
 * popped by the matching helper, and the two emit functions need a quad batch that is already
 * open.
 */
#include "render/gl/gl_effect.h"

#include <algorithm>

#include "core/heap.h"
#include "host/gx/gx.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_effect_draw.h"
#include "render/gl/gl_heat.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"

TextureObject_t* pEffectTextureObject = nullptr;

namespace {
// The image slot of an effect texture in the context.
int ImageSlot(int texture) {
    // The slots follow the order of GLContext::effectImages and not the texture numbers, so
    // texture 2 comes last, at 6. The result -1 makes AllocBuffer leave an unlisted texture alone.
    switch (texture) {
    case GL_TEX_EFFECT:
        return 0;
    case GL_TEX_GLOW:
        return 1;
    case GL_TEX_SMALL:
        return 2;
    case GL_TEX_BLUR:
        return 3;
    case 12:
        return 4;
    case 13:
        return 5;
    case GL_TEX_MOTION:
        return 6;
    default:
        return -1;
    }
}
} // namespace

// ---- drawing helpers ------------------------------------------------------------------------------

void Effect_CopyFrame(int format, int clear) {
    glCopyTexImage2D(8, 0, format, 0, 0, _glFrameBufferWidth(), _glFrameBufferHeight(), clear);
}

void Effect_CopyCorner(u32 w, u32 h, int format, int clear) {
    glCopyTexImage2D(8, 0, format, 0, 0, w, h, clear);
}

// The first quad shows the picture moved right by d and the second moved left, so blended together
// they act as two symmetric blur taps. Leaving glBegin to the caller lets the glow put several
// pairs into one batch.
void Effect_EmitShiftedU(float d) {
    glTexCoord2f(-d, 0), glVertex3f(0, 1, 0);
    glTexCoord2f(-d, 1), glVertex3f(0, 0, 0);
    glTexCoord2f(1 - d, 1), glVertex3f(1, 0, 0);
    glTexCoord2f(1 - d, 0), glVertex3f(1, 1, 0);
    glTexCoord2f(d, 0), glVertex3f(0, 1, 0);
    glTexCoord2f(d, 1), glVertex3f(0, 0, 0);
    glTexCoord2f(1 + d, 1), glVertex3f(1, 0, 0);
    glTexCoord2f(1 + d, 0), glVertex3f(1, 1, 0);
}

// Here t runs downwards, so the first quad moves the picture down by d and the second up.
void Effect_EmitShiftedV(float d) {
    glTexCoord2f(0, -d), glVertex3f(0, 1, 0);
    glTexCoord2f(0, 1 - d), glVertex3f(0, 0, 0);
    glTexCoord2f(1, 1 - d), glVertex3f(1, 0, 0);
    glTexCoord2f(1, -d), glVertex3f(1, 1, 0);
    glTexCoord2f(0, d), glVertex3f(0, 1, 0);
    glTexCoord2f(0, 1 + d), glVertex3f(0, 0, 0);
    glTexCoord2f(1, 1 + d), glVertex3f(1, 0, 0);
    glTexCoord2f(1, d), glVertex3f(1, 1, 0);
}

void Effect_UnitQuad() {
    glBegin(GX_QUADS);
    glTexCoord2f(0, 0), glVertex3f(0, 1, 0);
    glTexCoord2f(0, 1), glVertex3f(0, 0, 0);
    glTexCoord2f(1, 1), glVertex3f(1, 0, 0);
    glTexCoord2f(1, 0), glVertex3f(1, 1, 0);
    glEnd();
}

void Effect_PairU(float d) {
    glBegin(GX_QUADS);
    Effect_EmitShiftedU(d);
    glEnd();
}

void Effect_PairV(float d) {
    glBegin(GX_QUADS);
    Effect_EmitShiftedV(d);
    glEnd();
}

void Effect_PushUnitOrtho() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -100, 100);
    glMatrixMode(GL_MODELVIEW);
}

// Pops one level of each stack, which suits both Effect_PushUnitOrtho and
// FrameBufferCopy::Startup, and leaves model-view mode selected.
void Effect_PopMatrices() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// ---- FrameBufferCopy ------------------------------------------------------------------------------

void FrameBufferCopy::Startup(bool blend) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, GL_TEX_EFFECT);
    // Depth writes are off so that the screen-wide strip leaves the scene's depth values alone;
    // the depth test stays as the caller had it.
    glDepthMask(0);
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

void FrameBufferCopy::Draw(bool useColour1) {
    // The top edge has colour 0 in both cases, and per-vertex colours make the gradient. The
    // offset is in units of the -1 to 1 screen, so an x of 1 moves the strip by half a width.
    const u8* bottom = useColour1 ? color1 : color0;
    const float x = offset[0], y = offset[1];
    glBegin(GX_TRIANGLESTRIP);
    glColor4ub(bottom[0], bottom[1], bottom[2], bottom[3]);
    glTexCoord2f(0, 1), glVertex3f(-1 + x, -1 + y, 0);
    glTexCoord2f(1, 1), glVertex3f(1 + x, -1 + y, 0);
    glColor4ub(color0[0], color0[1], color0[2], color0[3]);
    glTexCoord2f(0, 0), glVertex3f(-1 + x, 1 + y, 0);
    glTexCoord2f(1, 0), glVertex3f(1 + x, 1 + y, 0);
    glEnd();
}

// Sets fixed values and not those from before Startup, so a caller that had blending or the alpha
// test on must enable them again.
void FrameBufferCopy_End() {
    glDisable(GL_TEXTURE_2D);
    glDepthMask(1);
    glDisable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDisable(GL_ALPHA_TEST);
    Effect_PopMatrices();
}

// ---- start-up -------------------------------------------------------------------------------------

void AllocBuffer(int texture, int format) {
    const int slot = ImageSlot(texture);
    if (slot < 0) return;
    // Textures 1 and 2 keep these full-frame values, so effectBufferBytes must be set before the
    // first call.
    u32 w = _glFrameBufferWidth(), h = _glFrameBufferHeight(), bytes = __gl.effectBufferBytes;
    if (texture == (int)GL_TEX_GLOW || texture == (int)GL_TEX_SMALL) {
        w = kEffectSmallW, h = kEffectSmallH;
        bytes = GXGetTexBufferSize((u16)w, (u16)h, (u32)format, 0, 0);
    } else if (texture >= (int)GL_TEX_BLUR && texture <= 13) {
        w = kEffectBlurW, h = kEffectBlurH;
        bytes = GXGetTexBufferSize((u16)w, (u16)h, (u32)format, 0, 0);
    }
    void*& image = __gl.effectImages[slot];
    // A repeated call keeps the first image and only registers it again, so it must not ask for
    // more bytes than the first did.
    if (!image) {
        Mem_SetHeap(__gl.heap);
        image = _Mem2_AllocAlign(bytes, ALIGN_32);
        Mem_SetHeap(nullptr);
    }
    if (!image) {
        OSReport("AllocBuffer: no memory for effect texture %d (%u bytes)\n", texture, bytes);
        return;
    }
    // Drops cached lines over the image, since a later write-back of them would spoil what the GPU
    // copies there.
    DCInvalidateRange(image, bytes);
    glBindTexture(8, (unsigned long)texture);
    glTexImage2D(8, 0, format, w, h, 0, (unsigned long)format, texture == (int)GL_TEX_GLOW ? 10 : 1, image, 1);
    glTexParameteri(8, GL_TEXTURE_MIN_FILTER, GX_LINEAR);
    glTexParameteri(8, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
    // Shifted quads sample outside 0 to 1; clamping repeats the edge there, where wrapping would
    // bring in the opposite side.
    glTexParameteri(8, GL_TEXTURE_WRAP_S, GX_CLAMP);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, GX_CLAMP);
}

void _glEffectBuffer_Init() {
    __gl.effectBufferBytes = GXGetTexBufferSize(640, 480, GX_TF_RGBA8, 0, 0);
    AllocBuffer(GL_TEX_EFFECT, GX_TF_RGBA8);
    AllocBuffer(GL_TEX_MOTION, GX_TF_RGBA8);
    AllocBuffer(GL_TEX_GLOW, GX_TF_RGB565);
    AllocBuffer(GL_TEX_SMALL, GX_TF_RGBA8);
    AllocBuffer(GL_TEX_BLUR, GX_TF_RGBA8);
    AllocBuffer(12, GX_TF_RGBA8);
    AllocBuffer(13, GX_TF_RGBA8);
    pEffectTextureObject = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(GL_TEX_EFFECT));
    __gl.motionBlurAmount = 0.0f;
    __gl.motionBlurAlpha = 0;
    __gl.motionBlurHistory = 0;
    __gl.effectStrength = 0.0f;
    __gl.effectTechnique = 0;
    __gl.frameAcquired = 0;
    CreateHeatIndirectTexture();
    Heat_InitAttrList();
}

// ---- the effect codes -----------------------------------------------------------------------------

void glFrameBufferEffectSetStrengthExt(float strength) {
    HostCallLog_Add("glFrameBufferEffectSetStrengthExt(%g)", double(strength));
    __gl.effectStrength = strength;
}

void glFrameBufferEffectSetTechniqueExt(int technique) {
    HostCallLog_Add("glFrameBufferEffectSetTechniqueExt(%d)", technique);
    __gl.effectTechnique = technique;
}

void glFrameBufferEffectSetFadeColorExt(float r, float g, float b, float a) {
    HostCallLog_Add("glFrameBufferEffectSetFadeColorExt(%g, %g, %g, %g)", double(r), double(g), double(b),
                    double(a));
    const float c[4] = {r, g, b, a};
    // Clamping first keeps the conversion within a byte, and the cast drops the fraction: 0.5
    // becomes 127 and 1.5 becomes 255.
    for (int i = 0; i < 4; ++i)
        __gl.effectFadeColor[i] = (u8)(s32)(255.0f * std::clamp(c[i], 0.0f, 1.0f));
}

void glEffectCopyFrameBufferEXT() {
    glBindTexture(8, GL_TEX_EFFECT);
    Effect_CopyFrame(GX_TF_RGBA8, 0);
}

namespace {
void Mono() {
    const u8 alpha = (u8)(s32)(255.0f * std::clamp(__gl.effectStrength, 0.0f, 1.0f));
    if (alpha == 0) return;
    FrameBufferCopy copy;
    copy.color0[0] = __gl.vertexColor.r;
    copy.color0[1] = __gl.vertexColor.g;
    copy.color0[2] = __gl.vertexColor.b;
    copy.color0[3] = alpha;
    copy.Startup(true);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    // Needs Startup first, which binds texture 1 as the target. An IA8 copy keeps intensity in
    // place of colour, and drawing it in the current colour gives the tint.
    Effect_CopyFrame(GX_TF_IA8, 0);
    // Makes the GPU finish the copy before the strip samples the same image.
    GXPixModeSync();
    copy.Draw(false);
    FrameBufferCopy_End();
}
} // namespace

void glFrameBufferEffectExt(int code) {
    HostCallLog_Add("glFrameBufferEffectExt(%d)", code);
    const float s = __gl.effectStrength;
    switch (code) {
    case GL_EFFECT_MONO:
        Mono();
        break;
    case GL_EFFECT_BLUR:
        glFrameBufferEffect_Blur(s, 1);
        break;
    case GL_EFFECT_GEL: {
        const GXColor c = __gl.vertexColor;
        const u8* f = __gl.effectFadeColor;
        glFrameBufferEffect_Gel(s, c.r, c.g, c.b, f[0], f[1], f[2]);
        break;
    }
    case GL_EFFECT_BLOOM:
        glFrameBufferEffect_Bloom(s, 1, 1);
        break;
    case GL_EFFECT_COPY_FRAME:
        glEffectCopyFrameBufferEXT();
        break;
    case GL_EFFECT_BIND_FRAME:
        glBindTexture(8, GL_TEX_EFFECT);
        break;
    // The strength serves as the shift distance in texture units here, and the caller must be
    // between glBegin and glEnd with quads.
    case GL_EFFECT_SHIFT_U:
        Effect_EmitShiftedU(s);
        break;
    case GL_EFFECT_SHIFT_V:
        Effect_EmitShiftedV(s);
        break;
    case GL_EFFECT_SMALL_VIEWPORT:
        glViewport(0, 0, kEffectSmallW, kEffectSmallH);
        break;
    case GL_EFFECT_FULL_VIEWPORT:
        _glViewport_Init();
        break;
    case GL_EFFECT_GLOW:
        glFrameBufferEffect_Glow(s);
        break;
    case GL_EFFECT_COPY_SMALL_565:
        Effect_CopyCorner(kEffectSmallW, kEffectSmallH, GX_TF_RGB565, 0);
        break;
    case GL_EFFECT_BIND_GLOW:
        glBindTexture(8, GL_TEX_GLOW);
        break;
    case GL_EFFECT_COPY_SMALL:
        glBindTexture(8, GL_TEX_SMALL);
        Effect_CopyCorner(kEffectSmallW, kEffectSmallH, GX_TF_RGBA8, 1);
        break;
    case GL_EFFECT_BIND_SMALL:
        glBindTexture(8, GL_TEX_SMALL);
        break;
    default: // 0, 3, 4, 6, 7, 9 and anything above 20
        break;
    }
}
