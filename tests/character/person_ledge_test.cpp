// The ledge state: no ledge, no ledge state; grabbing snaps the person under the edge facing the
// wall; a short hang drops the person, a climbable ledge pulls it up linearly; the player shimmies
// along the path within its ends; a failed pull-up from the ground and the refusals.
#include <cmath>
#include <memory>

#include "anim/anim_key.h"
#include "anim/anim_track.h"
#include "anim/skel_anim.h"
#include "character/ledge_component.h"
#include "tests/character/person_fixture.h"

namespace {

constexpr float kLedgePi = float(M_PI);
constexpr float kLedgeDt = 0.1f;

class PersonLedge : public PersonFixture {
  protected:
    void SetUp() override {
        PersonFixture::SetUp();
        DescXmlWriter w;
        w.Begin("person", "hanger");
        w.Row("ledge", {{"hangtime", "0"}});
        w.End();
        w.Begin("person", "percher");
        w.Row("ledge", {{"hangtime", "0.25"}});
        w.End();
        AddDescriptors(w, 2);
        // A straight edge 3 above the ground along +x, path times 0 to 10.
        path.head.type = KEY_BEZV;
        path.head.keySize = sizeof(KeyBezV) / 4;
        path.head.numKeys = 2;
        path.keys[0] = {0, {{-1, 0, 0}}, {{1, 0, 0}}, {{0, 3, 0}}};
        path.keys[1] = {10, {{-1, 0, 0}}, {{1, 0, 0}}, {{10, 3, 0}}};
    }
    // A ledge that outlives the person (the fixture's teardown lets the person go first).
    LedgeComponent* Ledge(int climbable) {
        LedgeParams p{};
        p.startOn = 1;
        p.climbable = climbable;
        mLedge = std::make_unique<LedgeComponent>(0, nullptr, &p);
        mLedge->SetPath(&path.head);
        return mLedge.get();
    }
    // The animation the state asked for has started, lasting d seconds.
    void AnimStarts(float d) {
        SkelAnim anim{};
        anim.startTime = 0;
        anim.endTime = d * 4800;
        PersonSim::LedgeAnimCB(nullptr, mpPerson, &anim);
    }
    // The state's frames; the person's matrix follows its angle, as the frame update makes it.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            mpPerson->mfFrameTime = kLedgeDt;
            mpPerson->StateLedge();
            mpPerson->CalcPlayerMtx();
        }
    }
    // Grabs at x = 2 and lets "ledge_in" play for 0.25 s: the person then hangs (step 200).
    void GrabAndHang(LedgeComponent* l) {
        mpPerson->mvPos = V_t{{2, 1, 0.5f}};
        ASSERT_EQ(mpPerson->GrabLedge(l, nullptr, nullptr, PersonSim::LEDGE_GRAB), 1);
        Frames(1);
        AnimStarts(0.25f);
        Frames(3);
        ASSERT_EQ(mpPerson->mnLedgeStep, 200);
    }

    struct {
        AnimTrack head;
        KeyBezV keys[2];
    } path{};
    std::unique_ptr<LedgeComponent> mLedge;
};

TEST_F(PersonLedge, WithoutALedgeThereIsNoLedgeState) {
    Make("hanger");
    EXPECT_EQ(mpPerson->GrabLedge(nullptr, nullptr, nullptr, PersonSim::LEDGE_GRAB), 0);
    EXPECT_EQ(mpPerson->mnState, PS_IDLE);
    EXPECT_FALSE(mpPerson->TstFlag(PSF_NO_GRAVITY));
    // Entered some other way, the state lets go at its first frame.
    mpPerson->ExitState();
    mpPerson->mnLedgeStep = 100;
    mpPerson->EnterState(PS_LEDGE);
    Frames(1);
    EXPECT_EQ(mpPerson->mnState, PS_IDLE);
    EXPECT_FALSE(mpPerson->TstFlag(PSF_NO_GRAVITY));
    EXPECT_TRUE(mpPerson->TstFlag(PSF_SMOOTH_MOTION));
    // A ledge that goes while the person hangs drops it at the next frame.
    mpPerson->mvPos = V_t{{2, 1, 0.5f}};
    ASSERT_EQ(mpPerson->GrabLedge(Ledge(0), nullptr, nullptr, PersonSim::LEDGE_GRAB), 1);
    mLedge.reset();
    EXPECT_EQ(mpPerson->GetLedge(), nullptr);
    Frames(1);
    EXPECT_EQ(mpPerson->mnState, PS_IDLE);
    EXPECT_FALSE(mpPerson->TstFlag(PSF_NO_GRAVITY));
}

TEST_F(PersonLedge, ALedgeThatGoesDropsEveryoneStillHangingFromIt) {
    Make("hanger");
    LedgeComponent* l = Ledge(0);
    mpPerson->mvPos = V_t{{2, 1, 0.5f}};
    ASSERT_EQ(mpPerson->GrabLedge(l, nullptr, nullptr, PersonSim::LEDGE_GRAB), 1);
    // A second person hangs from the same ledge and lets go of it first.
    auto* other = new PersonSim; // script-visible objects live in engine memory
    const V_t at{{4, 1, 0.5f}};
    other->Create(&at, 0, mpPerson->mpDesc, nullptr, 0, 0, 1, 1, 0, 0, nullptr, nullptr, 0);
    const bool grabbed = other->GrabLedge(l, nullptr, nullptr, PersonSim::LEDGE_GRAB) == 1;
    other->ForceToIdle(nullptr, nullptr);
    const bool letGo = other->GetLedge() == nullptr;
    other->Destroy();
    delete other;
    ASSERT_TRUE(grabbed && letGo);
    ASSERT_EQ(mpPerson->GetLedge(), l);
    mLedge.reset();
    EXPECT_EQ(mpPerson->GetLedge(), nullptr);
    Frames(1);
    EXPECT_EQ(mpPerson->mnState, PS_IDLE);
}

TEST_F(PersonLedge, AShortHangOnAnUnclimbableLedgeDropsThePerson) {
    Make("hanger");
    LedgeComponent* ledge = Ledge(0);
    mpPerson->mvPos = V_t{{2, 1, 0.5f}};
    ASSERT_EQ(mpPerson->GrabLedge(ledge, nullptr, nullptr, PersonSim::LEDGE_GRAB), 1);
    EXPECT_EQ(mpPerson->mnState, PS_LEDGE);
    EXPECT_EQ(mpPerson->GetLedge(), ledge);
    EXPECT_EQ(ledge->GetPerson(), mpPerson);
    EXPECT_NEAR(mpPerson->mfLedgePathTime, 2, 1e-3);
    EXPECT_TRUE(mpPerson->TstFlag(PSF_NO_GRAVITY | PSF_STATE_PHYSICAL));
    EXPECT_FALSE(mpPerson->TstFlag(PSF_SMOOTH_MOTION));

    Frames(1);
    // Under the edge by "animupoffset" less the proxy radius, out from the wall by "animinfwdoffset".
    EXPECT_NEAR(loco->position.x, 2, 1e-3);
    EXPECT_NEAR(loco->position.y, 3 - (1.7f - 0.4f), 1e-5);
    EXPECT_NEAR(loco->position.z, 0.4f, 1e-5);
    // Facing the wall: toward the edge, which is at z = 0.
    EXPECT_NEAR(std::cos(mpPerson->mfAngle), 0, 1e-5);
    EXPECT_NEAR(std::sin(mpPerson->mfAngle), -1, 1e-5);
    EXPECT_NEAR(mpPerson->mMtx.m[2][2], -1, 1e-5);
    EXPECT_EQ(mpPerson->mnLedgeStep, 100);

    AnimStarts(0.25f);
    EXPECT_EQ(mpPerson->mnLedgeStep, 101);
    Frames(2);
    EXPECT_EQ(mpPerson->mnLedgeStep, 101);
    Frames(1);
    EXPECT_EQ(mpPerson->mnLedgeStep, 200);
    Frames(1);
    EXPECT_EQ(mpPerson->mnState, PS_IDLE);
    EXPECT_EQ(mpPerson->GetLedge(), nullptr);
    EXPECT_EQ(ledge->GetPerson(), nullptr);
    EXPECT_FALSE(mpPerson->TstFlag(PSF_NO_GRAVITY));
    EXPECT_TRUE(mpPerson->TstFlag(PSF_SMOOTH_MOTION));
}

TEST_F(PersonLedge, TheHangTimeRunsOutIntoAPullUpThatMovesLinearly) {
    Make("percher");
    LedgeComponent* ledge = Ledge(1);
    GrabAndHang(ledge);
    Frames(1);
    EXPECT_EQ(mpPerson->mnLedgeStep, 201);
    Frames(3);
    EXPECT_EQ(mpPerson->mnLedgeStep, 300);
    Frames(1);
    EXPECT_FALSE(mpPerson->TstFlag(PSF_STATE_PHYSICAL));
    AnimStarts(1.0f);
    ASSERT_EQ(mpPerson->mnLedgeStep, 301);

    const V_t start{{2, 3 - 1.7f, 0.4f}}; // the hang point without the radius
    // On top: at the edge's height, "animoutfwdoffset" (0.8) past the edge on the far side from the drop.
    const V_t end{{2, 3, -0.8f}};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        Frames(1);
        const float f = i * kLedgeDt;
        EXPECT_NEAR(mpPerson->mvPos.x, 2, 1e-3);
        EXPECT_NEAR(mpPerson->mvPos.y, start.y + f * (end.y - start.y), 1e-4);
        EXPECT_NEAR(mpPerson->mvPos.z, start.z + f * (end.z - start.z), 1e-4);
        EXPECT_EQ(mpPerson->mnState, i < 9 ? PS_LEDGE : PS_IDLE);
    }
}

TEST_F(PersonLedge, TheStickShimmiesWithinThePathOrClimbs) {
    struct Case {
        const char* what;
        float start, angle, amount;
        float moved;
        int step;
    };
    const Case cases[] = {
        {"right", 2, 0, 1, 0.2f, 600},
        {"right, half way", 2, 0.2f, 0.5f, 0.1f, 600},
        {"left", 2, kLedgePi, 1, -0.2f, 600},
        {"exactly a quarter", 2, kLedgePi / 4, 1, 0, 600},
        {"exactly seven quarters", 2, 7 * kLedgePi / 4, 1, 0, 600},
        {"down", 2, 3 * kLedgePi / 2, 1, 0, 600},
        {"no deflection", 2, 0, 0, 0, 600},
        {"at the last key, right", 10, 0, 1, 0, 600},
        {"at the last key, left", 10, kLedgePi, 1, -0.2f, 600},
        {"at the first key, left", 0, kLedgePi, 1, 0, 600},
        {"up climbs", 2, kLedgePi / 2, 1, 0, 300},
        {"up, barely", 2, kLedgePi / 2, 0.2f, 0, 600},
    };
    Make("hanger");
    LedgeComponent* ledge = Ledge(1);
    mpPerson->mnAbilityFlags = 0x400;
    GrabAndHang(ledge);
    Frames(1);
    ASSERT_EQ(mpPerson->mnLedgeStep, 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mpPerson->mnLedgeStep = 600;
        mpPerson->mfLedgePathTime = c.start;
        mpPerson->mfLedgeStickAngle = c.angle;
        mpPerson->mfLedgeStickAmount = c.amount;
        Frames(1);
        EXPECT_NEAR(mpPerson->mfLedgePathTime - c.start, c.moved, 1e-5);
        EXPECT_EQ(mpPerson->mnLedgeStep, c.step);
    }
}

TEST_F(PersonLedge, AFailedPullUpFromTheGroundAndTheRefusals) {
    Make("hanger");
    LedgeComponent* ledge = Ledge(1);
    loco->inAir = true;
    EXPECT_EQ(mpPerson->GrabLedge(ledge, nullptr, nullptr, PersonSim::LEDGE_PULLUP_FAIL), 0);
    for (s32 state : {PS_USERANIM, PS_DEAD, PS_WEBSHOT}) {
        mpPerson->mnState = state;
        EXPECT_EQ(mpPerson->GrabLedge(ledge, nullptr, nullptr, PersonSim::LEDGE_GRAB), 0);
        EXPECT_EQ(ledge->GetPerson(), nullptr);
    }
    mpPerson->mnState = PS_IDLE;

    loco->inAir = false;
    mpPerson->ClrFlag(PSF_STATE_PHYSICAL); // as the fake motion would keep it
    ASSERT_EQ(mpPerson->GrabLedge(ledge, nullptr, nullptr, PersonSim::LEDGE_PULLUP_FAIL), 1);
    EXPECT_EQ(mpPerson->mnLedgeStep, 500);
    EXPECT_FALSE(mpPerson->TstFlag(PSF_STATE_PHYSICAL)); // stays out of the physics world
    EXPECT_EQ(mpPerson->GrabLedge(ledge, nullptr, nullptr, PersonSim::LEDGE_GRAB), 0); // already there
    const int placed = loco->positions;
    Frames(1); // the animation cannot be played here: straight to waiting
    EXPECT_EQ(mpPerson->mnLedgeStep, 501);
    Frames(1);
    EXPECT_EQ(mpPerson->mnState, PS_IDLE);
    EXPECT_EQ(loco->positions, placed); // never hung
}

} // namespace
