// Motion blur: at every buffer swap the previous frame (texture 2) is laid over the new one at the
// blend alpha, and the result is kept for the next frame.
#pragma once

// amount 0 switches the blur off; a positive amount restarts the history.
void glSetMotionBlurExt(float amount);
// From the swap, unless that is told to skip the blur.
void glFrameBufferEffect_MotionBlur();
