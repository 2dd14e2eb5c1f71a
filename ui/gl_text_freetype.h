// The text manager's FreeType library and its one face, and the glyph records of the cache.
#pragma once
#include "host/os/types.h"

struct FontBufferCacheElement;

void FreeType_Init();
// Also forgets the face.
void FreeType_Done();
// Opens the face in the font file's bytes; false, reported with the file's name, when FreeType
// refuses them.
bool FreeType_NewFace(const u8* data, u32 size, const char* fileName);
// Whether FreeType started (else no face can be opened, whatever the file).
bool FreeType_Ready();
bool FreeType_HasFace();
void FreeType_SetPixelSizes(u32 width, u32 height);
// Half the height of "A" at the current size, in pixels.
u8 FreeType_HalfCapHeight();

// Frees a glyph's pixels, texture and record (it must have left the cache or be about to).
void glTextMgr_FreeGlyph(FontBufferCacheElement* glyph);
