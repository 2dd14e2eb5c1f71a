// The light manager: lights switched on become triggers in its broadphase, lit objects' states hear
// enter and exit as boxes meet and part; the states keep the reaching lights sorted within their
// limits and hand the nearest to the hardware lights; pools and the hardware's eight lights are
// never overrun.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "render/gl/gl_context.h"
#include "render/light_mgr.h"
#include "render/tex_rom.h"
#include "tests/render/gl/gl_fixture.h"
#include "tests/support/engine_bytes.h"
#include "tests/support/report_capture.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

Light MakeLight(float x, float y, float z, float outer, u32 flags = 0) {
    Light l{};
    l.flags = flags;
    l.pos[0] = x, l.pos[1] = y, l.pos[2] = z, l.pos[3] = 1;
    l.color[0] = l.color[1] = l.color[2] = l.color[3] = 1;
    l.innerRadius = 1;
    l.outerRadius = outer;
    return l;
}

class LightManager : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(LightMgr::Create(), nullptr); }
    void TearDown() override { LightMgr::Destroy(); }
    static V_t At(float x, float y = 0, float z = 0) { return V_t{{x, y, z}}; }
};

TEST_F(LightManager, RemovingATriggerMovesTheLastOneIntoItsSlot) {
    Light a = MakeLight(0, 0, 0, 5), b = MakeLight(100, 0, 0, 5), c = MakeLight(200, 0, 0, 5);
    LightMgr::AddLight(&a);
    EXPECT_TRUE(a.flags & Light::W_SET);
    EXPECT_EQ(a.pos[3], 1.0f);
    LightMgr::RemoveLight(&a); // the only one
    EXPECT_EQ(LightMgr::NumTriggers(), 0);
    EXPECT_EQ(LightMgr::NumEntries(), 0);

    for (Light* l : {&a, &b, &c})
        LightMgr::AddLight(l);
    EXPECT_EQ(c.Slot(), 2);
    LightMgr::RemoveLight(&a); // the first: the last moves into slot 0
    EXPECT_EQ(c.Slot(), 0);
    EXPECT_EQ(b.Slot(), 1);
    EXPECT_EQ(LightMgr::Trigger(0)->mpLight, &c);
    LightMgr::RemoveLight(&b); // the last in use: nothing moves
    EXPECT_EQ(c.Slot(), 0);
    EXPECT_EQ(LightMgr::NumTriggers(), 1);
    LightMgr::RemoveLight(&b); // not added any more: nothing happens
    EXPECT_EQ(LightMgr::NumTriggers(), 1);
    LightMgr::RemoveLight(&c);
    EXPECT_EQ(LightMgr::NumEntries(), 0);
}

// A light switched on twice (two components of one placed light) is in once: one switch off takes it
// out and leaves no trigger or specular place holding it.
TEST_F(LightManager, ALightAddedTwiceIsInOnce) {
    for (const u32 flags : {0u, u32(Light::SPECULAR)}) {
        SCOPED_TRACE(flags);
        Light other = MakeLight(50, 0, 0, 5, flags), twice = MakeLight(0, 0, 0, 5, flags);
        LightMgr::AddLight(&other);
        LightMgr::AddLight(&twice);
        LightMgr::AddLight(&twice);
        EXPECT_EQ(LightMgr::NumTriggers() + LightMgr::NumSpecularLights(), 2);
        LightMgr::RemoveLight(&twice);
        EXPECT_EQ(LightMgr::NumTriggers() + LightMgr::NumSpecularLights(), 1);
        if (flags)
            EXPECT_EQ(LightMgr::SpecularLight(0), &other);
        else
            EXPECT_EQ(LightMgr::Trigger(0)->mpLight, &other);
        LightMgr::RemoveLight(&other);
        EXPECT_EQ(LightMgr::NumTriggers() + LightMgr::NumSpecularLights(), 0);
        EXPECT_EQ(LightMgr::NumEntries(), 0);
    }
}

TEST_F(LightManager, OverlapsEnterAtOnceAndChangeOnlyWhenTheBroadphaseSteps) {
    Light lamp = MakeLight(0, 0, 0, 5), other = MakeLight(1, 0, 0, 5);
    LightMgr::AddLight(&lamp);
    LightMgr::AddLight(&other); // two triggers overlap: nothing to call
    const V_t near = At(3);
    LightState* s = LightMgr::NewLightState(0, &near, 1, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->NumStatics(), 2) << "entered when the state was added";
    const V_t far = At(50);
    LightState* t = LightMgr::NewLightState(0, &far, 1, nullptr);
    EXPECT_EQ(t->NumStatics(), 0);
    Light late = MakeLight(49, 0, 0, 3);
    LightMgr::AddLight(&late);
    EXPECT_EQ(t->NumStatics(), 1) << "entered when the light was added";
    EXPECT_EQ(t->Static(0), &late);

    // Moving the state out: nothing before a step, nothing at dt 0, the exit at the next step.
    s->Update(&far, 1.0f / 60);
    EXPECT_EQ(s->NumStatics(), 2);
    LightMgr::Update(0.0f);
    EXPECT_EQ(s->NumStatics(), 2);
    EXPECT_EQ(LightMgr::NumUpdates(), 0);
    LightMgr::Update(1.0f / 60);
    EXPECT_EQ(s->NumStatics(), 1);
    EXPECT_EQ(s->Static(0), &late);
    LightMgr::Update(1.0f / 60); // a second viewport: nothing new
    EXPECT_EQ(s->NumStatics(), 1);
    // Two states overlap each other: no calls between them.
    EXPECT_EQ(t->NumStatics(), 1);

    // A light that moves takes its box along at the next step.
    const V_t there = At(0, 0, 80);
    LightMgr::UpdateLight(&late, &there);
    LightMgr::Update(1.0f / 60);
    EXPECT_EQ(s->NumStatics(), 0);
    EXPECT_EQ(t->NumStatics(), 0);

    // Removing a light exits every state it reached; deleting a state leaves the broadphase.
    s->Update(&near, 1.0f / 60);
    LightMgr::Update(1.0f / 60);
    EXPECT_EQ(s->NumStatics(), 2);
    s->Update(&near, 1.0f / 60);
    EXPECT_EQ(s->NumApplied(), 2);
    LightMgr::RemoveLight(&lamp);
    EXPECT_EQ(s->NumStatics(), 1);
    EXPECT_EQ(s->NumApplied(), 1) << "a light that is gone is not drawn with";
    LightMgr::DeleteLightState(s);
    LightMgr::DeleteLightState(t);
    for (Light* l : {&other, &late})
        LightMgr::RemoveLight(l);
    EXPECT_EQ(LightMgr::NumEntries(), 0);
}

// A light or a lit object that goes, the first one a state heard of, its neighbour or the manager's
// last trigger (which moves into the freed slot): nobody keeps it, and what is left still updates.
// The lights are freed at once, so a later read is a use after free (the sanitizer build shows it).
TEST_F(LightManager, LightsAndStatesThatGoLeaveNoOneHoldingThem) {
    enum Victim { OWN_LIGHT, NEIGHBOUR_LIGHT, LAST_TRIGGER, OWN_STATE, NEIGHBOUR_STATE };
    for (u32 moving : {0u, u32(Light::MOVING)})
        for (Victim victim : {OWN_LIGHT, NEIGHBOUR_LIGHT, LAST_TRIGGER, OWN_STATE, NEIGHBOUR_STATE}) {
            SCOPED_TRACE(testing::Message() << "moving " << moving << " victim " << victim);
            Light* lights[3];
            for (int i = 0; i < 3; ++i) {
                lights[i] = new Light(MakeLight(float(i), 0, 0, 6, moving));
                LightMgr::AddLight(lights[i]);
            }
            const V_t at = At(1);
            LightState* states[2] = {LightMgr::NewLightState(int(moving != 0), &at, 1, nullptr),
                                     LightMgr::NewLightState(int(moving != 0), &at, 1, nullptr)};
            for (LightState* st : states) {
                ASSERT_NE(st, nullptr);
                st->Update(&at, 1.0f / 60);
                ASSERT_EQ(st->NumApplied(), 3);
            }
            const Light* gone = nullptr;
            if (victim <= LAST_TRIGGER) {
                Light*& l = lights[victim == OWN_LIGHT ? 0 : victim == NEIGHBOUR_LIGHT ? 1 : 2];
                LightMgr::RemoveLight(l);
                gone = l;
                delete l;
                l = nullptr;
            } else {
                LightState*& st = states[victim == OWN_STATE ? 0 : 1];
                LightMgr::DeleteLightState(st);
                st = nullptr;
            }
            for (int frame = 0; frame < 3; ++frame) {
                const V_t to = At(1.5f);
                for (Light* l : lights)
                    if (l && moving) LightMgr::UpdateLight(l, &to);
                LightMgr::Update(1.0f / 60);
                for (LightState* st : states)
                    if (st) st->Update(&to, 1.0f / 60);
            }
            for (LightState* st : states) {
                if (!st) continue;
                EXPECT_EQ(st->NumApplied(), gone ? 2 : 3);
                for (int i = 0; i < st->NumApplied(); ++i)
                    EXPECT_NE(st->Applied(i), gone);
            }
            for (LightState* st : states)
                if (st) LightMgr::DeleteLightState(st);
            for (Light* l : lights)
                if (l) {
                    LightMgr::RemoveLight(l);
                    delete l;
                }
            EXPECT_EQ(LightMgr::NumEntries(), 0);
        }
}

TEST_F(LightManager, MovingStatesAndMovingLightsUseTheDynamicList) {
    Light still = MakeLight(0, 0, 0, 5), carried = MakeLight(0, 1, 0, 5, Light::MOVING);
    LightMgr::AddLight(&still);
    LightMgr::AddLight(&carried);
    const V_t p = At(1);
    LightState* fixed = LightMgr::NewLightState(0, &p, 1, nullptr);
    LightState* walker = LightMgr::NewLightState(1, &p, 1, nullptr);
    EXPECT_EQ(fixed->NumStatics(), 1);
    EXPECT_EQ(fixed->NumDynamics(), 1);
    EXPECT_EQ(walker->NumStatics(), 0);
    EXPECT_EQ(walker->NumDynamics(), 2);
    // Deleting the first state swaps the last one into its pool slot.
    EXPECT_EQ(walker->Index(), 1);
    LightMgr::DeleteLightState(fixed);
    EXPECT_EQ(walker->Index(), 0);
    EXPECT_EQ(LightMgr::State(0), walker);
    EXPECT_EQ(LightMgr::NumStates(), 1);
    LightMgr::DeleteLightState(walker);
    LightMgr::RemoveLight(&still);
    LightMgr::RemoveLight(&carried);
}

TEST_F(LightManager, DarkSpotsAndSpecularLightsStayOutOfTheBroadphase) {
    Light dark = MakeLight(0, 0, 0, 5, Light::SPOT),
          kept = MakeLight(0, 0, 0, 5, Light::SPOT | Light::SPOT_ALWAYS);
    dark.color[3] = kept.color[3] = 0.005f;
    LightMgr::AddLight(&dark);
    EXPECT_EQ(LightMgr::NumTriggers(), 0);
    LightMgr::RemoveLight(&dark);
    LightMgr::AddLight(&kept);
    EXPECT_EQ(LightMgr::NumTriggers(), 1);
    LightMgr::RemoveLight(&kept);
    EXPECT_EQ(LightMgr::NumTriggers(), 0);

    Light sp[4] = {MakeLight(0, 0, 0, 1, Light::SPECULAR), MakeLight(1, 0, 0, 1, Light::SPECULAR),
                   MakeLight(2, 0, 0, 1, Light::SPECULAR), MakeLight(3, 0, 0, 1, Light::SPECULAR)};
    for (Light& l : sp)
        LightMgr::AddLight(&l);
    EXPECT_EQ(LightMgr::NumTriggers(), 0);
    Light fifth = MakeLight(4, 0, 0, 1, Light::SPECULAR);
    {
        ReportCapture capture;
        LightMgr::AddLight(&fifth);
        EXPECT_NE(gReports.find("4 specular lights are on"), std::string::npos);
    }
    EXPECT_EQ(LightMgr::NumSpecularLights(), 4);
    LightMgr::RemoveLight(&sp[1]); // from the middle: the order of the others stays
    ASSERT_EQ(LightMgr::NumSpecularLights(), 3);
    EXPECT_EQ(LightMgr::SpecularLight(0), &sp[0]);
    EXPECT_EQ(LightMgr::SpecularLight(1), &sp[2]);
    EXPECT_EQ(LightMgr::SpecularLight(2), &sp[3]);
    // A specular light moves without a trigger.
    const V_t to = At(9);
    LightMgr::UpdateLight(&sp[0], &to);
    EXPECT_EQ(sp[0].pos[0], 9.0f);
    EXPECT_EQ(LightMgr::NumTriggers(), 0);
    for (Light* l : {&sp[0], &sp[2], &sp[3]})
        LightMgr::RemoveLight(l);
    EXPECT_EQ(LightMgr::NumSpecularLights(), 0);
}

TEST_F(LightManager, FullPoolsRefuseWithAReportAndKeepWhatIsIn) {
    ReportCapture capture;
    std::vector<LightState*> states;
    V_t p = At(0, 500);
    for (int i = 0; i < LightMgr::kMaxStates; ++i) {
        p.x = float(3 * i);
        states.push_back(LightMgr::NewLightState(0, &p, 1, nullptr));
    }
    EXPECT_EQ(LightMgr::NewLightState(0, &p, 1, nullptr), nullptr);
    EXPECT_NE(gReports.find("all 512 light states are in use"), std::string::npos);
    LightMgr::DeleteLightState(states.back());
    states.pop_back();

    std::vector<Light> lights;
    for (int i = 0; i <= LightMgr::kMaxTriggers; ++i)
        lights.push_back(MakeLight(float(3 * i), -500, 0, 1));
    for (Light& l : lights)
        LightMgr::AddLight(&l);
    EXPECT_EQ(LightMgr::NumTriggers(), LightMgr::kMaxTriggers);
    EXPECT_NE(gReports.find("256 lights are on"), std::string::npos);
    LightMgr::RemoveLight(&lights.back()); // never added: nothing moves
    EXPECT_EQ(LightMgr::NumTriggers(), LightMgr::kMaxTriggers);
    EXPECT_EQ(LightMgr::NumEntries(), LightMgr::kMaxStates - 1 + LightMgr::kMaxTriggers);
    // the manager goes with whatever is still in
}

// A light or lit object whose first box is not finite is refused with a report and holds no entry;
// the others still meet, and the broadphase never hears of a handle it does not track.
TEST_F(LightManager, ObjectsWithoutAFiniteFirstBoxAreRefusedWithAReport) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::string kitReports;
    hkSetErrorReport([](const char* text, void* to) { *static_cast<std::string*>(to) += text; }, &kitReports);
    for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(testing::Message() << "value " << bad);
        ReportCapture capture;
        kitReports.clear();
        Light badLight = MakeLight(bad, 0, 0, 5, Light::MOVING), badRange = MakeLight(0, 0, 0, bad);
        Light good = MakeLight(0, 0, 0, 5, Light::MOVING);
        LightMgr::AddLight(&badLight);
        LightMgr::AddLight(&badRange);
        LightMgr::AddLight(&good);
        EXPECT_NE(gReports.find("a light has no finite box"), std::string::npos);
        const V_t at = At(1), nowhere = At(bad);
        LightState* lit = LightMgr::NewLightState(1, &at, 1, nullptr);
        LightState* lost = LightMgr::NewLightState(1, &nowhere, 1, nullptr);
        ASSERT_NE(lit, nullptr);
        ASSERT_NE(lost, nullptr);
        EXPECT_NE(gReports.find("an object has no finite box"), std::string::npos);
        EXPECT_EQ(LightMgr::NumEntries(), 2); // the good light and the lit object
        for (int frame = 0; frame < 3; ++frame) {
            const V_t to = At(2);
            LightMgr::UpdateLight(&badLight, &to); // finite now, but refused for good
            LightMgr::Update(1.0f / 60);
            lit->Update(&at, 1.0f / 60);
            lost->Update(&to, 1.0f / 60);
        }
        EXPECT_EQ(lit->NumApplied(), 1);
        EXPECT_EQ(lit->Applied(0), &good);
        EXPECT_EQ(lost->NumApplied(), 0);
        EXPECT_EQ(kitReports.find("not in the tracker"), std::string::npos) << kitReports;
        LightMgr::DeleteLightState(lost);
        LightMgr::DeleteLightState(lit);
        for (Light* l : {&badLight, &badRange, &good})
            LightMgr::RemoveLight(l);
        EXPECT_EQ(LightMgr::NumEntries(), 0);
        EXPECT_EQ(LightMgr::NumTriggers(), 0);
    }
    hkSetErrorReport(nullptr, nullptr);
}

// ---- the lists ----------------------------------------------------------------------------------

class LightLists : public ::testing::Test {
  protected:
    void SetUp() override {
        const V_t o{{0, 0, 0}};
        s.Init(&o, 1, nullptr);
    }
    // A light at distance d on the x axis with the outer radius.
    Light* At(float d, float outer = 10) {
        pool.push_back(std::make_unique<Light>(MakeLight(d, 0, 0, outer)));
        return pool.back().get();
    }
    LightState s{0};
    std::vector<std::unique_ptr<Light>> pool;
};

TEST_F(LightLists, SortedByHowFarInsideTheRangeWithinTheLimits) {
    Light* a = At(4);
    Light* b = At(4);        // as far as a with the same range: behind it
    Light* wide = At(6, 30); // further but deeper inside its range: first
    s.AddStaticsLight(a);
    s.AddStaticsLight(b);
    s.AddStaticsLight(wide);
    s.AddStaticsLight(a); // already in
    ASSERT_EQ(s.NumStatics(), 3);
    EXPECT_EQ(s.Static(0), wide);
    EXPECT_EQ(s.Static(1), a);
    EXPECT_EQ(s.Static(2), b);
    EXPECT_EQ(s.StaticKey(1), 4 * 256);

    LightState full{0};
    const V_t o{{0, 0, 0}};
    full.Init(&o, 1, nullptr);
    for (int i = 0; i < 15; ++i)
        full.AddStaticsLight(At(float(i + 1)));
    Light* fifteenth = full.Static(14);
    full.AddStaticsLight(At(20)); // farther than all: not added
    EXPECT_EQ(full.NumStatics(), 15);
    EXPECT_EQ(full.Static(14), fifteenth);
    full.AddStaticsLight(At(0.5f)); // nearer: the 15th drops out
    EXPECT_EQ(full.NumStatics(), 15);
    EXPECT_NE(full.Static(14), fifteenth);
    EXPECT_EQ(full.Static(0)->pos[0], 0.5f);
    full.SubStaticsLight(At(3)); // not in the list: nothing changes
    EXPECT_EQ(full.NumStatics(), 15);
}

TEST_F(LightLists, TheAppliedListTakesSixStaticsAndTheNearestDynamicsUpToSeven) {
    struct Case {
        int statics, dynamics, applied, dynamicsApplied;
    } cases[] = {{8, 5, 7, 1}, {6, 5, 7, 1}, {5, 5, 7, 2}, {2, 1, 3, 1}, {0, 15, 7, 7}, {0, 3, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.statics) + " statics, " + std::to_string(c.dynamics) + " dynamics");
        LightState t{0};
        const V_t o{{0, 0, 0}};
        t.Init(&o, 1, nullptr);
        std::vector<Light*> dyn;
        for (int i = 0; i < c.statics; ++i)
            t.AddStaticsLight(At(float(i + 1)));
        for (int i = 0; i < c.dynamics; ++i) { // nearest last
            dyn.push_back(At(float(30 - i)));
            t.AddDynamicLight(dyn.back());
        }
        t.Update(&o, 1.0f / 60);
        EXPECT_EQ(t.NumApplied(), c.applied);
        int fromDynamics = 0;
        for (int i = 0; i < t.NumApplied(); ++i)
            fromDynamics += t.Applied(i)->pos[0] >= 16;
        EXPECT_EQ(fromDynamics, c.dynamicsApplied);
        if (c.statics == 0) {
            EXPECT_EQ(t.Applied(0), dyn.back()) << "the nearest first";
        }
        t.Update(&o, 0.0f); // nothing at dt 0
        EXPECT_EQ(t.NumApplied(), c.applied);
    }
}

// ---- hardware lights ----------------------------------------------------------------------------

class LightHardware : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        const V_t o{{0, 0, 0}};
        s.Init(&o, 1, nullptr);
    }
    LightState s{0};
};

TEST_F(LightHardware, AppliedLightsFallOffLinearlyAndNeverPassTheEighthLight) {
    // No light: lighting off for the draw.
    __gl.lightMask = 0xFF;
    s.EnableLightsForRendering();
    EXPECT_EQ(__gl.lightMask, 0x80u) << "lights 0..6 off, 7 left";

    Light l = MakeLight(6, 0, 0, 9);
    l.innerRadius = 3;
    s.AddStaticsLight(&l);
    const V_t o{{0, 0, 0}};
    s.Update(&o, 1.0f / 60);
    s.EnableLightsForRendering();
    // distance 6, radius 1: dist 5, f = (9 - 5) / (9 - 3)
    EXPECT_FLOAT_EQ(s_fAttenuationNumerator, 5.0f * 4.0f / 6.0f);
    EXPECT_EQ(__gl.attenuation[0], 0.0f);
    EXPECT_EQ(__gl.attenuation[1], 1.0f);
    EXPECT_EQ(__gl.attenuation[2], 0.0f);
    EXPECT_EQ(__gl.lightMask & 0xFF, 1u);

    // A direction (w 0) after a point light in the same hardware light: full strength, no fall-off.
    Light sun = MakeLight(-1, 2, 0, 300);
    sun.pos[3] = 0;
    LightState t{0};
    t.Init(&o, 1, nullptr);
    t.AddStaticsLight(&sun);
    t.Update(&o, 1.0f / 60);
    t.EnableLightsForRendering();
    EXPECT_EQ(__gl.lights[0].a[0], 1.0f);
    EXPECT_EQ(__gl.lights[0].k[0], 1.0f);
    EXPECT_EQ(__gl.lights[0].k[1], 0.0f);

    // Seven applied and four specular lights: the specular ones stop at hardware light 7.
    LightMgr::Create();
    std::vector<Light> more(6, MakeLight(2, 0, 0, 9));
    for (Light& m : more)
        s.AddStaticsLight(&m);
    Light extra = MakeLight(2, 0, 0, 9);
    s.AddDynamicLight(&extra);
    s.Update(&o, 1.0f / 60);
    ASSERT_EQ(s.NumApplied(), 7);
    Light sp[4] = {MakeLight(0, 5, 0, 1, Light::SPECULAR), MakeLight(0, 5, 0, 1, Light::SPECULAR),
                   MakeLight(0, 5, 0, 1, Light::SPECULAR), MakeLight(0, 5, 0, 1, Light::SPECULAR)};
    for (Light& p : sp)
        LightMgr::AddLight(&p);
    Reports().clear();
    s.EnableLightsForRendering();
    EXPECT_TRUE(Reports().empty()) << Reports();
    EXPECT_EQ(__gl.specularMask, 0x80u);
    EXPECT_EQ(__gl.lightMask & 0xFF, 0x7Fu);
    for (Light& p : sp)
        LightMgr::RemoveLight(&p);
    LightMgr::Destroy();
}

// A manager that goes with a specular light still in leaves nothing behind for the next one to draw.
TEST_F(LightHardware, SpecularLightsLeftInGoWithTheirManager) {
    LightMgr::Create();
    Light sp = MakeLight(0, 5, 0, 1, Light::SPECULAR);
    LightMgr::AddLight(&sp);
    Reports().clear();
    LightMgr::Destroy();
    EXPECT_NE(Reports().find("1 specular lights still in"), std::string::npos) << Reports();
    LightMgr::Create();
    EXPECT_EQ(LightMgr::NumSpecularLights(), 0);
    const V_t o{{0, 0, 0}};
    s.Update(&o, 1.0f / 60);
    s.EnableLightsForRendering();
    EXPECT_EQ(__gl.lightMask & 0x80, 0u) << "no specular light on";
    LightMgr::Destroy();
}

// A zone's ambient map: palette indices over the zone's box, their colours in the record's header.
TEST_F(LightHardware, ZoneAmbientFadesBetweenMapColoursAndBackToTheGlobalAmbient) {
    const float grey[3] = {0.2f, 0.2f, 0.2f};
    LightMgr::SetAmbientColor(grey);
    s.EnableLightsForRendering();
    EXPECT_EQ(__gl.ambient.r, 51);
    EXPECT_EQ(__gl.ambient.a, 0) << "the global ambient's own alpha";

    // The record as the disc holds it, through its load fix-up.
    TexRomWriterOptions o;
    o.pixelType = TexRomPixel::kC8;
    o.ambientColours = {{128, 0, 0}, {0, 128, 0}}; // colour 0: red 0.5, colour 1: green 0.5
    EngineBytes record(TexRomWriter_BuildIndexed({0, 0, 1, 1}, 4, 1, {0, 0, 0, 255, 9, 9, 9, 255}, o));
    ASSERT_TRUE(TexRom_Fix(record.p, record.size, "ambient"));
    auto* tex = reinterpret_cast<TexRom*>(record.p);
    TexRom_Resolve(tex);
    u8* indices = TexRom_Image(tex); // row 0 of the first tile: the four texels
    LightState::mpZoneBox = [](const ZoneComponent*, V_t* lo, V_t* hi) {
        *lo = V_t{{0, 0, 0}};
        *hi = V_t{{4, 4, 4}};
    };
    V_t none{{0, 0, 0}};
    s.SetupAmbientTextureParams(none, 1.0f, nullptr);
    s.SetupAmbientTexture(tex);
    auto step = [&](float x, float dt) {
        const V_t p{{x, 0, 2}};
        s.Update(&p, dt);
        s.EnableLightsForRendering();
    };
    step(0.5f, 1.0f / 60); // on colour 0: a fade from the global ambient starts
    EXPECT_FLOAT_EQ(s.AmbientTexture()->timeLeft, 1.0f);
    step(0.5f, 0.5f); // half way, and the same texel: no new fade
    EXPECT_NEAR(s.AmbientTexture()->current[0], 0.35f, 1e-5f);
    EXPECT_NEAR(s.AmbientTexture()->current[1], 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(s.AmbientTexture()->timeLeft, 0.5f);
    EXPECT_EQ(__gl.ambient.a, 255);
    step(3.5f, 0.25f); // onto colour 1: a new fade from the colour of this moment
    EXPECT_FLOAT_EQ(s.AmbientTexture()->timeLeft, 1.0f);
    EXPECT_NEAR(s.AmbientTexture()->fadeStart[0], 0.425f, 1e-5f);
    EXPECT_NEAR(s.AmbientTexture()->fadeTarget[1], 0.5f, 1e-5f);
    indices[0] = 30; // past the colours the header holds: the colour stays
    step(0.5f, 0.25f);
    EXPECT_FLOAT_EQ(s.AmbientTexture()->timeLeft, 0.75f);

    // Leaving the zone: back to the global ambient over the fade time, then the record goes.
    s.MarkAmbientTextureForDeletion();
    step(3.5f, 0.5f);
    ASSERT_NE(s.AmbientTexture(), nullptr);
    step(3.5f, 0.5f);
    EXPECT_EQ(s.AmbientTexture(), nullptr);

    // A plain zone colour that matches the fresh target in one channel still starts the fade.
    V_t plain{{0.6f, 0.0f, 0.3f}};
    s.SetupAmbientTextureParams(plain, 0.5f, nullptr);
    s.EnableLightsForRendering();
    EXPECT_FLOAT_EQ(s.AmbientTexture()->timeLeft, 0.5f);
    step(3.5f, 0.5f);
    EXPECT_NEAR(s.AmbientTexture()->current[0], 0.6f, 1e-5f);
    const float black[3] = {0, 0, 0};
    LightMgr::SetAmbientColor(black);
    LightState::mpZoneBox = nullptr;
    s.Remove();
}

} // namespace
