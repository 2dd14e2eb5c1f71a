// Texture records: the 128-byte header of a loaded texture, in host byte order once fixed up,
// and the size rules of its pixel types.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

enum : u16 {
    TEXROM_WRAP_S = 0x0008,
    TEXROM_WRAP_T = 0x0010,
    TEXROM_NOT_REGISTERED = 0x0400,
    TEXROM_ONE_PALETTE_RGB565 = 0x2000,
    TEXROM_ONE_PALETTE_IA8 = 0x4000,
};

struct TexRomFrame {
    f32 time;
    u32 name;
};

struct TexRom {
    u32 pixelType; // class (bits 28..31), bits per texel (20..27), channels (16..19), widths
    u16 flags;
    u16 width;
    u16 height;
    u16 reserved0;
    u32 paletteOffset;
    u8 reserved1[12];
    u32 mipCount;
    Ptr32<u8> image;
    Ptr32<u8> palette;
    u32 reserved2;
    u32 textureName;
    u32 reserved3;
    TexRomFrame frames[9]; // animation frames 1..9
    f32 frame0Time;
};
static_assert(sizeof(TexRom) == 128, "a texture record header is 128 bytes");

inline u32 PixType_Class(u32 type) {
    return type >> 28;
}
inline u32 PixType_Bits(u32 type) {
    return (type >> 20) & 0xFF;
}

// Bytes of one level, raised to the pixel type's smallest tile.
u32 PixType_SizeofTiles(int type, int w, int h);
// Bytes of a mip chain (one level unless levels > 1 and both sides are powers of two).
u32 PixType_SizeofMipMaps(int type, int w, int h, int levels, unsigned int minW, unsigned int minH);

bool TexRom_isMipMap(const TexRom* t);
bool TexRom_isAnimated(const TexRom* t);
u32 TexRom_SizeofMipMaps(const TexRom* t);
u8* TexRom_Image(const TexRom* t);
void TexRom_SetImage(TexRom* t, unsigned char* image);
// Sides of a level: the side shifted right by the level, at least 1.
u32 TexRom_MipMapWidth(const TexRom* t, unsigned int level);
u32 TexRom_MipMapHeight(const TexRom* t, unsigned int level);
// The image plus the tiled size of every level before it.
u8* TexRom_MipMapImage(const TexRom* t, unsigned int level);
// Image pointer = the first byte after the header; for colour-index records the palette pointer
// = behind levels 0 .. n - 1 (each whole tiles) and the header's palette offset.
void TexRom_Resolve(TexRom* t);
// Bytes from the image to the palette by that rule.
u64 TexRom_PaletteOffset(const TexRom* t);

// The GX texture format the graphics layer gives a pixel type's class.
u32 TexRom_GXFormat(u32 pixelType);
// Bytes from the image that the graphics hardware reads: level 0 in that format, or every level of
// a colour-index record.
u64 TexRom_HardwareSize(const TexRom* t);
// Checks a loaded record of `size` bytes and turns its header to host order (once; the texels and
// palettes stay as the graphics hardware reads them). A record whose sizes or palette leave the
// element is refused with a report naming `name`: false, and the header is cleared to an empty
// record that is not registered with the graphics layer.
bool TexRom_Fix(void* element, u32 size, const char* name);

// The data-set fix-up and fix-down of textures (type 0): resolve and register under the element's
// key; unregister.
int Dataset_RegTex(void* element, unsigned long key, unsigned long size, void* dataset);
int Dataset_FreeTex(void* element, unsigned long key, unsigned long size, void* dataset);
