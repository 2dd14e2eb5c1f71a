// External frame buffers as the video layer sees them: GXCopyDisp fills them, VI shows them.
#pragma once
#include "host/os/types.h"

struct GXXfbView {
    u32 texture; // GL texture name (RGBA8, top row first)
    u32 fbo;     // GL framebuffer holding the texture
    u32 width, height;
    u32 version; // grows with every copy into the buffer
};
bool GXXfb_Find(const void* xfb, GXXfbView* out);

// Called by a surface once its GL context is current on the main thread.
void GXHost_ContextCreated();
// GL state was changed outside GX (presenting): GX re-applies its state at the next draw.
void GXHost_InvalidateGLState();
// Makes the EFB the draw target again.
void GXHost_BindEfb();
// Gives a colour target (an RGBA8 texture, linear filtering, and a framebuffer drawing into it)
// the size w x h, making the GL objects whose names are still 0; leaves the framebuffer bound.
void GXHost_SizeColorTarget(u32* tex, u32* fbo, u32 w, u32 h);
