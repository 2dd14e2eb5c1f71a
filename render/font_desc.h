// The "font" descriptor: a texture and a table of up to 320 glyph boxes on it, read from XML; the
// fix-up finds the texture and turns the boxes' texel edges into texture coordinates in steps of
// 1/1024.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

struct TexRom;
struct XML;

constexpr u32 kFontGlyphs = 320;

// One glyph box: as parsed the left, top, right and bottom texels (right and bottom inclusive);
// after the fix-up texture coordinates.
struct MyBitmapST {
    u32 code;
    f32 s0, t0, s1, t1;
};
static_assert(sizeof(MyBitmapST) == 20);

struct MFFontDesc {
    char name[256];
    u32 textureKey; // Cinder::Crc32 of the texture's name
    Ptr32<TexRom> texture;
    u32 reserved[2];
    MyBitmapST glyphs[kFontGlyphs];
};
static_assert(sizeof(MFFontDesc) == 6672, "a font descriptor is 6672 bytes");

// Reads the element's "name" and "texture" and its "char" rows (at most 320; more are reported and
// skipped); answers the name key of the name.
int MFFontDesc_ParseXML(XML* xml, void* record);
// The texture from the file database, then the boxes as texture coordinates. A texture that is not
// loaded (or has no texels) is reported and leaves the boxes as they are; a box that does not lie
// on its texture (or is not a number) is reported and left empty.
void MFFontDesc_Fixup(void* record);
// Turns a binary record from disc order into host order (every word after the name); a name that
// fills its field is cut to 255 characters.
void MFFontDesc_FlipEndian(void* record);
// Registers the "font" type with the descriptor manager.
int MFFontDesc_Register();
