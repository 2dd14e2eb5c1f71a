/*
 * Empty entry points, apart from the buffer swap, which logs its argument.
 */
#include "render/gl/wiigl.h"

#include "host/os/call_log.h"

void wiiglInit() {}
void wiiglSwapBuffers(int homeMenuShowing) { HostCallLog_Add("wiiglSwapBuffers(%d)", homeMenuShowing); }
void glEffectResetFrameBufferEXT() {}
