// Palette slots and the cache of decoded textures.
#include <cstring>

#include "host/gx/gx_internal.h"
#include "host/gx/gx_texture.h"

namespace {
struct TlutSlot {
    u16 entries[1024];
    u32 count;
    u32 format;
};
TlutSlot sTluts[20];
} // namespace

void GXTexture_LoadTlut(u32 name, const u8* lut, u32 numEntries, u32 format) {
    if (name >= 20) return;
    TlutSlot& t = sTluts[name];
    u32 n = numEntries < 1024 ? numEntries : 1024;
    if (!lut) n = 0;
    if (n) std::memcpy(t.entries, lut, n * 2);
    t.count = n;
    t.format = format;
}

void GXTexture_InvalidateAll() {}

void GXTexture_InvalidateRange(const void* addr, size_t size) {}
