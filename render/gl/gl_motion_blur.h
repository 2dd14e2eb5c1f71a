// Motion blur. Stand-in with the final entry points the swap calls, until the blur lands: it
// keeps the amount and the history state but lays no previous frame over the new one.
#pragma once

void glSetMotionBlurExt(float amount);
void glFrameBufferEffect_MotionBlur();
