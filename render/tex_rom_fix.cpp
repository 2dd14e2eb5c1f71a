// Loaded texture records: the check of their sizes against the element and the header's turn to
// host order.
#include "core/endian.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "render/tex_rom.h"

namespace {

constexpr u32 kMaxSide = 1024;     // the graphics hardware's largest texture side
constexpr u32 kMaxLevels = 11;     // 1024 down to 1
constexpr u32 kPaletteBytes = 512; // 256 entries of 16 bits

void HeaderToHost(u8* h) {
    FixBE32(h + 0);
    FixBE16(h + 4);
    FixBE16(h + 6);
    FixBE16(h + 8);
    FixBE32(h + 12);
    FixBE32(h + 28);
    FixBE32(h + 44);
    FixBE32Array(h + 52, (128 - 52) / 4); // animation frames and frame 0's time
}

// Bytes of the first `levels` levels by the pixel type's size rule.
u64 LevelsSize(const TexRom* t, u32 levels) {
    u64 size = 0;
    for (u32 i = 0; i < levels; ++i)
        size += PixType_SizeofTiles((int)t->pixelType, (int)TexRom_MipMapWidth(t, i),
                                    (int)TexRom_MipMapHeight(t, i));
    return size;
}

// A refused record: empty, never registered with the graphics layer.
bool Clear(TexRom* t) {
    *t = TexRom{};
    t->flags = TEXROM_NOT_REGISTERED;
    return false;
}

bool Refuse(TexRom* t, const char* name, const char* what, u64 need, u64 have) {
    OSReport("TexRom: %s: texture %ux%u, type %08x: %s needs %llu bytes, the record holds %llu; refused\n",
             name, t->width, t->height, t->pixelType, what, (unsigned long long)need,
             (unsigned long long)have);
    return Clear(t);
}

// Bytes the graphics hardware reads for `levels` levels of a format the records use: whole tiles
// (8x4 texels of 8 bits, 4x4 of 16 bits, 4x4 of 32 bits), each level half the one before.
u64 HardwareSize(u32 format, u32 w, u32 h, u32 levels) {
    u32 tw = 4, th = 4, tileBytes = 32;
    if (format == GX_TF_I8 || format == GX_TF_C8) tw = 8;
    if (format == GX_TF_RGBA8) tileBytes = 64;
    u64 size = 0;
    for (u32 l = 0; l < levels; ++l) {
        size += (u64)((w + tw - 1) / tw) * ((h + th - 1) / th) * tileBytes;
        if (w == 1 && h == 1) break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return size;
}

} // namespace

u64 TexRom_HardwareSize(const TexRom* t) {
    const u32 format = TexRom_GXFormat(t->pixelType);
    const u32 levels = format == GX_TF_C8 && t->mipCount > 1 ? t->mipCount : 1;
    return HardwareSize(format, t->width, t->height, levels);
}

u32 TexRom_GXFormat(u32 pixelType) {
    switch (PixType_Class(pixelType)) {
    case 1:
        return GX_TF_I8;
    case 2:
        return GX_TF_IA8;
    case 3:
        return GX_TF_C8;
    case 5:
    case 8:
        return GX_TF_RGBA8;
    default:
        return GX_TF_RGB565;
    }
}

bool TexRom_Fix(void* element, u32 size, const char* name) {
    if (size < sizeof(TexRom)) {
        OSReport("TexRom: %s: %u bytes hold no texture header (128 bytes); refused\n", name, size);
        return false;
    }
    TexRom* t = static_cast<TexRom*>(element);
    HeaderToHost(static_cast<u8*>(element));
    const u64 have = size - sizeof(TexRom);
    if (t->width == 0 || t->height == 0 || t->width > kMaxSide || t->height > kMaxSide) {
        OSReport("TexRom: %s: texture of %ux%u texels; sides run from 1 to %u; refused\n", name, t->width,
                 t->height, kMaxSide);
        return Clear(t);
    }
    if (t->mipCount > kMaxLevels) {
        OSReport("TexRom: %s: %u mip levels; at most %u; refused\n", name, t->mipCount, kMaxLevels);
        return Clear(t);
    }
    const u32 levels = t->mipCount > 1 ? t->mipCount : 1;
    const u64 own = LevelsSize(t, levels);
    if (own > have) return Refuse(t, name, "its levels", own, have);
    const bool registered = !(t->flags & TEXROM_NOT_REGISTERED); // else read by the processor only
    if (registered) {
        // What the graphics hardware reads: level 0, or every level of a colour-index record.
        const u64 read = TexRom_HardwareSize(t);
        if (read > have) return Refuse(t, name, "the graphics hardware's read", read, have);
    }
    if (PixType_Class(t->pixelType) == 3) { // the resolve points at the palette
        const u32 palettes = (t->flags & (TEXROM_ONE_PALETTE_RGB565 | TEXROM_ONE_PALETTE_IA8)) ? 1 : 2;
        const u64 end = TexRom_PaletteOffset(t) + (registered ? (u64)palettes * kPaletteBytes : 0);
        if (end > have) return Refuse(t, name, "its palettes", end, have);
    }
    return true;
}
