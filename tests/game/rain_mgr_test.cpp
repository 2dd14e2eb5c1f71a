// The rain: its ring of drops respawned at the record's rate, one splash per drop that crosses the
// ground plane, fades and the flags they leave, the fog sets, and the script class, whose restart
// and change rebuild the manager from inside its own call.
#include <gtest/gtest.h>

#include <string>

#include "core/crc32.h"
#include "core/job.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "game/rain_mgr.h"
#include "render/render_mgr.h"
#include "tests/game/rain_fixture.h"
#include "tests/support/report_capture.h"

namespace {
class RainMgrTest : public RainFixture {
  protected:
    static int Add(const std::string& text) {
        const std::string doc = "<descriptors>" + text + "</descriptors>";
        return DescMgr::AddXML(doc.data(), int(doc.size()), int(Cinder::Crc32("rain.ddf").Value()));
    }
    static RainMgr* Make() {
        EXPECT_EQ(Add(R"(<rain name="default"/><rain name="heavy"><drops max="100" maxpersec="50"/></rain>)"),
                  2);
        RainMgr::Create(0);
        return RainMgr::GetInstance();
    }
    // Calls the script function with the "rainmgr" object and the numbers after it.
    static void Script(const char* name, std::initializer_list<float> numbers) {
        const int base = VM::GetSafeStackIndex();
        VM::VarType* object = VM::GetVar(Cinder::Crc32("rainmgr"));
        ASSERT_NE(object, nullptr);
        *VM::GetStack(base) = *object;
        int n = 1;
        for (float f : numbers)
            VM::GetStack(base + n++)->SetNumber(f);
        VM::Call(Cinder::Crc32(name), base, n, -1);
    }
};

TEST_F(RainMgrTest, DefaultsRespawnEveryDropOnceEvery2Point4Seconds) {
    RainMgr* m = Make();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mDesc.dropMax, 600);
    EXPECT_FLOAT_EQ(m->mDesc.maxPerSec, 250);
    EXPECT_FLOAT_EQ(m->mvCycleLength, 2.4f);
    EXPECT_FALSE(m->mbEnabled);
    EXPECT_FLOAT_EQ(m->mvIntensity, 0.5f);
    RainMgr::Enable();
    RainMgr::Update(0.25f); // drops 1 to 62
    EXPECT_TRUE(m->mbFirstCycle);
    // in the first cycle only the drops already spawned show
    float age;
    EXPECT_TRUE(m->DropAge(62, &age));
    EXPECT_FALSE(m->DropAge(63, &age));
    // mark every drop; each frame of 0.25 s respawns the next 62 or 63 drops of the ring
    for (int i = 0; i < 600; ++i)
        m->mpDrops[i].hit = 1;
    struct Step {
        int frames;
        int respawned;
    };
    int frames = 0;
    for (const Step& s : {Step{1, 63}, Step{8, 500}, Step{9, 563}, Step{10, 600}}) {
        for (; frames < s.frames; ++frames)
            RainMgr::Update(0.25f);
        int fresh = 0;
        for (int i = 0; i < 600; ++i)
            fresh += m->mpDrops[i].hit == 0;
        EXPECT_EQ(fresh, s.respawned) << "after " << s.frames << " frames";
    }
    EXPECT_FALSE(m->mbFirstCycle);
    // every drop shows once the first cycle is over
    EXPECT_TRUE(m->DropAge(599, &age));
    for (int i = 0; i < 600; ++i) {
        const V_t& d = m->mpDrops[i].direction;
        ASSERT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-4f);
        ASSERT_FLOAT_EQ(m->mpDrops[i].position.y, 15.0f);
    }
}

TEST_F(RainMgrTest, ADropCrossingThePlaneSplashesOnceAndNotIntoAFullPool) {
    RainMgr* m = Make();
    ASSERT_NE(m, nullptr);
    m->mbFirstCycle = 0;
    m->mvCycleTime = 0.5f;
    // drop 0 is 0.5 s old: from 1 above the plane it fell 7.5 at 15 per second
    RainMgr::Drop& d = m->mpDrops[0];
    d.position = {{1, 1, 2}};
    d.direction = {{0, 1, 0}};
    d.hit = 0;
    const V_t centre{{10, 0, 20}}, still{};
    m->HitTest(0, centre, still);
    m->HitTest(0, centre, still);
    ASSERT_EQ(m->mnSplashes, 1);
    EXPECT_FLOAT_EQ(m->mpSplashes[0].position[0], 11);
    EXPECT_FLOAT_EQ(m->mpSplashes[0].position[1], 0);
    EXPECT_FLOAT_EQ(m->mpSplashes[0].position[2], 22);
    EXPECT_FLOAT_EQ(m->mpSplashes[0].life, 0.04f);
    // a full pool takes none, and the drop counts as having splashed
    m->mnSplashes = 40;
    d.hit = 0;
    m->HitTest(0, centre, still);
    EXPECT_EQ(m->mnSplashes, 40);
    EXPECT_EQ(d.hit, 1u);
    // splashes live their life: all gone after it, the pool compacted
    m->mbEnabled = 1;
    RainMgr::Update(0.05f);
    EXPECT_EQ(m->mnSplashes, 0);
}

TEST_F(RainMgrTest, FadesLeaveTheFlagsTheScriptsAndZonesExpect) {
    RainMgr* m = Make();
    ASSERT_NE(m, nullptr);
    struct Case {
        const char* what;
        void (*off)();
        u32 enabled;
    };
    const Case cases[] = {
        {"rainmgr_turnoff", RainMgr::TurnOff, 1},
        {"TurnOffAndDisable", RainMgr::TurnOffAndDisable, 0},
    };
    for (const Case& c : cases) {
        RainMgr::Enable();
        RainMgr::TurnOn();
        RainMgr::Update(2.1f); // up to full intensity
        EXPECT_TRUE(RainMgr::IsRaining()) << c.what;
        c.off();
        RainMgr::Update(1.0f);
        EXPECT_FALSE(RainMgr::IsRaining()) << c.what << ": fading";
        for (int i = 0; i < 12; ++i)
            RainMgr::Update(0.1f);
        EXPECT_EQ(m->mbOn, 0u) << c.what;
        EXPECT_EQ(m->mbEnabled, c.enabled) << c.what;
        EXPECT_FLOAT_EQ(m->mvIntensity, 0) << c.what;
    }
    // turned on after a fade-out it fades in over two seconds
    RainMgr::Enable();
    RainMgr::TurnOn();
    RainMgr::Update(1.0f);
    EXPECT_FLOAT_EQ(m->mvIntensity, 0.25f);
    EXPECT_FALSE(RainMgr::IsRaining());
    RainMgr::Update(1.1f);
    EXPECT_FLOAT_EQ(m->mvIntensity, 0.5f);
    EXPECT_TRUE(RainMgr::IsRaining());
}

TEST_F(RainMgrTest, SetFogChoosesTheRainySetOrGoesBack) {
    ASSERT_NE(Make(), nullptr);
    Script("rainmgr_setfog", {10, 100, 255, 0, 0});
    EXPECT_EQ(RenderMgr::mpInstance->mFogSet, 1u);
    EXPECT_FLOAT_EQ(gFogSets[1].targetStart, 10);
    EXPECT_FLOAT_EQ(gFogSets[1].targetEnd, 100);
    EXPECT_FLOAT_EQ(gFogSets[1].targetColor[0], 1);
    EXPECT_FLOAT_EQ(gFogSets[1].targetColor[1], 0);
    EXPECT_FLOAT_EQ(gFogSets[1].targetColor[2], 0);
    Script("rainmgr_setfog", {10});
    EXPECT_EQ(RenderMgr::mpInstance->mFogSet, 0u);
}

TEST_F(RainMgrTest, RestartAndChangeRebuildTheManagerFromInsideTheirOwnCall) {
    RainMgr* m = Make();
    ASSERT_NE(m, nullptr);
    RainMgr::Enable();
    Script("rainmgr_restart", {});
    RainMgr* restarted = RainMgr::GetInstance();
    ASSERT_NE(restarted, nullptr);
    EXPECT_FALSE(restarted->mbEnabled) << "made anew";
    EXPECT_EQ(restarted->mDescriptorId, 0u);
    // change to another record by key, through the new object's class
    const int base = VM::GetSafeStackIndex();
    *VM::GetStack(base) = *VM::GetVar(Cinder::Crc32("rainmgr"));
    VM::GetStack(base + 1)->Set(VM::TYPE_USERDATA, Cinder::Crc32("heavy").Value());
    VM::Call(Cinder::Crc32("rainmgr_change"), base, 2, -1);
    ASSERT_NE(RainMgr::GetInstance(), nullptr);
    EXPECT_EQ(RainMgr::GetInstance()->mDesc.dropMax, 100);
    EXPECT_FLOAT_EQ(RainMgr::GetInstance()->mvCycleLength, 2.0f);
    // a key that names no record falls back to "default"
    VM::GetStack(base + 1)->Set(VM::TYPE_USERDATA, Cinder::Crc32("drizzle").Value());
    VM::Call(Cinder::Crc32("rainmgr_change"), base, 2, -1);
    ASSERT_NE(RainMgr::GetInstance(), nullptr);
    EXPECT_EQ(RainMgr::GetInstance()->mDesc.dropMax, 600);
    VM::CollectGarbage();
}

TEST_F(RainMgrTest, WithoutAUsableDefaultRecordThereIsNoRainAndASaySo) {
    struct Case {
        const char* records;
        const char* report;
    };
    const Case cases[] = {
        {"", "no rain record \"default\""},
        {R"(<rain name="default"><drops max="5000"/></rain>)", "has drop max 5000"},
        {R"(<rain name="default"><splashes max="-1"/></rain>)", "splash max -1"},
        {R"(<rain name="default"><drops maxpersec="0"/></rain>)", "0 per second"},
    };
    for (const Case& c : cases) {
        DescMgr::FlushAll();
        if (*c.records) {
            ASSERT_EQ(Add(c.records), 1);
        }
        ReportCapture capture;
        RainMgr::Create(0);
        EXPECT_EQ(RainMgr::GetInstance(), nullptr) << c.report;
        EXPECT_NE(gReports.find(c.report), std::string::npos) << gReports;
        // everything that drives the rain copes without it
        RainMgr::Enable();
        RainMgr::Update(0.1f);
        RainMgr::Render();
        RainMgr::TurnOffAndDisable();
        EXPECT_FALSE(RainMgr::IsRaining());
    }
}
} // namespace
