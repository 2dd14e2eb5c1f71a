// The "mcmgr_wii" descriptor at the edges of its rows: the save banner built from the sample game's record
// (global/scripts/wii.ddf) with its icon count at 0, at its least and at its greatest value turns one to
// eight icons at the record's speed, and no more.
#include <gtest/gtest.h>

#include <string>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/script/desc_mgr.h"
#include "host/nand/nand.h"
#include "platform/mc_mgr_wii.h"
#include "tests/support/desc_edges.h"

namespace mc_mgr_desc_edges {

class McMgrDescEdges : public ::testing::Test {
  protected:
    void SetUp() override {
        DescMgr::Create(0x10000);
        McMgr_WiiDesc_Register();
        const std::string xml = desc_edges::SampleRecord("wii.ddf", "mcmgr_wii");
        ASSERT_EQ(DescMgr::AddXML(xml.data(), int(xml.size()), 1), 1);
        DescMgr::Fixup();
    }
    void TearDown() override { DescMgr::Destroy(); }
};

TEST_F(McMgrDescEdges, EveryRowAtItsEdgesTurnsOneToEightIconsOfTheBanner) {
    const int type = int(Cinder::Crc32("mcmgr_wii").Value());
    auto* record = static_cast<McMgrWiiDesc*>(DescMgr::FindName("mcmgr_wii", type));
    ASSERT_NE(record, nullptr) << "set-up: the sample game's save banner";
    int built = 0;
    desc_edges::ForEachEdge(record, DescMgr::FindType(type), [&](const std::string& what) {
        NANDBanner banner{};
        McMgr_Wii::SetupBannerData(&banner, record, nullptr, nullptr);
        const int icons = record->iconCount < 1 ? 1 : record->iconCount > 8 ? 8 : record->iconCount;
        const u16 speeds = ReadBE16(&banner.iconSpeed);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ((speeds >> (2 * i)) & 3u, i < icons ? (ReadBE16(&banner.iconSpeed) & 3u) : 0u)
                << what << ": icon " << i;
        EXPECT_NE(speeds & 3u, 0u) << what << ": the first icon turns";
        ++built;
    });
    EXPECT_EQ(built, 3) << "set-up: the icon count at 0, 1 and 8";
}

} // namespace mc_mgr_desc_edges
