// Full-screen effects. Stand-in with the final entry points the layer's start-up, the system loop
// and the overlay's effects call, until the effects land: the overlay's calls are recorded in the
// platform call log and draw nothing yet.
#pragma once

// Sets up the effect textures at start-up.
void _glEffectBuffer_Init();
// Forgets that the frame was copied for this frame's effects (once per frame).
void glEffectResetFrameBufferEXT();

// The strength and technique (0 to 5) the next effect is drawn with.
void glFrameBufferEffectSetStrengthExt(float strength);
void glFrameBufferEffectSetTechniqueExt(int technique);
// The second colour of the gel effect.
void glFrameBufferEffectSetFadeColorExt(float r, float g, float b, float a);
// Draws effect `code` over the frame: 1 mono, 2 blur, 3 contrast, 4 depth blur, 5 gel, 8 bloom,
// 9 strobe.
void glFrameBufferEffectExt(int code);
