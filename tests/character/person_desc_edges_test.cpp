// The "person" descriptor at the edges of its rows: the hero's record with each numeric row in turn at 0,
// at its least and at its greatest value plays the person's timed states (a run stopped, a jump and its
// landing, a knockdown, a glide, a wall jump, a web shot to a zip target); each is left within its bound,
// no position or velocity becomes NaN or infinite, and nothing crashes. The rows that only a physics body
// reads (its shape, the air's gravity and steering, the throw's gravity, the glide's speeds) are played
// again on a person with its body in a physics world over a floor. The struggle's button ("strugglegraphic")
// is drawn with each of its rows at its edges.
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "character/grapple_target_component.h"
#include "physics/havok_physics.h"
#include "render/gl/gl_pipeline.h"
#include "player/player_states.h"
#include "tests/character/person_state_fixture.h"
#include "tests/host/physkit/physkit_fixture.h"
#include "tests/support/desc_edges.h"

namespace person_desc_edges {

using namespace person_states;

constexpr float kDt = 1.0f / 30;

// An object at a place holding a grapple target.
class GrappleObj final : public ComponentContainer {
  public:
    explicit GrappleObj(V_t at)
        : ComponentContainer(Place(at), nullptr, nullptr, nullptr, int(Key("obj")), nullptr, 0, 0, 0, 0),
          hook(this, Key("hook")) {
        Lock();
        SetCompMtx(GetLocalMtx());
        target = new GrappleTargetComponent(0, this, nullptr);
        target->mParams.isactive = 1;
        target->Init();
    }
    ~GrappleObj() override {
        delete target;
        target = nullptr;
    }
    u32 GetNumComponents() override { return target ? 2 : 1; }
    Component* GetComponent(unsigned i) override {
        return i == 0 ? static_cast<Component*>(&hook) : i == 1 ? target : nullptr;
    }
    static const Mtx_t* Place(V_t at) {
        static Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
        return &m;
    }
    HookComponent hook;
    GrappleTargetComponent* target = nullptr;
};

class PersonDescEdges : public PersonStateTest {
  protected:
    // A fresh person of the record, standing at pos (held in the air when it is above the ground).
    PersonSim* Fresh(V_t pos = {}) {
        PersonSim* p = Make("walker", pos);
        p->mpDesc = &desc;
        if (pos.y > 0) {
            Loco(p)->hover = true;
            Loco(p)->inAir = 1;
            Enter(p, PS_AIR);
        }
        return p;
    }
    // One frame, checked: the person's numbers stay finite.
    void Step(PersonSim* p) {
        Frame(p, kDt);
        if (!p->mbCreated) return;
        EXPECT_TRUE(desc_edges::Finite(p->mvPos) && desc_edges::Finite(p->mvVelocity))
            << scene << ": the person at " << p->mvPos.x << " " << p->mvPos.y << " " << p->mvPos.z;
    }
    // Frames while the person is in `state`, at most the bound's; fails when the state outlasts it.
    void Leaves(PersonSim* p, int state, float seconds) {
        int n = 0;
        const int bound = int(seconds / kDt) + 2;
        while (p->mbCreated && p->mnState == state && n < bound)
            Step(p), ++n;
        EXPECT_NE(p->mnState, state) << scene << ": still in state " << state << " after " << seconds << " s";
    }
    void Done(PersonSim* p) {
        if (p->mbCreated) p->Destroy();
    }

    // Plays the scenes; returns how many of those that may refuse to start (glide, wall jump, web shot)
    // started.
    int Play() {
        int started = 0;
        // A run, stopped: back to idle.
        scene = "run";
        PersonSim* p = Fresh();
        p->mvMoveDir = V_t{{3, 0, 0}};
        for (int i = 0; i < 10; ++i)
            Step(p);
        p->mvMoveDir = V_t{};
        Leaves(p, PS_RUN, 2);
        Done(p);

        // A jump lands (the scripted body falls at 9.8 m/s², the greatest jump speed is 30 m/s) and the
        // landing ends.
        scene = "jump";
        p = Fresh();
        Loco(p)->vel.y = 0;
        p->mbJumpToDest = 0;
        Enter(p, PS_JUMP);
        Leaves(p, PS_JUMP, 2 * 30 / 9.8f + 1);
        Leaves(p, PS_LAND, 5);
        Done(p);

        // A knockdown lies its time (at most 5 s) and gets up.
        scene = "knockdown";
        p = Fresh();
        p->mnHitAnim = int(Key("figure_hit"));
        p->mfHitDist = 1;
        p->mvHitDir = V_t{{1, 0, 0}};
        p->mbHitKnockdown = 1;
        Enter(p, PS_HIT);
        Step(p);
        Frame(p, kDt, 0x40); // the reaction's note lays the person down
        Leaves(p, PS_HIT, 5);
        Leaves(p, PS_PRONE, 5 + 5);
        Done(p);

        // A glide from high up: it ends by its time limit when it has one, else it glides on.
        scene = "glide";
        p = Fresh(V_t{{0, 50, 0}});
        if (p->DoGlide() == 1) {
            ++started;
            if (desc.maxtime > 0)
                Leaves(p, PS_GLIDE, desc.maxtime + 1);
            else
                for (int i = 0; i < 30; ++i)
                    Step(p);
        }
        Done(p);

        // Into a wall in the air: the wall jump catches, stalls its time and falls off.
        scene = "walljump";
        p = Fresh(V_t{{0, 5, 0}});
        Loco(p)->hover = false;
        Loco(p)->inAir = -1;
        p->mvVelocity = V_t{{3, 0, 0}};
        V_t n{{-1, 0, 0}};
        if (p->DoWallJump(&n) == 1) {
            ++started;
            // its catch and fall are the table's default animation (the idle)
            Leaves(p, PS_WALLJUMP, desc.walljumpstalltime + 2 * Seconds("figure_idle") + 1);
        }
        Done(p);

        // A web shot to a zip target ahead and above ends within a minute, unless its line is slower than
        // the rows' step (0.2 m/s): such a line takes the hours its speed asks for, and only its numbers are
        // watched for that minute.
        scene = "webshot";
        p = Fresh();
        Loco(p)->inAir = 0;
        auto obj = std::make_unique<GrappleObj>(V_t{{3, 2, 0}});
        if (p->DoWebShot() == 1) {
            ++started;
            int frames = 0;
            while (p->mbCreated && p->mnState == PS_WEBSHOT && frames < 1800) {
                p->mfFrameTime = kDt;
                p->UpdateWebShot();
                Step(p);
                ++frames;
            }
            const auto slow = [](float speed) { return speed > 0 && speed < 0.2f; }; // 0 flies at 1 m/s
            if (!slow(desc.webspeed) && !slow(desc.grapplespeed)) {
                EXPECT_NE(p->mnState, PS_WEBSHOT) << scene << ": still in the web shot after a minute";
            }
        }
        Done(p);
        return started;
    }

    PersonSimDesc desc{};
    std::string scene;
};

TEST_F(PersonDescEdges, EveryRowAtItsEdgesLeavesTheTimedStatesWithFiniteNumbers) {
    const auto* hero =
        static_cast<const PersonSimDesc*>(DescMgr::FindID(int(Key("figure_person")), int(Key("person"))));
    ASSERT_NE(hero, nullptr) << "set-up: the sample game's hero";
    const DescMgr::DescType* type = DescMgr::FindType(int(Key("person")));
    ASSERT_NE(type, nullptr);
    desc = *hero;
    ASSERT_EQ(Play(), 3) << "set-up: the hero glides, wall-jumps and shoots its web";
    int played = 0;
    desc_edges::ForEachEdge(&desc, type, [&](const std::string& what) {
        SCOPED_TRACE(what);
        Play();
        ++played;
    });
    EXPECT_GT(played, 100) << "set-up: the rows swept";
}

TEST_F(PersonDescEdges, TheStruggleButtonIsDrawnWithEachRowOfItsGraphicAtItsEdges) {
    PlayerStateStruggle::StruggleDesc_Register();
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t from = text.find("<strugglegraphic "), to = text.find("</strugglegraphic>");
    ASSERT_LT(from, to) << "set-up: the sample game's struggle button";
    const std::string doc = "<descriptors>" + text.substr(from, to + 18 - from) + "</descriptors>";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("struggle.ddf"))), 1);
    void* record = DescMgr::FindName("strugglegraphic", int(Key("strugglegraphic")));
    ASSERT_NE(record, nullptr);
    int played = 0;
    desc_edges::ForEachEdge(record, DescMgr::FindType(int(Key("strugglegraphic"))), [&](const std::string& what) {
        SCOPED_TRACE(what);
        PlayerStateStruggle::StruggleSequence sequence;
        sequence.Render();
        ++played;
    });
    EXPECT_GT(played, 10) << "set-up: the rows swept";
}

// The boot file holding the struggle button goes mid-struggle (a mission's script unloaded it) and
// another is read into the freed memory: the button is drawn as it was.
TEST_F(PersonDescEdges, TheStruggleButtonIsDrawnAsItWasWhenItsFileGoesMidStruggle) {
    PlayerStateStruggle::StruggleDesc_Register();
    const std::string boot = R"(<descriptors><strugglegraphic name="strugglegraphic"><data tint="0.2" alpha="0.4"/>
        <array texture="struggle_button" xpos="320" ypos="90" width="40" height="40"/></strugglegraphic></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(boot.data(), int(boot.size()), int(Key("universe.ddf"))), 1);
    PlayerStateStruggle::StruggleSequence sequence;
    DescMgr::FlushFile(int(Key("universe.ddf")));
    const std::string next = R"(<descriptors><strugglegraphic name="other"><data tint="0.9" alpha="0.8"/>
        <array texture="other_button" xpos="10" ypos="10" width="8" height="8"/></strugglegraphic></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(next.data(), int(next.size()), int(Key("next.ddf"))), 1);
    sequence.Render();
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR_QUERY, colour);
    EXPECT_NEAR(colour[0], 0.2f, 0.01f);
    EXPECT_NEAR(colour[3], 0.4f, 0.01f);
}

// The hero on its own body: made of the record (its shape is built then), on a floor at height 0.
class PersonBodyEdges : public PersonStateTest {
  protected:
    static constexpr float kStep = 1.0f / 60;
    void SetUp() override {
        PersonStateTest::SetUp();
        const std::string doc = R"(<descriptors><animtable name="figure_body">
              <set move="default" anim="figure_idle" blendtime="6"/>
              <set move="idle" anim="figure_idle" blendtime="6"/>
              <set move="runfwd" anim="figure_run" blendtime="6" velocity="4"/>
              <set move="jump" anim="figure_jump" blendtime="3"/>
              <set move="fall" anim="figure_fall" blendtime="6"/>
              <set move="land" anim="figure_land" blendtime="2"/>
              <set move="knockback" anim="figure_hit" blendtime="2"/>
              <set move="prone" anim="figure_fall" blendtime="6"/>
              <set move="prone_out" anim="figure_land" blendtime="6"/>
            </animtable></descriptors>)";
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("body.ddf"))), 1);
        HavokPhysics::Create(5000, -9.8f);
        physkit_test::AddGround(HavokPhysics::GetWorld());
    }
    void TearDown() override {
        for (PersonSim* p : persons)
            if (p->mbCreated) p->Destroy();
        HavokPhysics::Destroy();
        PersonStateTest::TearDown();
    }
    PersonSim* Live(V_t pos = {}) {
        auto* p = new PersonSim;
        persons.push_back(p);
        const auto* cdesc = static_cast<const CharacterDesc*>(
            DescMgr::FindID(int(Key("samplefigure")), int(Key("character"))));
        p->Create(&pos, 0, &desc, cdesc, int(Key("figure_body")), 0, 1, 1, 0, 0, nullptr, nullptr, 0);
        p->Loaded();
        p->mfGroundY = 0;
        return p;
    }
    // One frame of the person, then of the world; its numbers checked.
    void Step(PersonSim* p) {
        Frame(p, kStep);
        HavokPhysics::Update(kStep);
        if (!p->mbCreated) return;
        ASSERT_TRUE(desc_edges::Finite(p->mvPos) && desc_edges::Finite(p->mvVelocity))
            << scene << ": the person at " << p->mvPos.x << " " << p->mvPos.y << " " << p->mvPos.z;
    }
    void Leaves(PersonSim* p, int state, float seconds) {
        int n = 0;
        const int bound = int(seconds / kStep) + 2;
        while (p->mbCreated && p->mnState == state && n < bound && !HasFatalFailure())
            Step(p), ++n;
        EXPECT_NE(p->mnState, state) << scene << ": still in state " << state << " after " << seconds
                                     << " s, at height " << p->mvPos.y;
    }
    void Settle(PersonSim* p) {
        for (int i = 0; i < 20 && !HasFatalFailure(); ++i)
            Step(p);
    }

    // Plays the scenes; returns how many of those that may refuse to start (knockback, glide) started.
    int Play() {
        int started = 0;
        // A run stopped.
        scene = "run";
        PersonSim* p = Live(V_t{{0, 0.02f, 0}});
        Settle(p);
        p->mvMoveDir = V_t{{3, 0, 0}};
        for (int i = 0; i < 20; ++i)
            Step(p);
        p->mvMoveDir = V_t{};
        Leaves(p, PS_RUN, 2);
        p->Destroy();

        // A standing jump steered sideways, and a running jump steered back: the air's steering on
        // each; it lands within its flight (the jump speed against the gravity left) and a second.
        for (const bool running : {false, true}) {
            scene = running ? "running jump" : "standing jump";
            p = Live(V_t{{0, 0.02f, 0}});
            Settle(p);
            if (running) {
                p->mvMoveDir = V_t{{3, 0, 0}};
                for (int i = 0; i < 10; ++i)
                    Step(p);
            }
            EXPECT_EQ(p->DoJump(), 1) << scene;
            p->mvMoveDir = running ? V_t{{-3, 0, 0}} : V_t{{0, 0, 3}};
            for (int i = 0; i < 20 && p->mnState == PS_JUMP; ++i)
                Step(p);
            p->mvMoveDir = V_t{};
            const float flight = 2 * desc.jumpspeed / PersonSimDesc_AirGravity(&desc) + 1;
            Leaves(p, PS_JUMP, flight);
            Leaves(p, PS_AIR, flight);
            Leaves(p, PS_LAND, 5);
            p->Destroy();
        }

        // Thrown back 2 m: the flight (the throw's animation stretched to the distance) ends, the
        // person lies and gets up.
        scene = "knockback";
        p = Live(V_t{{0, 0.02f, 0}});
        Settle(p);
        const V_t back{{-1, 0, 0}};
        if (p->DoKnockback(&back, 2, 1)) {
            ++started;
            const float flight = Seconds("figure_hit") * 2 / std::fmax(desc.knockbackDist, 1e-3f);
            Leaves(p, PS_KNOCKBACK, flight + 2);
        }
        p->Destroy();

        // A glide from 10 m up, for two seconds.
        scene = "glide";
        p = Live(V_t{{0, 10, 0}});
        Step(p);
        if (p->DoGlide() == 1) {
            ++started;
            for (int i = 0; i < 120 && p->mbCreated && !HasFatalFailure(); ++i)
                Step(p);
        }
        p->Destroy();
        return started;
    }

    PersonSimDesc desc{};
    std::string scene;
};

TEST_F(PersonBodyEdges, TheRowsTheBodyReadsAtTheirEdgesLeaveItsStatesWithFiniteNumbers) {
    const auto* hero =
        static_cast<const PersonSimDesc*>(DescMgr::FindID(int(Key("figure_person")), int(Key("person"))));
    ASSERT_NE(hero, nullptr) << "set-up: the sample game's hero";
    desc = *hero;
    ASSERT_EQ(Play(), 2) << "set-up: the hero is thrown back and glides";
    ASSERT_FALSE(HasFailure()) << "set-up: the hero's own record";
    int played = 0;
    desc_edges::ForEachEdge(&desc, DescMgr::FindType(int(Key("person"))),
                            {"object/proxylength", "object/proxyradius", "air/jumpspeed", "air/extragravity",
                             "air/standsideaccel", "air/standfwdaccel", "air/movesideaccel", "air/movefwdaccel",
                             "knockback/knockbackGravity", "knockback/knockbackDist", "glide/minfwdvel",
                             "glide/fwdvel", "glide/downvel"},
                            [&](const std::string& what) {
                                SCOPED_TRACE(what);
                                Play();
                                ++played;
                            });
    EXPECT_GT(played, 30) << "set-up: the rows swept";
}

} // namespace person_desc_edges
