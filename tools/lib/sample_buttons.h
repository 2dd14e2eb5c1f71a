// The sample disc's controller-button pictures: the button font's page ("font_button", the icon codes
// that text draws from it) and the struggle's prompt ("struggle_button").
#pragma once
#include "host/os/types.h"
#include "tools/lib/gx_texture_writer.h"

// The buttons the sample's lines prompt for, by icon code; each has a cell of its own on the page.
struct SampleButtonGlyph {
    u8 code;
    const char* label;
};
constexpr SampleButtonGlyph kSampleButtonGlyphs[] = {{1, "A"},  {2, "B"},  {3, "1"},  {4, "2"},
                                                     {16, "C"}, {17, "Z"}, {18, "+"}, {19, "-"}};
constexpr u32 kSampleButtonCell = 32; // the cells lie side by side, in the order above

// The page: a round light button with a dark rim and its label, on a clear ground, per cell.
GxImage SampleButtons_Page();
// One button's picture alone (the struggle's prompt: A), as its cell on the page.
GxImage SampleButtons_Glyph(u8 code);
