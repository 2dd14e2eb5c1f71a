#include "render/gl/gl_effect.h"

#include "host/os/call_log.h"
#include "render/gl/gl_context.h"

void _glEffectBuffer_Init() {
    __gl.motionBlurAmount = 0.0f;
    __gl.motionBlurAlpha = 0;
    __gl.motionBlurHistory = 0;
}

void glEffectResetFrameBufferEXT() {
    __gl.frameAcquired = 0;
}

void glFrameBufferEffectSetStrengthExt(float strength) {
    HostCallLog_Add("glFrameBufferEffectSetStrengthExt(%g)", double(strength));
}

void glFrameBufferEffectSetTechniqueExt(int technique) {
    HostCallLog_Add("glFrameBufferEffectSetTechniqueExt(%d)", technique);
}

void glFrameBufferEffectSetFadeColorExt(float r, float g, float b, float a) {
    HostCallLog_Add("glFrameBufferEffectSetFadeColorExt(%g, %g, %g, %g)", double(r), double(g), double(b), double(a));
}

void glFrameBufferEffectExt(int code) {
    HostCallLog_Add("glFrameBufferEffectExt(%d)", code);
}
