// Motion blur: every frame the previous world (texture 2) is laid over the new one at the blend alpha,
// and the result is kept for the next frame. It runs between the world and the overlay, so what the
// overlay draws (HUD, menus, pages) is neither blurred nor kept in the history.
#pragma once

// amount 0 switches the blur off; a positive amount restarts the history.
void glSetMotionBlurExt(float amount);
// From the render manager, once the world of the frame is drawn.
void glFrameBufferEffect_MotionBlur();
