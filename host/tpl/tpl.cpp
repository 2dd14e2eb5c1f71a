#include "host/tpl/tpl.h"

#include <cstring>

namespace {

u32 BE32(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}
u16 BE16(const u8* p) {
    return u16(p[0] << 8 | p[1]);
}

constexpr u32 kBoundMark = 0x80000000u;

// GX texture formats: I4 0, I8 1, IA4 2, IA8 3, RGB565 4, RGB5A3 5, RGBA8 6, CMPR 14.
u32 BitsPerTexel(u32 format) {
    switch (format) {
    case 0:
    case 14:
        return 4;
    case 1:
    case 2:
        return 8;
    case 3:
    case 4:
    case 5:
        return 16;
    case 6:
        return 32;
    default:
        return 0;
    }
}

} // namespace

u32 TPLImageBytes(u32 format, u32 width, u32 height) {
    const u32 bits = BitsPerTexel(format);
    if (!bits || width > 1024 || height > 1024) return 0;
    return u32(u64(width) * height * bits / 8);
}

bool TPLBind(TPLPalette* palette, u32 size) {
    if (!palette || size < 12) return false;
    u8* base = reinterpret_cast<u8*>(palette);
    if (BE32(base) != kTplVersion) return palette->versionNumber == kTplVersion && (palette->numDescriptors & kBoundMark);
    const u32 count = BE32(base + 4), table = BE32(base + 8);
    if (count > 256 || table > size || u64(count) * 8 > size - table) return false;
    for (u32 i = 0; i < count; ++i) {
        const u32 header = BE32(base + table + 8 * i);
        if (header > size || size - header < 12) return false;
        const u8* h = base + header;
        const u32 bytes = TPLImageBytes(BE32(h + 4), BE16(h + 2), BE16(h));
        const u32 data = BE32(h + 8);
        if (!bytes || data > size || size - data < bytes) return false;
    }
    // all good: to host order
    for (u32 i = 0; i < count; ++i) {
        u8* e = base + table + 8 * i;
        const u32 header = BE32(e), pal = BE32(e + 4);
        std::memcpy(e, &header, 4);
        std::memcpy(e + 4, &pal, 4);
        u8* h = base + header;
        TPLHeader th{BE16(h), BE16(h + 2), BE32(h + 4), BE32(h + 8)};
        std::memcpy(h, &th, sizeof th);
    }
    palette->versionNumber = kTplVersion;
    palette->numDescriptors = count | kBoundMark;
    palette->descriptorArray = table;
    return true;
}

const u8* TPLGetImageData(const TPLPalette* palette, u32 id, u32* bytes) {
    if (!palette || palette->versionNumber != kTplVersion || !(palette->numDescriptors & kBoundMark)) return nullptr;
    if (id >= (palette->numDescriptors & ~kBoundMark)) return nullptr;
    const u8* base = reinterpret_cast<const u8*>(palette);
    u32 header;
    std::memcpy(&header, base + palette->descriptorArray + 8 * id, 4);
    TPLHeader h;
    std::memcpy(&h, base + header, sizeof h);
    if (bytes) *bytes = TPLImageBytes(h.format, h.width, h.height);
    return base + h.dataOffset;
}
