// The "font" descriptor at the edges of its numbers: the sample game's button font (global/scripts/
// wii.ddf, "font_button") with each number its reader takes rewritten in the text (the glyphs' codes; each
// of the four edges of their boxes at 0, at the ends of the page and far past them) is loaded as the boot
// loads it, fixed up on the sample's button page and made the text manager's icon font, and a line with
// every button icon between words is drawn at each size: every vertex stays where numbers are, and
// nothing crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/desc_edges.h"
#include "tests/support/report_capture.h"
#include "tests/ui/text_fixture.h"
#include "tools/lib/sample_buttons.h"

namespace font_desc_edges {

constexpr int kFile = 0xF047;
constexpr const char* kName = "font_button_edges";

class FontDescEdges : public TextTest {
  protected:
    void SetUp() override {
        TextTest::SetUp();
        if (HasFatalFailure()) return;
        std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/wii.ddf");
        const std::string wii((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t from = wii.find("<font name=\"font_button\""), to = wii.find("</font>", from);
        ASSERT_NE(to, std::string::npos) << "set-up: the sample's button font";
        // named apart from the fixture's own button font (the first record of a name stays)
        sample = desc_edges::WithAttribute("<descriptors>\n" + wii.substr(from, to + 7 - from) + "\n</descriptors>\n",
                                           "name", [](const std::string&) { return kName; });
        DatasetWriter w;
        w.Part(DATASET_TEXTURE).Add(SceneKey("font_button"), TexRomWriter_Build(SampleButtons_Page(), {}));
        ASSERT_NE(LoadDataset("sets/buttonpage", w.Build()), nullptr);
    }
    void TearDown() override {
        glTextMgr::SetFont(mpFont);
        TextTest::TearDown();
    }

    // The vertices the line draws at each size.
    static std::vector<float> Line() {
        std::vector<float> out;
        for (const char* size : {"big", "normal", "small"}) {
            const u16 set = __gl.vertexSet, from = __gl.writePosition;
            GL_PushOrtho();
            glTextMgr::printNow(100, 240, 0, 0, 0, 1, 2 | 8, Cinder::Crc32(size),
                                "\x01 to jump, \x02\x03\x04 and \x10\x11\x12\x13 \x05 end \x13");
            GL_PopOrtho();
            const GLVertexBufferSet& s = __gl.vertexSets[set];
            for (u32 i = from; i < __gl.writePosition && __gl.vertexSet == set; ++i)
                out.insert(out.end(), s.positions + 3 * i, s.positions + 3 * i + 3);
        }
        return out;
    }

    // Loads the text as the boot does, fixes the descriptor up, makes its font set the icon font and
    // draws the line; answers the vertices drawn.
    size_t Play(const std::string& text, const std::string& what) {
        DescMgr::AddXML(text.data(), int(text.size()), kFile);
        auto* d = static_cast<MFFontDesc*>(DescMgr::FindName(kName, int(SceneKey("font"))));
        EXPECT_NE(d, nullptr) << what;
        size_t drawn = 0;
        if (d) {
            MFFontDesc_Fixup(d);
            Fontset* set = Fontset_New2(d->name, d->texture, int(d->textureKey), d->glyphs);
            EXPECT_NE(set, nullptr) << what;
            if (set) {
                glTextMgr::AddFont(set);
                glTextMgr::SetFont(set);
                const std::vector<float> v = Line();
                drawn = v.size() / 3;
                for (size_t i = 0; i < v.size(); ++i)
                    if (!std::isfinite(v[i])) {
                        ADD_FAILURE() << what << ": vertex " << i / 3 << " is " << v[i];
                        break;
                    }
                glTextMgr::SetFont(mpFont);
                Fontset_Delete(set);
            }
        }
        DescMgr::FlushFile(kFile);
        return drawn;
    }

    std::string sample;
};

TEST_F(FontDescEdges, EveryNumberAtItsEdgesDrawsWhereNumbersAre) {
    ReportCapture reports; // boxes off the page are reported and left empty
    ASSERT_GT(Play(sample, "the sample"), 0u) << "set-up: the sample's line is drawn";
    for (const char* code : {"0", "-1", "255", "256", "2147483647", "-2147483648", "4294967295"})
        Play(desc_edges::WithAttribute(sample, "id", [&](const std::string&) { return code; }),
             std::string("id = ") + code);
    // the box's left, right, top and bottom texels on the 256 x 32 page
    const std::vector<std::string> edges{"0",    "-1",    "31",           "32",           "255",  "256",
                                         "1e30", "-1e30", "3.4028235e38", "-3.4028235e38", "1e39", "nan"};
    for (int k = 0; k < 4; ++k)
        for (const std::string& value : edges)
            Play(desc_edges::WithAttribute(sample, "st",
                                           [&](const std::string& old) { return desc_edges::WithWord(old, k, value); }),
                 "st[" + std::to_string(k) + "] = " + value);
}

} // namespace font_desc_edges
