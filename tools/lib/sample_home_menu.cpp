/*
 * Builds the HOME menu's disc files as path and byte pairs, mostly from short literal text, with
 * the speaker bank and icon palette coming from the sound and save writers; separately, it draws
 * the ban icon texel by texel.
 */
#include "tools/lib/sample_home_menu.h"

#include <cmath>

#include "tools/lib/sample_sound.h"
#include "tools/lib/save_writer.h"

namespace {
// Copies the characters alone, so the file data has no terminating zero.
std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}
} // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleHomeMenu_Files() {
    // The host's menu draws its own layout: each language's archive names its language and texts.
    const std::pair<const char*, const char*> layouts[] = {
        {"homeBtn.arc", "japanese"}, {"homeBtn_ENG.arc", "english"}, {"homeBtn_GER.arc", "german"},
        {"homeBtn_FRA.arc", "french"}, {"homeBtn_SPA.arc", "spanish"}, {"homeBtn_ITA.arc", "italian"},
        {"homeBtn_NED.arc", "dutch"}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // For example, global/hbm/homeBtn_GER.arc holds "layout german" and a newline.
    for (const auto& [name, language] : layouts)
        files.push_back({std::string("global/hbm/") + name, Bytes(std::string("layout ") + language + "\n")});
    files.push_back({"global/hbm/SpeakerSe.arc", SampleSound_HomeMenuBank()});
    files.push_back({"global/hbm/config.txt", Bytes("buttons 3\nbatteries 4\nvolume 10\n")});
    files.push_back({"global/hbm/homeBtnIcon.tpl", SaveWriter_Tpl({{32, 32}}, {0xFFFF})});
    files.push_back({"global/hbm/home.csv", Bytes("close,Close\nwii_menu,Wii Menu\nreset,Reset\n")});
    return files;
}

GxImage SampleHomeMenu_BanIcon() {
    GxImage img;
    img.width = img.height = 48;
    // Alpha starts at 0 and the loop skips texels beyond the outer radius, so the corners stay
    // clear.
    img.rgba.assign(48 * 48 * 4, 0);
    // 23.5 is the midpoint of indices 0 to 47, which keeps the ring symmetric.
    const float c = 23.5f, outer = 22, inner = 16, bar = 3.5f;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const float dx = float(x) - c, dy = float(y) - c, r = std::sqrt(dx * dx + dy * dy);
            // the bar from upper left to lower right, inside the ring
            const bool ring = r <= outer && r >= inner;
            // Distance from the diagonal dx = dy: at x 26, y 22 it is 4 / 1.41 = 2.83, inside the
            // bar.
            const bool slash = r < inner && std::fabs(dx - dy) / std::sqrt(2.0f) <= bar;
            uint8_t* p = &img.rgba[size_t(y * 48 + x) * 4];
            // Tested before the white fill, because the bar also lies within the inner radius.
            if (ring || slash) {
                p[0] = 220, p[1] = 30, p[2] = 30, p[3] = 255;
            } else if (r < inner) {
                p[0] = p[1] = p[2] = 255, p[3] = 230; // white inside
            }
        }
    return img;
}
