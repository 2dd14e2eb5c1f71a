// Text with the console's ROM font, drawn directly through GX before the game's own fonts exist
// (the start-up disc-error screens). Each call takes GX over and hands it back to the layer.
#pragma once
#include "host/gx/gx_enum.h"
#include "host/os/os_font.h"
#include "host/os/types.h"

extern OSFontHeader* gpFontData;
extern u16 gFontSize;  // cell width in sixteenths of a pixel
extern u16 gFontSpace; // 65520: read as -16, one pixel less between glyphs
extern void* gpLastSheet;

void InitROMFont();
void FreeROMFont();
// Draws text at pixel (x, y), y upward from the bottom of the screen, wrapping at width pixels,
// reading at most maxLength bytes; answers the pen position at the end of the last line in
// pixels, rounded up. Draws nothing and answers 0 without a loaded font.
int ROMFontPutsEx(short x, short y, short z, char* text, short width, int maxLength);
// The colour the glyphs are multiplied by (white: the sheet as it is). The text manager sets it
// around its prints.
void ROMFont_SetColor(u8 r, u8 g, u8 b, u8 a);
void LoadSheet(void* sheet, GXTexMapID map);
void DrawFontChar(int x, int y, int z, int s, int t);
