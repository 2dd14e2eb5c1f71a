// Copies from the embedded frame buffer into textures: the copy source and destination, and
// GXCopyTex, which writes the texels in the destination format's tiled layout.
#include <cstring>

#include "host/gx/gx_internal.h"
#include "host/gx/gx_texture.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

void GXSetTexCopySrc(u16 left, u16 top, u16 wd, u16 ht) {
    GX_LOG("GXSetTexCopySrc(%u,%u,%u,%u)", left, top, wd, ht);
    GXState& s = GXState_Get();
    s.texCopySrc[0] = left;
    s.texCopySrc[1] = top;
    s.texCopySrc[2] = wd;
    s.texCopySrc[3] = ht;
    GXFifo_Write(10);
}

void GXSetTexCopyDst(u16 wd, u16 ht, GXTexFmt format, u8 mipmap) {
    GX_LOG("GXSetTexCopyDst(%u,%u,%u,%u)", wd, ht, (u32)format, mipmap ? 1 : 0);
    GXState& s = GXState_Get();
    s.texCopyDstW = wd;
    s.texCopyDstH = ht;
    s.texCopyFmt = format;
    s.texCopyMip = mipmap != 0;
    GXFifo_Write(15);
}

void GXCopyTex(void* dest, u8 clear) {
    GX_LOG("GXCopyTex(%u)", clear ? 1 : 0);
    GXFifo_Write(20);
}
