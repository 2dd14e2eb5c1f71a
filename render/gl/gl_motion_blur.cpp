/*
 * Lays the stored frame over the current one and copies the blended result back into the same
 * texture, so trails build up and fade over several frames.
 */
#include "render/gl/gl_motion_blur.h"

#include "host/os/call_log.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_effect.h"
#include "render/gl/gl_effect_draw.h"
#include "render/gl/gl_texture.h"

void glSetMotionBlurExt(float amount) {
    __gl.motionBlurAmount = amount;
    if (amount > 0.0f) __gl.motionBlurHistory = -1;
    // held to what a colour byte takes (a huge amount is no int)
    const float alpha = 232.0f * amount;
    // An amount of 0.5 gives alpha 116; NaN fails both tests and gives 0.
    __gl.motionBlurAlpha = alpha >= 255.0f ? 255 : alpha > 0.0f ? s32(alpha) : 0;
}

void glFrameBufferEffect_MotionBlur() {
    HostCallLog_Add("glFrameBufferEffect_MotionBlur()");
    if (!(__gl.motionBlurAmount > 0.0f)) return;
    // A history of -1 marks a restart: that frame skips the blend and is only stored.
    if (__gl.motionBlurHistory != -1) {
        HostCallLog_Add("glFrameBufferEffect_MotionBlur: lay over %d", __gl.motionBlurAlpha);
        FrameBufferCopy copy;
        copy.color0[0] = copy.color0[1] = copy.color0[2] = 255;
        copy.color0[3] = (u8)(__gl.motionBlurAlpha > 255 ? 255 : __gl.motionBlurAlpha < 0 ? 0 : __gl.motionBlurAlpha);
        copy.Startup(true);
        glBindTexture(8, GL_TEX_MOTION);
        copy.Draw(false);
        FrameBufferCopy_End();
    }
    __gl.motionBlurHistory = 0;
    glBindTexture(8, GL_TEX_MOTION);
    Effect_CopyFrame(GX_TF_RGBA8, 0);
}
