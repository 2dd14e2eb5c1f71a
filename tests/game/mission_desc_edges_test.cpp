// The "mission" and "gammaramp" descriptors at the edges of their rows: the sample game's first mission
// (global/scripts/wissions.ddf, with its scripts) and the default colour ramp it takes, with each numeric row in
// turn at 0, at its least and at its greatest value, is loaded, started and run for a second; its
// ambient light is applied as the game applies it, its checkpoint and its rich-presence number are read.
// Every colour and number stays where numbers are, and nothing crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/light_mgr.h"
#include "tests/game/mission_fixture.h"
#include "tests/support/desc_edges.h"
#include "tests/support/report_capture.h"
#include "tools/lib/desc_writer.h"
#include "tools/lib/sample_disc.h"

namespace mission_desc_edges {

class MissionDescEdges : public MissionTest {
  protected:
    void SetUp() override {
        MissionTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string missions = desc_edges::SampleRecord("wissions.ddf", "mission");
        ASSERT_EQ(DescMgr::AddXML(missions.data(), int(missions.size()), 1), 6);
        // the sample has no colour ramp: the default one every mission without its own takes
        const DescMgr::DescType* type = DescMgr::FindType(int(Cinder::Crc32("gammaramp").Value()));
        const GammaRampDesc ramp{0, 0, 1, 0, 0, 0};
        DescBinaryWriter w;
        w.AddRecord(Mission::kDefaultGammaRamp, type->typeId, &ramp, sizeof ramp, type->entries, type->entryCount);
        const std::vector<uint8_t> file = w.Take();
        ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), int(file.size()), 2), 1);
        DescMgr::Fixup();
        std::vector<uint8_t> image;
        std::string error;
        for (const std::string& source : SampleDisc_ScriptSources()) {
            ASSERT_TRUE(SampleDisc_AssembleScript(ZORIX_CONTENT_DIR, source, image, &error)) << error;
            disc.Write(source.substr(0, source.size() - 1), image);
        }
        disc.Mount();
        std::copy_n(LightMgr::GetAmbientColorPtr(), 3, mAmbient);
    }
    void TearDown() override {
        LightMgr::SetAmbientColor(mAmbient);
        MissionTest::TearDown();
    }

    // The mission started, lit, its checkpoint and number read, a second run, finished and gone.
    void Play(const std::string& what) {
        Mission* m = Start("citymission");
        ASSERT_NE(m, nullptr) << what;
        ASSERT_NE(m->mpDesc, nullptr) << what;
        ASSERT_NE(m->mpGammaRamp, nullptr) << what;
        LightMgr::SetAmbientColor(m->mpDesc->ambient);
        for (int i = 0; i < 3; ++i) {
            const float c = LightMgr::GetAmbientColorPtr()[i];
            ASSERT_TRUE(c >= 0.0f && c <= 1.0f) << what << ": ambient " << i << " is " << c;
        }
        int marker = -1, car = -1, spline = -1;
        Mgr()->GetMissionCheckpointMarker(&marker, &car, &spline);
        EXPECT_EQ(u32(marker), Cinder::Crc32("city_start").Value()) << what;
        const VM::VarType presence = CallOn(MgrTable(), "getxboxrichpresence");
        ASSERT_TRUE(presence.type == VM::TYPE_NUMBER && std::isfinite(presence.Number())) << what;
        for (int f = 0; f < 60; ++f)
            Frame();
        Mgr()->FinishMission();
        Mgr()->DestroyMission();
        MissionMgr::Destroy();
    }

    float mAmbient[3] = {};
};

TEST_F(MissionDescEdges, EveryRowOfTheMissionAndItsColourRampAtItsEdgesStartsTheMissionWhereNumbersAre) {
    ReportCapture reports; // the mission's scripts ask for a player the test has none of
    int played = 0;
    const struct {
        const char* type;
        u32 name;
    } kinds[] = {{"mission", Cinder::Crc32("citymission").Value()}, {"gammaramp", Mission::kDefaultGammaRamp}};
    for (const auto& k : kinds) {
        const int type = int(Cinder::Crc32(k.type).Value());
        void* record = DescMgr::FindID(int(k.name), type);
        ASSERT_NE(record, nullptr) << "set-up: the sample game's " << k.type;
        desc_edges::ForEachEdge(
            record, DescMgr::FindType(type),
            [&](const std::string& what) {
                Play(std::string(k.type) + " " + what);
                ++played;
            },
            true);
    }
    EXPECT_GT(played, 40) << "set-up: the rows swept";
}

} // namespace mission_desc_edges
