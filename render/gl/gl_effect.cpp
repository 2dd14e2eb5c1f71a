#include "render/gl/gl_effect.h"

#include "render/gl/gl_context.h"

void _glEffectBuffer_Init() {
    __gl.motionBlurAmount = 0.0f;
    __gl.motionBlurAlpha = 0;
    __gl.motionBlurHistory = 0;
}

void glEffectResetFrameBufferEXT() {
    __gl.frameAcquired = 0;
}
