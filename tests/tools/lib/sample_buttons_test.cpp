// The sample disc's button pictures as the game draws them: every button the sample's lines prompt for
// has a glyph of its own in the button font (its box on the "font_button" page, by wii.ddf), with a mark
// on it, and the struggle's prompt shows the A button that wins it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tools/lib/sample_buttons.h"

namespace sample_buttons_test {
namespace {

std::string ContentText(const std::string& rel) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/" + rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Box {
    int s0, s1, t0, t1; // texels, inclusive
};

// The texels of a box, row by row (RGBA).
std::vector<u8> Texels(const GxImage& img, const Box& b) {
    std::vector<u8> out;
    for (int y = b.t0; y <= b.t1; ++y)
        for (int x = b.s0; x <= b.s1; ++x)
            for (int k = 0; k < 4; ++k)
                out.push_back(img.rgba[(size_t(y) * img.width + size_t(x)) * 4 + size_t(k)]);
    return out;
}

// Dark opaque texels (the label and the rim) and light ones (the button's face).
void Shades(const std::vector<u8>& t, int* dark, int* light) {
    *dark = *light = 0;
    for (size_t i = 0; i + 3 < t.size(); i += 4) {
        if (t[i + 3] < 128) continue;
        *dark += t[i] < 80;
        *light += t[i] > 180;
    }
}

} // namespace

TEST(SampleButtons, EachPromptedButtonHasAGlyphOfItsOwnAndTheStrugglePromptShowsA) {
    // the font's boxes as the disc's descriptor gives them
    const std::string ddf = ContentText("global/scripts/wii.ddf");
    const size_t font = ddf.find("<font name=\"font_button\"");
    ASSERT_NE(font, std::string::npos);
    const std::string rows = ddf.substr(font, ddf.find("</font>", font) - font);
    std::map<int, Box> boxes;
    const std::regex row(R"re(<char id="(\d+)" st="(\d+) (\d+) (\d+) (\d+)"/>)re");
    for (std::sregex_iterator m(rows.begin(), rows.end(), row), end; m != end; ++m)
        boxes[std::stoi((*m)[1])] = {std::stoi((*m)[2]), std::stoi((*m)[3]), std::stoi((*m)[4]), std::stoi((*m)[5])};

    const GxImage page = SampleButtons_Page();
    // the buttons the missions' lines and the title name: A, B, C, Z, 1, 2, + and -
    std::map<std::string, std::vector<u8>> seen;
    for (const SampleButtonGlyph& g : kSampleButtonGlyphs) {
        SCOPED_TRACE(g.label);
        ASSERT_EQ(boxes.count(g.code), 1u) << "no box for icon code " << int(g.code);
        const Box& b = boxes[g.code];
        ASSERT_TRUE(b.s0 >= 0 && b.s0 < b.s1 && b.s1 < int(page.width) && b.t0 >= 0 && b.t0 < b.t1 &&
                    b.t1 < int(page.height))
            << "the box lies on the page";
        const std::vector<u8> texels = Texels(page, b);
        int dark = 0, light = 0;
        Shades(texels, &dark, &light);
        EXPECT_GT(light, 300) << "a light button face";
        EXPECT_GT(dark, 100) << "a label and a rim on it";
        for (const auto& [other, t] : seen)
            EXPECT_NE(t, texels) << "the same picture as " << other;
        seen[g.label] = texels;
    }

    // the struggle's prompt: the texture its descriptor names is A's glyph (A wins the struggle)
    const std::string universe = ContentText("global/scripts/universe.ddf");
    std::smatch m;
    const std::regex struggle(R"re(<strugglegraphic[^>]*>\s*<data[^>]*>\s*<array texture="([a-z_]+)")re");
    ASSERT_TRUE(std::regex_search(universe, m, struggle));
    EXPECT_EQ(m[1].str(), "struggle_button");
    const GxImage a = SampleButtons_Glyph(1);
    ASSERT_EQ(a.width, boxes[1].s1 - boxes[1].s0 + 1u);
    EXPECT_EQ(a.rgba, Texels(page, boxes[1])) << "the struggle shows the font's A";
}

} // namespace sample_buttons_test
