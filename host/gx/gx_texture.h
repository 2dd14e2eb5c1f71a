// Texture decoding and the decoded-texture cache. Not for users of GX.
#pragma once
#include <cstddef>

#include "host/gx/gx_internal.h"

constexpr u32 kGXMaxTexMaps = 8;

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
// Marks every decoded texture for a check of its bytes at its next use.
void GXTexture_InvalidateAll();
// Start-up (GXInit): reports of maps without a usable image may come again.
void GXTexture_ResetReports();
// The same for the decoded textures whose image overlaps [addr, addr + size).
void GXTexture_InvalidateRange(const void* addr, size_t size);

// Levels of a texture object's image that are sampled.
u32 GXTexture_Levels(const GXTexObj& o);
// The GL texture of a texture object (decoded on first use); 0 when it has no usable image.
GLuint GXTexture_Texture(const GXTexObj& o);
// Binds a texture map to its GL unit with the object's filters, wrapping and LOD range. A map
// without a usable texture samples opaque white.
void GXTexture_Bind(u32 unit, const GXTexMapSlot& slot);
// GL's texture bindings were changed outside the cache.
void GXTexture_ForgetBindings();
// Makes the buffer a texture is decoded into at its largest (1024 x 1024), ahead of the first large
// texture.
void GXTexture_MakeScratchAhead();
// The bytes a decoded texture of this size and level count keeps in GL.
size_t GXTexture_StorageBytes(u32 w, u32 h, u32 levels);
// Makes a texture's GL storage as a spare (texels undefined), which the next texture of that size
// and level count fills in place; false, and nothing made, when the spares' room would overflow.
bool GXTexture_MakeSpare(u32 w, u32 h, u32 levels);
// Deletes the spares (a fuzzer's start after start).
void GXTexture_ForgetSpares();
// Deletes every texture made and the spares, as if none had been (a test's start after start).
void GXTexture_ForgetAll();

// The list of large texture shapes met (GXHost_SetTextureList): textures of this many bytes or more.
constexpr size_t kGXListedTextureBytes = 1u << 20;
// A texture's GL storage was made new: its shape is listed when large.
void GXTexShapes_Met(u32 w, u32 h, u32 levels);
// Makes a spare of each listed shape, as the room allows (as the graphics start); a listed shape no
// texture can have is dropped from the list.
void GXTexShapes_MakeSpares();

// Applies the ranges the processor wrote back since the last lookup (main thread).
void GXTexture_ApplyWritten();
// Ranges the processor's write-backs are watched over (besides the decoded images), by start.
void GXTexture_WatchRange(const void* start, size_t bytes);
void GXTexture_UnwatchRange(const void* start);

// Copies into textures kept on the graphics side, by destination address. The picture is drawn
// into tex (sampled as the destination's bytes decode) and raw (the source texels after the box
// filter, w x h of them, as the copy reads them: RGBA, or the depth's bytes high to low); the
// memory at addr is written only when the processor reads it.
struct GXCopyTarget {
    const u8* addr;
    u32 bytes;
    u32 format, dw, dh; // destination
    u32 w, h;           // texels copied
    GLuint tex, raw, fbo;
    u32 scale;     // the picture's scale the objects were made at
    bool inMemory; // the memory holds the copy
    bool rawInTex; // the copied texels are tex's own (raw not drawn)
};
// The target for a copy into [dest, dest + bytes): others over that range are dropped (their
// pictures are not written into memory).
GXCopyTarget* GXCopyTargets_Make(void* dest, u32 bytes, u32 format, u32 dw, u32 dh);
bool GXCopyTargets_Any();
// The texture of a copy that a texture of this image, size, format and level count reads as the
// copy's bytes decode (0: none); copies under any other image over [image, image + bytes) are
// put into memory first.
GLuint GXCopyTargets_Texture(const void* image, u32 w, u32 h, u32 format, u32 levels, size_t bytes);
// Whether a copy lies over any of [image, image + bytes) (changes nothing).
bool GXCopyTargets_Over(const void* image, size_t bytes);
// The processor wrote [a, b): the copies over it give way to the memory.
void GXCopyTargets_Written(uintptr_t a, uintptr_t b);
// Drops every copy without writing memory (start-up).
void GXCopyTargets_Forget();
u32 GXCopyTargets_ReadBacks(); // copies read back into memory since start-up
// Encodes w x h RGBA texels (or depth bytes) into the tiled layout of format at dw x dh.
void GXCopy_Encode(const u8* rgba, u32 w, u32 h, u32 format, u32 dw, u32 dh, u8* out);
// Whether a copy of this format keeps its texels in tex alone: the one-channel formats decode to
// the channel the encoding reads, in every component, so raw is neither drawn nor read.
bool GXCopy_TexHoldsRaw(u32 format);
// Draws the source rectangle into a target (halved with the mipmap flag); the EFB stays bound.
void GXCopy_Draw(GXCopyTarget& t, u32 left, u32 top, u32 w, u32 h, bool halve, bool depth, bool opaque);

struct GXTexCacheStats {
    u32 entries;
    u32 decodes;     // images decoded and uploaded
    u32 hits;        // uses of a valid entry
    u32 revalidated; // uses after an invalidation that found the bytes unchanged
    u32 refills;     // uploads into a GL texture already made (the entry's own or a dropped one's)
};
GXTexCacheStats GXTexture_Stats();
