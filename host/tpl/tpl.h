// Host replacement of the console's texture-palette files (".tpl"): a set of textures in GX
// formats. Layout, all words big-endian: u32 version 0x0020AF30, u32 texture count, u32 offset of
// the table; per texture {u32 offset of its header, u32 offset of its palette header (0)}; a texture
// header {u16 height, u16 width, u32 GX format, u32 offset of the image data}.
#pragma once
#include "host/os/types.h"

constexpr u32 kTplVersion = 0x0020AF30;

struct TPLPalette {
    u32 versionNumber;
    u32 numDescriptors;
    u32 descriptorArray;
};

// A palette file that binding found sound. The file's bytes are never changed: binding the same
// bytes again checks them again, and what it found lives here, not in the file.
struct TPLBound {
    const u8* bytes = nullptr;
    u32 size = 0;
    u32 count = 0;
    u32 table = 0;
};

// Checks the file's table and headers against its `size` bytes: every offset and image inside the
// file, no texture header shared with another or lying over the file's head, the table or another
// header. false (and *bound cleared) for a file that is not a texture palette or fails a check.
bool TPLBind(TPLBound* bound, const TPLPalette* palette, u32 size);
// The bytes of texture `id` of a bound palette and their count (width x height x the format's
// bytes per texel); null when there is no such texture.
const u8* TPLGetImageData(const TPLBound* bound, u32 id, u32* bytes);
// Bytes of a texture of the size in a GX format (0 for formats this layer does not know).
u32 TPLImageBytes(u32 format, u32 width, u32 height);
