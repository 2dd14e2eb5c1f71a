// The "freetype" descriptor at the edges of its rows: the text manager over the sample game's record
// (global/scripts/wii.ddf, "ingame") with each numeric row in turn at 0, at its least and at its greatest
// value draws a line at each of its three sizes, queued and at once, measured and wrapped; every width
// and height stays where numbers are, and nothing crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "render/gl/gl_matrix.h"
#include "tests/support/desc_edges.h"
#include "tests/ui/text_fixture.h"
#include "ui/gl_text_mgr.h"

namespace freetype_desc_edges {

class FreetypeDescEdges : public TextTest {
  protected:
    // The sample's sizes (the font file is the fixture's, as the sample's: "fonts/dejavu").
    std::string FreetypeAttributes() override {
        const std::string xml = desc_edges::SampleRecord("wii.ddf", "freetype");
        std::smatch m;
        if (!std::regex_search(xml, m, std::regex("<font file=\"[^\"]*\"([^/]*)/>"))) return {};
        return m[1].str();
    }
};

TEST_F(FreetypeDescEdges, EveryRowAtItsEdgesDrawsTextWhereNumbersAre) {
    const int type = int(Cinder::Crc32("freetype").Value());
    auto* record = static_cast<GLTextMgrDesc*>(DescMgr::FindName("ingame", type));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->bigSize, 24) << "set-up: the sample game's sizes";
    int drawn = 0;
    desc_edges::ForEachEdge(record, DescMgr::FindType(type), [&](const std::string& what) {
        glTextMgr::SetFontSize(int(Cinder::Crc32("ingame").Value())); // the sizes read anew
        for (const char* size : {"big", "normal", "small"}) {
            glTextMgr::SetSize(Cinder::Crc32(size));
            const float width = glTextMgr::CalcWidth("Credits 1 2 3"), height = glTextMgr::CalcHeight(1.0f);
            ASSERT_TRUE(std::isfinite(width) && std::isfinite(height))
                << what << ": the " << size << " line is " << width << " by " << height;
            glTextMgr::WordWrap("the hero runs along the street past the door", 120.0f);
            ASSERT_GE(glTextMgr::NumLines(), 1) << what;
            glTextMgr::print(20, 40, 1, 1, 1, 1, 2 | 8, "Queued %s", size);
            GL_PushOrtho();
            glTextMgr::printNow(300, 240, 0, 0, 0, 1, 1 | 8, Cinder::Crc32(size), "Credits %d", 123);
            glTextMgr::printWrapNow(20, 400, 20, 200, 0, 0, 0, 1, 2 | 8, Cinder::Crc32(size), "%s",
                                    "a line wrapped at its width across the screen");
            GL_PopOrtho();
            Frame();
        }
        ++drawn;
    });
    glTextMgr::SetFontSize(int(Cinder::Crc32("ingame").Value()));
    EXPECT_GT(drawn, 8) << "set-up: the rows swept";
}

} // namespace freetype_desc_edges
