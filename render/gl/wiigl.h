// The GL-style graphics layer. Stand-in with the final entry points until the layer lands.
#pragma once

void wiiglInit();
void wiiglSwapBuffers(int homeMenuShowing);
void glEffectResetFrameBufferEXT();
