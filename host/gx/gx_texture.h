// Texture decoding and the decoded-texture cache. Not for users of GX.
#pragma once
#include <cstddef>

#include "host/os/types.h"

// The tiles of a texture or copy format: texels across and down, bytes per tile.
struct GXTexTile {
    u32 w, h, bytes;
};
bool GXTexture_TileOf(u32 format, GXTexTile* tile);
// Bytes of one level of w x h texels, whole tiles.
u32 GXTexture_LevelSize(u32 format, u32 w, u32 h);

// Decodes one level of a tiled big-endian image into RGBA8 rows, top row first. Colour-index
// formats look their entries up in the palette (numEntries 16-bit big-endian entries of
// tlutFormat); a missing palette or an index past its end reads as transparent black. Answers
// false for an unknown format.
bool GXTexture_Decode(const u8* src, u32 w, u32 h, u32 format, const u8* tlut, u32 numEntries, u32 tlutFormat,
                      u8* rgba);

// Palette slots: the entries are copied at the load.
void GXTexture_LoadTlut(u32 name, const u8* lut, u32 numEntries, u32 format);
void GXTexture_InvalidateAll();
// Drops decoded textures whose image overlaps [addr, addr + size).
void GXTexture_InvalidateRange(const void* addr, size_t size);
