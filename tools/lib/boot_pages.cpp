#include "tools/lib/boot_pages.h"

#include <vector>

#include "core/stream/stream_data_entry.h"
#include "host/os/os_font.h"
#include "tools/lib/sample_home_menu.h"
#include "tools/lib/script_asm.h"
#include "tools/lib/stream_file_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {
constexpr uint32_t kW = 320, kH = 240;

// Text with the host's ROM font: its top-left corner at (x, y), each font pixel scale x scale.
void BootPages_Print(GxImage& img, int x, int y, const std::string& text, int scale, uint8_t r, uint8_t g,
                     uint8_t b);
int BootPages_TextWidth(const std::string& text, int scale);

void Fill(GxImage& img, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < int(img.height); ++y)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < int(img.width); ++x) {
            uint8_t* p = &img.rgba[(size_t(y) * img.width + size_t(x)) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
}

// A remote (and, with nunchuk, the Nunchuk on its cord) in outline.
void Remote(GxImage& img, int x, int y, bool nunchuk) {
    Fill(img, x, y, x + 22, y + 90, 60, 60, 70);
    Fill(img, x + 2, y + 2, x + 20, y + 88, 235, 235, 240);
    Fill(img, x + 7, y + 12, x + 15, y + 20, 60, 60, 70); // the cross
    Fill(img, x + 8, y + 30, x + 14, y + 36, 200, 40, 40); // A
    if (!nunchuk) {
        Fill(img, x + 10, y + 90, x + 12, y + 120, 60, 60, 70); // the strap
        Fill(img, x + 2, y + 120, x + 20, y + 126, 60, 60, 70);
        return;
    }
    Fill(img, x + 10, y + 90, x + 12, y + 110, 60, 60, 70);
    Fill(img, x + 12, y + 108, x + 50, y + 110, 60, 60, 70);
    Fill(img, x + 48, y + 60, x + 78, y + 110, 60, 60, 70);
    Fill(img, x + 50, y + 62, x + 76, y + 108, 235, 235, 240);
    Fill(img, x + 56, y + 66, x + 70, y + 80, 120, 120, 130); // the stick
}

// A page of the warning: a red band with the title, the remote on the left and the lines on the
// right; the Nunchuk page leaves its upper part to the game's text.
GxImage Page(const char* title, const std::vector<const char*>& lines, bool nunchuk) {
    GxImage img = TexRomWriter_Solid(kW, kH, 255, 255, 255);
    if (nunchuk) {
        Fill(img, 0, kH - 20, kW, kH, 200, 30, 30);
        Remote(img, 120, 100, true);
        return img;
    }
    Fill(img, 0, 0, kW, 44, 200, 30, 30);
    BootPages_Print(img, (int(kW) - BootPages_TextWidth(title, 2)) / 2, 4, title, 2, 255, 255, 255);
    int y = 70;
    for (const char* line : lines) {
        BootPages_Print(img, 90, y, line, 1, 20, 20, 20);
        y += 20;
    }
    Remote(img, 40, 60, false);
    return img;
}

GxImage Logo(uint32_t width) {
    GxImage img = TexRomWriter_Solid(width, kH, 10, 12, 30);
    const int cx = int(width) / 2;
    Fill(img, cx - 110, 72, cx + 110, 76, 240, 180, 40);
    BootPages_Print(img, cx - BootPages_TextWidth("ZORIX", 3) / 2, 82, "ZORIX", 3, 240, 180, 40);
    Fill(img, cx - 110, 150, cx + 110, 154, 240, 180, 40);
    const char* sub = "Prime Shift: Star Breaker";
    BootPages_Print(img, cx - BootPages_TextWidth(sub, 1) / 2, 164, sub, 1, 220, 220, 230);
    return img;
}
} // namespace

namespace {
// The glyph look-up reads the font built last, which the program's own ROM font may have replaced
// (and freed): build ours again for each set of pages.
std::vector<uint8_t> sFont;

const OSFontHeader* Font(bool rebuild = false) {
    if (sFont.empty() || rebuild) {
        sFont.assign(OS_FONT_SIZE_ANSI + 32, 0);
        OSInitFont(reinterpret_cast<OSFontHeader*>(sFont.data()));
    }
    return reinterpret_cast<const OSFontHeader*>(sFont.data());
}
int BootPages_TextWidth(const std::string& text, int scale) {
    Font();
    int width = 0;
    for (const char* s = text.c_str(); *s;) {
        void* sheet = nullptr;
        s32 cs = 0, ct = 0, w = 0;
        s = OSGetFontTexture(s, &sheet, &cs, &ct, &w);
        width += w * scale;
    }
    return width;
}

void BootPages_Print(GxImage& img, int x, int y, const std::string& text, int scale, uint8_t r, uint8_t g,
                     uint8_t b) {
    const OSFontHeader* f = Font();
    const char* s = text.c_str();
    while (*s) {
        void* sheet = nullptr;
        s32 cs = 0, ct = 0, w = 0;
        s = OSGetFontTexture(s, &sheet, &cs, &ct, &w);
        const auto* texels = static_cast<const uint8_t*>(sheet);
        for (int gy = 0; texels && gy < f->cellHeight; ++gy)
            for (int gx = 0; gx < f->cellWidth; ++gx) {
                const int sx = cs + gx, sy = ct + gy;
                // I8 sheets: tiles of 8 x 4 texels, row by row
                const size_t tile = size_t(sy / 4) * (f->sheetWidth / 8) + size_t(sx / 8);
                const uint8_t v = texels[tile * 32 + size_t(sy % 4) * 8 + size_t(sx % 8)];
                if (v < 128) continue;
                Fill(img, x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, r, g, b);
            }
        x += w * scale;
    }
}
} // namespace

std::vector<std::pair<uint32_t, GxImage>> BootPages_Images() {
    Font(true);
    const std::vector<const char*> strap1 = {"Use the wrist", "strap: put your", "hand through it",
                                             "and tighten it."};
    const std::vector<const char*> strap2 = {"Leave room", "around you and", "keep people out", "of reach."};
    return {
        {0x93484568, Page("WARNING", strap1, false)},
        {0xD4E83FB8, Page("WARNING", strap2, false)},
        {0xFE6B668A, Page("ATTENTION", {"Utilisez la", "dragonne: passez", "la main dedans", "et serrez-la."}, false)},
        {0x89F5B47A, Page("ATTENTION", {"Gardez de la", "place autour de", "vous pendant", "le jeu."}, false)},
        {0xD0FC00D5, Page("AVISO", {"Usa la correa:", "pasa la mano por", "ella y ajustala", "antes de jugar."}, false)},
        {0x6D366C1B, Page("AVISO", {"Deja espacio a", "tu alrededor", "mientras juegas."}, false)},
        {0xA1EF0ED6, Page("NUNCHUK", {}, true)},
        {0xE9718924, Logo(kW)},
        {0xAA048601, Logo(432)},
    };
}

std::vector<uint8_t> BootPages_StreamFile() {
    StreamFileWriter w{uint32_t(STREAM_TYPE_TEXTURE)};
    TexRomWriterOptions o;
    o.pixelType = TexRomPixel::kRGB4;
    for (const auto& [key, img] : BootPages_Images())
        w.Add(key, TexRomWriter_Build(img, o));
    // the HOME menu's ban icon, drawn over the game: with its alpha
    w.Add(kSampleHomeMenuBanIcon, TexRomWriter_Build(SampleHomeMenu_BanIcon(), TexRomWriterOptions{}));
    return w.Build();
}

std::vector<uint8_t> BootPages_StatusScript() {
    // The system conditions' entry and exit: the screens come with the user interface; until then
    // the functions only take the call.
    return ScriptAsm_Build(".function 0x04F82ECA 4\n"
                           "    ret\n"
                           ".end\n"
                           ".function 0xA1153CFE 1\n"
                           "    ret\n"
                           ".end\n");
}
