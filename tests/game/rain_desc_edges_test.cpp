// The "rain" descriptor at the edges of its rows: the sample game's record (global/scripts/rain.ddf) with
// each numeric row in turn at 0, at its least and at its greatest value rains for two seconds; every drop
// and splash stays where numbers are, and nothing crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "core/crc32.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "game/rain_mgr.h"
#include "render/render_mgr.h"
#include "tests/game/rain_fixture.h"
#include "tests/support/desc_edges.h"
#include "tests/support/report_capture.h"

namespace rain_desc_edges {

class RainDescEdges : public RainFixture {
  protected:
    void SetUp() override {
        RainFixture::SetUp();
        if (HasFatalFailure()) return;
        std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/rain.ddf");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(DescMgr::AddXML(text.data(), int(text.size()), int(Cinder::Crc32("rain.ddf").Value())), 1);
    }
};

TEST_F(RainDescEdges, EveryRowAtItsEdgesRainsWhereNumbersAre) {
    const int type = int(Cinder::Crc32("rain").Value());
    void* record = DescMgr::FindName("default", type);
    ASSERT_NE(record, nullptr) << "set-up: the sample game's rain";
    ReportCapture reports; // a record whose counts are out of their ranges is refused, reported
    int rained = 0;
    desc_edges::ForEachEdge(record, DescMgr::FindType(type), [&](const std::string& what) {
        RainMgr::Create(0);
        RainMgr* m = RainMgr::GetInstance();
        if (!m) return;
        ++rained;
        RainMgr::Enable();
        for (int i = 0; i < 60; ++i) {
            RainMgr::Update(1.0f / 30);
            for (int d = 0; d < m->mDesc.dropMax; ++d)
                ASSERT_TRUE(desc_edges::Finite(m->mpDrops[d].position)) << what << ": drop " << d;
            for (int s = 0; s < m->mnSplashes; ++s)
                ASSERT_TRUE(std::isfinite(m->mpSplashes[s].position[0]) &&
                            std::isfinite(m->mpSplashes[s].position[1]) &&
                            std::isfinite(m->mpSplashes[s].position[2]))
                    << what << ": splash " << s;
        }
        RainMgr::Destroy();
        MemDelay_FreeWaiting();
    });
    EXPECT_GT(rained, 20) << "set-up: the rows swept";
}

} // namespace rain_desc_edges
