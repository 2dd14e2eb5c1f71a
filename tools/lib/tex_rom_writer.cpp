/*
 * Turns an RGBA image or a set of palette indices into one texture record in memory. Both builders
 * check the options, write the fixed header, then append the mip levels in order, each halved from
 * the one before. TexRomWriter_Build only gathers a palette for colour-index types and hands the
 * rest to TexRomWriter_BuildIndexed, so palettes are laid out in one place. Refused input gives an
 * empty vector.
 */
#include "tools/lib/tex_rom_writer.h"

#include <algorithm>
#include <map>

#include "host/gx/gx_enum.h"
#include "render/tex_rom.h"
#include "tools/lib/be_writer.h"

namespace {

// Room for 256 entries of two bytes; a palette table takes this much even when fewer colours are
// used.
constexpr size_t kPaletteBytes = 512;

// Returns false so that a bool check can return it directly; the builders drop that value with a
// comma and return an empty vector. error may be null.
bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// Bytes per texel the graphics hardware reads for a format (times 2, for I4-like halves).
u32 HardwareBits(u32 format) {
    switch (format) {
    case GX_TF_I8:
    case GX_TF_C8:
        return 8;
    case GX_TF_RGBA8:
        return 32;
    default:
        return 16;
    }
}

const u8 kZero = 0;

void Header(BeWriter& w, const TexRomWriterOptions& o, u32 width, u32 height) {
    w.U32(o.pixelType);
    w.U16(o.flags);
    w.U16((u16)width);
    w.U16((u16)height);
    w.U16(0);
    w.U32(o.paletteOffset);
    w.Zeros(12);
    w.U32(o.mipCount);
    w.U32(0); // image, written by the resolve
    w.U32(0); // palette, written by the resolve
    w.U32(0);
    w.U32(o.textureName);
    w.U32(0);
    // The fields so far fill 52 bytes. Either branch adds 76 more, 24 x 3 + 4 here or 9 x 8 + 4
    // below, so the texels start at byte 128 in both cases; unused slots are written as zeros.
    if (!o.ambientColours.empty()) {
        for (size_t k = 0; k < 24; ++k)
            for (int c = 0; c < 3; ++c)
                w.Bytes(k < o.ambientColours.size() ? &o.ambientColours[k][size_t(c)] : &kZero, 1);
        w.Zeros(4);
        return;
    }
    for (size_t k = 0; k < 9; ++k) {
        w.F32(k < o.frames.size() ? o.frames[k].first : 0.0f);
        w.U32(k < o.frames.size() ? o.frames[k].second : 0u);
    }
    w.F32(o.frame0Time);
}

bool CheckCommon(const TexRomWriterOptions& o, u32 width, u32 height, std::string* error) {
    if (width == 0 || height == 0 || width > 1024 || height > 1024)
        return Fail(error, "texture sides run from 1 to 1024");
    // 1024 halved ten times is 1, so 11 levels cover the largest side.
    if (o.mipCount == 0 || o.mipCount > 11) return Fail(error, "1 to 11 mip levels");
    if (o.frames.size() > 9) return Fail(error, "at most 9 animation frames");
    if (o.ambientColours.size() > 24) return Fail(error, "at most 24 ambient colours");
    if (!o.ambientColours.empty() && !o.frames.empty())
        return Fail(error, "ambient colours take the place of the animation frames");
    return true;
}

// Places a level at the record's position for it, padded to the size rule's bytes.
void PutLevel(BeWriter& w, const std::vector<u8>& data, u32 ruleSize) {
    // data is written whole even if it is longer than ruleSize; a shorter one gets zeros behind
    // it, which keeps the next level at its expected position.
    const size_t start = w.Size();
    w.Bytes(data.data(), std::min<size_t>(data.size(), std::max<size_t>(ruleSize, data.size())));
    if (w.Size() - start < ruleSize) w.Zeros(ruleSize - (w.Size() - start));
}

// Takes the top left index of each 2x2 block instead of a mean, because indices are only palette
// positions: entry 3 need not look like anything between entries 2 and 4. A width of 5 gives 2,
// from columns 0 and 2, and a side of 1 stays 1.
std::vector<u16> HalveIndices(const std::vector<u16>& idx, u32 w, u32 h) {
    const u32 nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
    std::vector<u16> out((size_t)nw * nh);
    for (u32 y = 0; y < nh; ++y)
        for (u32 x = 0; x < nw; ++x)
            out[(size_t)y * nw + x] = idx[(size_t)std::min(2 * y, h - 1) * w + std::min(2 * x, w - 1)];
    return out;
}

} // namespace

// A 10x5 kC8 level counts as 16x8 texels and, at 8 bits each, takes 128 bytes. Bits 20 to 27 of
// the type give the bits per texel; a type outside the switch is sized without rounding.
u32 TexRomWriter_LevelSize(u32 type, u32 w, u32 h) {
    u32 tw = 0, th = 0;
    switch (type) {
    case TexRomPixel::kC8:
        tw = 8, th = 4;
        break;
    case TexRomPixel::kRGB24:
    case TexRomPixel::kRGBA32:
        tw = 4, th = 4;
        break;
    case TexRomPixel::kRGB4:
    case TexRomPixel::kRGBA8Bit:
        tw = 8, th = 8;
        break;
    default:
        break;
    }
    if (tw) {
        w = (w + tw - 1) / tw * tw;
        h = (h + th - 1) / th * th;
    }
    return h * ((w * ((type >> 20) & 0xFF)) / 8);
}

GxImage TexRomWriter_Solid(u32 width, u32 height, u8 r, u8 g, u8 b, u8 a) {
    GxImage img;
    img.width = width;
    img.height = height;
    img.rgba.resize((size_t)width * height * 4);
    for (size_t i = 0; i < (size_t)width * height; ++i) {
        img.rgba[i * 4 + 0] = r;
        img.rgba[i * 4 + 1] = g;
        img.rgba[i * 4 + 2] = b;
        img.rgba[i * 4 + 3] = a;
    }
    return img;
}

std::vector<u8> TexRomWriter_Build(const GxImage& img, const TexRomWriterOptions& o, std::string* error) {
    if (!CheckCommon(o, img.width, img.height, error)) return {};
    const u32 format = TexRom_GXFormat(o.pixelType);
    if (format == GX_TF_C8) {
        // Colours are numbered in order of first appearance, so the map's size before an insertion
        // is both the new index and the colour's position in the palette.
        std::map<u32, u16> colours;
        std::vector<u8> palette;
        std::vector<u16> indices;
        for (size_t i = 0; i < (size_t)img.width * img.height; ++i) {
            const u8* p = &img.rgba[i * 4];
            const u32 c = (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
            auto it = colours.find(c);
            if (it == colours.end()) {
                if (colours.size() == 256)
                    return Fail(error, "more than 256 colours for a palette"), std::vector<u8>{};
                it = colours.emplace(c, (u16)colours.size()).first;
                palette.insert(palette.end(), p, p + 4);
            }
            indices.push_back(it->second);
        }
        return TexRomWriter_BuildIndexed(indices, img.width, img.height, palette, o, error);
    }
    // The hardware reads level 0 only; further levels sit where the size rule puts them.
    if (o.mipCount > 1 && HardwareBits(format) > ((o.pixelType >> 20) & 0xFF))
        return Fail(error, "mip levels of a pixel type whose texels the hardware reads wider"),
               std::vector<u8>{};
    BeWriter w;
    Header(w, o, img.width, img.height);
    GxImage level = img;
    for (u32 l = 0; l < o.mipCount; ++l) {
        const std::vector<u8> data = GxTextureWriter_Encode(level, format);
        const u32 rule = TexRomWriter_LevelSize(o.pixelType, level.width, level.height);
        // Level 0 in full (the hardware's tiles), the others at their rule's size.
        PutLevel(w, data, l == 0 ? std::max<u32>(rule, (u32)data.size()) : rule);
        // A 1x1 level is not halved further; any levels still to come repeat it.
        if (level.width > 1 || level.height > 1) level = GxTextureWriter_Halve(level);
    }
    return w.Take();
}

std::vector<u8> TexRomWriter_BuildIndexed(const std::vector<u16>& indices, u32 width, u32 height,
                                          const std::vector<u8>& paletteRgba, const TexRomWriterOptions& o,
                                          std::string* error) {
    if (!CheckCommon(o, width, height, error)) return {};
    if (TexRom_GXFormat(o.pixelType) != GX_TF_C8)
        return Fail(error, "not a colour-index pixel type"), std::vector<u8>{};
    if (indices.size() < (size_t)width * height) return Fail(error, "too few indices"), std::vector<u8>{};
    if (paletteRgba.size() > 256 * 4) return Fail(error, "more than 256 palette colours"), std::vector<u8>{};
    BeWriter w;
    Header(w, o, width, height);
    std::vector<u16> level = indices;
    u32 lw = width, lh = height;
    for (u32 l = 0; l < o.mipCount; ++l) {
        const std::vector<u8> data = GxTextureWriter_EncodeIndices(level, lw, lh, GX_TF_C8);
        w.Bytes(data.data(), data.size()); // whole 8x4 tiles, as the size rule counts them
        if (lw > 1 || lh > 1) {
            level = HalveIndices(level, lw, lh);
            lw = std::max(1u, lw / 2);
            lh = std::max(1u, lh / 2);
        }
    }
    // The same gap is recorded in the header, counted from the end of the last level.
    w.Zeros(o.paletteOffset);
    // Palettes: one IA8 or RGB565, or two IA8 holding (G, R) and (A, B).
    std::vector<u8> palettes;
    const size_t n = paletteRgba.size() / 4;
    // 0x2000 is tested first and so wins if both flags are set.
    if (o.flags & 0x2000) {
        palettes = GxTextureWriter_EncodePalette(paletteRgba, GX_TL_RGB565);
        palettes.resize(kPaletteBytes, 0);
    } else if (o.flags & 0x4000) {
        palettes = GxTextureWriter_EncodePalette(paletteRgba, GX_TL_IA8);
        palettes.resize(kPaletteBytes, 0);
    } else {
        // Colour 3 with R 10, G 20, B 30, A 40 puts 20 and 10 at bytes 6 and 7, and 40 and 30 at
        // bytes 518 and 519, so one index finds both halves at the same entry of the two tables.
        palettes.assign(2 * kPaletteBytes, 0);
        for (size_t i = 0; i < n; ++i) {
            const u8* p = &paletteRgba[i * 4];
            palettes[2 * i] = p[1];                     // green as alpha
            palettes[2 * i + 1] = p[0];                 // red as intensity
            palettes[kPaletteBytes + 2 * i] = p[3];     // alpha
            palettes[kPaletteBytes + 2 * i + 1] = p[2]; // blue as intensity
        }
    }
    w.Bytes(palettes.data(), palettes.size());
    return w.Take();
}
