/*
 * Works out how many bytes the levels of a texture take and, from that, where its mip levels and
 * palette lie behind the header. PixType_SizeofTiles is the base: it rounds a level up to whole
 * tiles, and the mip and palette walks add up its results. TexRom_Resolve turns the sums into
 * pointers. The header must already be in host byte order, and nothing here compares the sums with
 * the size of the loaded record.
 */
#include "render/tex_rom.h"

namespace {
bool SmallestTile(u32 type, u32* w, u32* h) {
    switch (type) {
    case 0x30818000u:
        *w = 8, *h = 4;
        return true;
    case 0x41838880u:
    case 0x52048888u:
        *w = 4, *h = 4;
        return true;
    case 0x60434000u:
    case 0x70848000u:
        *w = 8, *h = 8;
        return true;
    default:
        return false;
    }
}

bool PowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}
} // namespace

// A negative side counts as 0, and a type without a listed tile is not rounded. For type
// 0x30818000 (8 bits, 8x4 tiles) a 10x5 level becomes 16x8 and takes 128 bytes.
u32 PixType_SizeofTiles(int type, int w, int h) {
    u32 tw, th;
    u32 uw = w > 0 ? (u32)w : 0, uh = h > 0 ? (u32)h : 0;
    if (SmallestTile((u32)type, &tw, &th)) {
        uw = (uw + tw - 1) / tw * tw;
        uh = (uh + th - 1) / th * th;
    }
    return uh * ((uw * PixType_Bits((u32)type)) / 8);
}

u32 PixType_SizeofMipMaps(int type, int w, int h, int levels, unsigned int minW, unsigned int minH) {
    if (levels == 1 || !PowerOfTwo(w) || !PowerOfTwo(h)) return PixType_SizeofTiles(type, w, h);
    u32 total = 0;
    u32 uw = (u32)w, uh = (u32)h;
    // An 8x4 image with minimums of 1 adds 8x4, 4x2, 2x1 and 1x1; the walk ends once both sides
    // have reached 0.
    while (uw || uh) {
        u32 ew = uw ? uw : 1, eh = uh ? uh : 1; // a side that reached 0 counts as 1
        if (ew < minW || eh < minH) break;
        total += PixType_SizeofTiles(type, (int)ew, (int)eh);
        uw >>= 1;
        uh >>= 1;
    }
    return total;
}

bool TexRom_isMipMap(const TexRom* t) {
    return t->mipCount > 1;
}

bool TexRom_isAnimated(const TexRom* t) {
    return t->frames[0].name != 0;
}

u32 TexRom_SizeofMipMaps(const TexRom* t) {
    return PixType_SizeofMipMaps((int)t->pixelType, t->width, t->height, (int)t->mipCount, 1, 1);
}

u8* TexRom_Image(const TexRom* t) {
    return t->image.get();
}

void TexRom_SetImage(TexRom* t, unsigned char* image) {
    t->image = image;
}

u32 TexRom_MipMapWidth(const TexRom* t, unsigned int level) {
    // A 16-bit side is 0 after 16 shifts, and shifting by 32 or more is undefined, so high levels
    // skip the shift.
    u32 w = level < 16 ? (u32)t->width >> level : 0;
    return w ? w : 1;
}

u32 TexRom_MipMapHeight(const TexRom* t, unsigned int level) {
    u32 h = level < 16 ? (u32)t->height >> level : 0;
    return h ? h : 1;
}

u8* TexRom_MipMapImage(const TexRom* t, unsigned int level) {
    u8* p = TexRom_Image(t);
    for (unsigned int i = 0; i < level; ++i)
        p += PixType_SizeofTiles((int)t->pixelType, (int)TexRom_MipMapWidth(t, i),
                                 (int)TexRom_MipMapHeight(t, i));
    return p;
}

u64 TexRom_PaletteOffset(const TexRom* t) {
    // Level 0 counts whole tiles like the others: a level narrower than its tile still fills it, and
    // a palette behind its bare rows would lie over its texels.
    u64 at = PixType_SizeofTiles((int)t->pixelType, t->width, t->height);
    // Starting at 1 makes a mipCount of 0 or 1 mean level 0 alone.
    for (u32 i = 1; i < t->mipCount; ++i)
        at += PixType_SizeofTiles((int)t->pixelType, (int)TexRom_MipMapWidth(t, i),
                                  (int)TexRom_MipMapHeight(t, i));
    return at + t->paletteOffset;
}

void TexRom_Resolve(TexRom* t) {
    u8* image = reinterpret_cast<u8*>(t) + sizeof(TexRom);
    t->image = image;
    t->palette = nullptr;
    if (PixType_Class(t->pixelType) == 3) t->palette = image + TexRom_PaletteOffset(t);
}
