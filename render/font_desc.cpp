/*
 * Reads a font's texture name and glyph boxes from XML or a binary record, then converts the boxes
 * for drawing. ParseXML stores texel edges, or FlipEndian puts a stored record into host order;
 * after either, Fixup finds the texture and overwrites the texels with coordinates in place. Fixup
 * must therefore run just once per record, as a second run would take coordinates for texels.
 */
#include "render/font_desc.h"

#include <cstddef>
#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/files/database.h"
#include "core/script/desc_mgr.h"
#include "core/script/xml.h"
#include "host/os/os.h"
#include "render/tex_rom.h"

namespace {
enum : u32 { FONT_CHAR = 1, FONT_END = 2 };
const XMLKeyword aFontKeywords[] = {
    {FONT_CHAR, "char"}, {FONT_END, "/font"}, {XML_KEYWORD_ANY, "*"}, {XML_KEYWORD_END, nullptr}};
} // namespace

int MFFontDesc_ParseXML(XML* xml, void* record) {
    auto* d = static_cast<MFFontDesc*>(record);
    char texture[XML_VALUE_SIZE];
    XML_Tag1z(xml, "name", d->name, true);
    XML_Tag1z(xml, "texture", texture, true);
    d->textureKey = Cinder::Crc32(texture).Value();
    d->texture = nullptr;
    d->reserved[0] = d->reserved[1] = 0;
    // A font may have fewer than 320 rows, while Fixup walks the whole table, so unread entries
    // must hold zeros.
    std::memset(d->glyphs, 0, sizeof d->glyphs);
    const u32 key = Cinder::Crc32(d->name).Value();
    if (xml->opened <= xml->closed) return (int)key; // an element without rows

    u32 count = 0;
    for (;;) {
        XML_GetRow(xml, aFontKeywords);
        if (xml->atEnd || xml->id == FONT_END) break;
        if (xml->id != FONT_CHAR) {
            if (xml->opened > xml->closed) XML_SkipSection(xml);
            continue;
        }
        if (count >= kFontGlyphs) {
            // The increment lets the report appear once: the 321st row finds 320, and later rows
            // find more.
            if (count++ == kFontGlyphs)
                OSReport("MFFontDesc: font \"%s\" has more than %u glyphs; the others are skipped\n", d->name,
                         kFontGlyphs);
            continue;
        }
        MyBitmapST& g = d->glyphs[count++];
        int id = 0;
        float left = 0, right = 0, top = 0, bottom = 0;
        XML_Tag1i(xml, "id", &id);
        // The attribute lists left, right, top, bottom, while the record stores left, top, right,
        // bottom.
        XML_Tag4f(xml, "st", &left, &right, &top, &bottom);
        g.code = (u32)id;
        g.s0 = left, g.t0 = top, g.s1 = right, g.t1 = bottom;
    }
    return (int)key;
}

void MFFontDesc_Fixup(void* record) {
    auto* d = static_cast<MFFontDesc*>(record);
    auto* t = static_cast<TexRom*>(DB_GetTex(d->textureKey));
    d->texture = t;
    // A zero side would also cause a division by zero in step.
    if (!t || !t->width || !t->height) {
        OSReport("MFFontDesc_Fixup: font \"%s\": its texture %08x is not loaded\n", d->name, d->textureKey);
        return;
    }
    const s64 W = t->width, H = t->height;
    auto step = [](float edge, s64 side, s64 add) {
        // The edge truncated toward zero, in 1024ths of the side, rounded down (edges far outside any
        // texture count as 0).
        const s64 texel = (edge > -1.0e6f && edge < 1.0e6f) ? (s64)edge : 0;
        // Right and bottom edges are inclusive, so they pass add = 1. On a side of 256, left 16
        // gives 64/1024 = 0.0625 and right 31 gives 32 * 1024 / 256 = 128, or 0.125.
        return (float)(((texel + add) * 1024) / side) * (1.0f / 1024.0f);
    };
    u32 refused = 0;
    for (MyBitmapST& g : d->glyphs) {
        // A box must lie on the texture, its right and bottom edges not before its left and top.
        const bool onTexture =
            g.s0 >= 0 && g.t0 >= 0 && g.s1 < (float)W && g.t1 < (float)H && g.s0 <= g.s1 && g.t0 <= g.t1;
        if (!onTexture) {
            if (refused++ == 0)
                OSReport(
                    "MFFontDesc_Fixup: font \"%s\": the box of character %u (%g %g %g %g) lies outside its "
                    "%u x %u texture; such boxes are left empty\n",
                    d->name, g.code, g.s0, g.s1, g.t0, g.t1, (u32)W, (u32)H);
            g.s0 = g.s1 = g.t0 = g.t1 = 0.0f;
            continue;
        }
        g.s0 = step(g.s0, W, 0);
        g.s1 = step(g.s1, W, 1);
        g.t0 = step(g.t0, H, 0);
        g.t1 = step(g.t1, H, 1);
    }
}

void MFFontDesc_FlipEndian(void* record) {
    auto* d = static_cast<MFFontDesc*>(record);
    // Covers (6672 - 256) / 4 = 1604 words. This works only while every field after the name is
    // made of 32-bit values.
    FixBE32Array(&d->textureKey, (sizeof(MFFontDesc) - offsetof(MFFontDesc, textureKey)) / 4);
    d->name[sizeof d->name - 1] = 0; // as the XML reader keeps it: the name is read as text
}

int MFFontDesc_Register() {
    return DescMgr::RegisterType((int)Cinder::Crc32("font").Value(), "font", MFFontDesc_ParseXML, nullptr,
                                 (int)sizeof(MFFontDesc), nullptr, 0, MFFontDesc_FlipEndian);
}
