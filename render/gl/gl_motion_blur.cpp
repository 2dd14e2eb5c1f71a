#include "render/gl/gl_motion_blur.h"

#include "host/os/call_log.h"
#include "render/gl/gl_context.h"

void glSetMotionBlurExt(float amount) {
    __gl.motionBlurAmount = amount;
    if (amount > 0.0f) __gl.motionBlurHistory = -1;
    __gl.motionBlurAlpha = (s32)(232.0f * amount);
}

void glFrameBufferEffect_MotionBlur() {
    HostCallLog_Add("glFrameBufferEffect_MotionBlur()");
    if (__gl.motionBlurAmount <= 0.0f) return;
    __gl.motionBlurHistory = 0;
}
