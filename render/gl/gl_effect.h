// Full-screen effects. Stand-in with the final entry points the layer's start-up and the system
// loop call, until the effects land.
#pragma once

// Sets up the effect textures at start-up.
void _glEffectBuffer_Init();
// Forgets that the frame was copied for this frame's effects (once per frame).
void glEffectResetFrameBufferEXT();
