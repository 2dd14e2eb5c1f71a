#include "tools/lib/boot_pages.h"

#include <vector>

#include "core/stream/stream_data_entry.h"
#include "host/os/os_font.h"
#include "tools/lib/script_asm.h"
#include "tools/lib/stream_file_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {
constexpr uint32_t kW = 320, kH = 240;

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

GxImage Page(const char* title, const std::vector<const char*>& lines, bool nunchuk) {
    GxImage img = TexRomWriter_Solid(kW, kH, 255, 255, 255);
    Fill(img, 0, 0, kW, 34, 200, 30, 30);
    BootPages_Print(img, 12, 6, title, 2, 255, 255, 255);
    int y = 52;
    for (const char* line : lines) {
        BootPages_Print(img, 100, y, line, 1, 20, 20, 20);
        y += 18;
    }
    Remote(img, 30, 60, nunchuk);
    return img;
}

GxImage Logo(uint32_t width) {
    GxImage img = TexRomWriter_Solid(width, kH, 10, 12, 30);
    const int cx = int(width) / 2;
    Fill(img, cx - 90, 70, cx + 90, 74, 240, 180, 40);
    BootPages_Print(img, cx - 75, 80, "ZORIX", 5, 240, 180, 40);
    Fill(img, cx - 90, 150, cx + 90, 154, 240, 180, 40);
    BootPages_Print(img, cx - 112, 170, "Prime Shift: Star Breaker", 1, 220, 220, 230);
    return img;
}
} // namespace

void BootPages_Print(GxImage& img, int x, int y, const std::string& text, int scale, uint8_t r, uint8_t g,
                     uint8_t b) {
    static std::vector<uint8_t> font;
    if (font.empty()) {
        font.resize(OS_FONT_SIZE_ANSI + 32);
        OSInitFont(reinterpret_cast<OSFontHeader*>(font.data()));
    }
    const auto* f = reinterpret_cast<const OSFontHeader*>(font.data());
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

std::vector<std::pair<uint32_t, GxImage>> BootPages_Images() {
    const std::vector<const char*> strap1 = {"Use the wrist strap.", "Put your hand through it",
                                             "and tighten the lock", "before you play."};
    const std::vector<const char*> strap2 = {"Leave room around you.", "Keep people and things",
                                             "out of reach while", "you play."};
    return {
        {0x93484568, Page("WARNING", strap1, false)},
        {0xD4E83FB8, Page("WARNING", strap2, false)},
        {0xFE6B668A, Page("ATTENTION", {"Utilisez la dragonne.", "Passez la main dans la", "dragonne et serrez-la", "avant de jouer."}, false)},
        {0x89F5B47A, Page("ATTENTION", {"Gardez de l'espace", "autour de vous pendant", "que vous jouez."}, false)},
        {0xD0FC00D5, Page("ADVERTENCIA", {"Usa la correa.", "Pasa la mano por la", "correa y ajustala", "antes de jugar."}, false)},
        {0x6D366C1B, Page("ADVERTENCIA", {"Deja espacio a tu", "alrededor mientras", "juegas."}, false)},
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
