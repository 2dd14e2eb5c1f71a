// The person's rows just inside the edges where a floor or a rule for 0 was set: at their least value
// above 0 and between that and their usual values, runs, jumps and air gravity behave as the rows say.
#include <string>

#include "tests/character/person_state_fixture.h"

namespace person_inside_edges_test {

using namespace person_states;

namespace {

void Jump(PersonSim* p) {
    static_cast<FakeLoco*>(p->mpLocoMotion)->vel.y = 0;
    p->mbJumpToDest = 0;
    if (p->mnState >= 0) p->ExitState();
    p->EnterState(PS_JUMP);
}

} // namespace

// The run's threshold R (the speed factor times the maximum times the direction's threshold) and the speed S:
// S at or above R runs however small R is; below R the walk speed parts walking from standing. A threshold
// of 0 runs no one standing still.
TEST_F(PersonStateTest, ARunJustAboveAThresholdOfZeroRunsAsAnyOther) {
    constexpr int kRuns = 3, kWalks = 2, kStands = 6;
    struct Case {
        float r, s;
        int phase;
    };
    const Case cases[] = {
        {0.001f, 0.002f, kRuns}, {0.1f, 0.2f, kRuns}, {0.2f, 0.25f, kRuns}, {0.29f, 0.295f, kRuns},
        {0.5f, 0.5f, kRuns},     {2.0f, 2.5f, kRuns}, {0.001f, 0, kStands}, {0.2f, 0.1f, kStands},
        {0.5f, 0.4f, kWalks},    {0, 0, kStands},     {0, 0.4f, kRuns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.r << " m/s, speed " << c.s << " m/s");
        PersonSim* p = Make();
        const float unit = p->mpDesc->speedMax * p->mpDesc->runbwdthreshold;
        ASSERT_GT(unit, 0.0f);
        p->mfSpeedFactor = c.r / unit;
        p->mnState = PS_RUN;
        p->mnRunPhase = 0;
        p->mnMoveDirClass = 0;
        p->mvMoveDir = V_t{{1, 0, 0}};
        p->mvGroundVelocity = V_t{};
        p->mvVelocity = V_t{{c.s, 0, 0}};
        p->StateRun();
        EXPECT_EQ(p->mnRunPhase, c.phase);
        p->mnState = PS_IDLE;
        p->Destroy();
    }
}

// Jump speeds and air gravity near their edges: a jump of the least speed above 0 and one of a small
// speed last 2 v / g and land; gravities the rows give above the floor of 0.1 m/s^2 are taken as given,
// and a gravity between 0 and that floor falls at the floor, as one of 0 does.
TEST_F(PersonStateTest, JumpsJustInsideTheirEdgesLastWhatTheirRowsGiveAndLand) {
    struct Case {
        const char* name;
        const char* air;
        float speed, gravity; // the flight's, as the rows give them
        bool played;          // played to its landing
    };
    const Case cases[] = {
        {"least", "jumpspeed=\"0.001\"", 0.001f, 8.8f, true},
        {"small", "jumpspeed=\"0.5\"", 0.5f, 8.8f, true},
        {"light", "extragravity=\"9\"", 5, 0.8f, false},
        {"floating", "extragravity=\"9.7\"", 5, 0.1f, false},
        {"nearlyfloating", "extragravity=\"9.75\"", 5, 0.1f, false},
    };
    std::string doc = "<descriptors>";
    for (const Case& c : cases)
        doc += std::string("<person name=\"") + c.name + "\"><air " + c.air + "/></person>";
    doc += "</descriptors>";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("inside.ddf"))), int(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersonSim* p = Make(c.name);
        Jump(p);
        EXPECT_NEAR(p->mfJumpDuration, 2 * c.speed / c.gravity, 1e-4f * (1 + 2 * c.speed / c.gravity));
        if (c.played) {
            RunWhileIn(p, PS_JUMP, 100);
            EXPECT_EQ(p->mnState, PS_LAND);
            RunWhileIn(p, PS_LAND, 100);
            EXPECT_EQ(p->mnState, PS_IDLE);
        }
        p->Destroy();
    }
}

} // namespace person_inside_edges_test
