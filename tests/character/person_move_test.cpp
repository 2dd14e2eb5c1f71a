// Steering a person: movement speeds and classes by state and descriptor, facing by state, the
// matrices of position and facing, jumps and the teleport.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"

namespace person_move_test {

namespace {

// Descriptors are looked up by the CRC-32 of their name, so a name given to Make has to match the
// XML's name attribute exactly.
u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

float Len(const V_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Holds one person that the tests reuse: every Make inside a loop is paired with a Destroy before
// the next one, while a person left standing at the end of a test is cleaned up by TearDown.
class PersonMoveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DescMgr::Create(0x80000);
        PersonSimDesc_Register();
        const std::string doc = R"(<descriptors>
            <person name="analog"/>
            <person name="digital"><speed analogmovespd="no"/></person>
        </descriptors>)";
        // AddXML has to report both persons. A fatal failure here keeps the test body from running
        // with a descriptor that was not loaded.
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 2);
    }
    void TearDown() override {
        // Tests that end their last case without Destroy leave a created person behind, and the
        // others do not, hence the check. The person goes before the descriptor manager through
        // which its descriptor was found.
        if (p.mbCreated) p.Destroy();
        delete mpPerson;
        DescMgr::Destroy();
    }
    void Make(const char* desc = "analog", float angle = 0, V_t pos = {}) {
        p.Create(&pos, angle, PersonSimDesc_Find(Key(desc)), nullptr, 0, 0, 1, 1, 0, 0, nullptr, nullptr, 0);
    }
    // Leaves the current state before entering the next. A negative state means the person is
    // between states, as after a bare ExitState, and there is nothing to leave.
    void Into(int state) {
        if (p.mnState >= 0) p.ExitState();
        p.EnterState(state);
    }
    // Must stay declared above p: members are initialised in declaration order, and the reference
    // binds to the object this pointer holds.
    PersonSim* mpPerson = new PersonSim;
    PersonSim& p = *mpPerson;
};

} // namespace

TEST_F(PersonMoveTest, GroundSpeedIsShapedByDirectionFactorAndDigitalSteps) {
    struct Case {
        const char* desc;
        V_t dir;
        float factor, speed;
    };
    // Facing 0: forward +x, right -z. Top speed 4, walk 1.5, backward 0.5, strafe 0.8, run from half.
    const Case cases[] = {
        {"analog", {{1, 0, 0}}, 1, 4},
        {"analog", {{-1, 0, 0}}, 1, 2},
        {"analog", {{0, 0, -1}}, 1, 4 * std::sqrt(0.8f)},
        {"analog", {{0.5f, 0, 0}}, 1, 2},
        {"analog", {{1, 0, 0}}, 0.5f, 2},
        {"analog", {{0.05f, 0, 0}}, 1, 0.2f},
        {"digital", {{0.05f, 0, 0}}, 1, 0},
        {"digital", {{0.4f, 0, 0}}, 1, 1.5f},
        {"digital", {{0.6f, 0, 0}}, 1, 4},
        {"digital", {{-0.9f, 0, 0}}, 1, 1.5f},
    };
    // The digital rows snap a shaped speed to 0, walk or top. Input 0.4 gives 1.6, under the run
    // limit of 2, so it walks at 1.5; 0.6 gives 2.4 and runs at 4. Backward 0.9 is halved to 1.8
    // and so walks too.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desc << " " << c.dir.x << "," << c.dir.z << " x" << c.factor);
        Make(c.desc);
        p.mfSpeedFactor = c.factor;
        EXPECT_EQ(p.SetMoveDirection(&c.dir), 1);
        EXPECT_NEAR(Len(p.mvMoveDir), c.speed, 1e-4f);
        if (c.speed > 0) {
            // Projects the movement onto the unit input direction. Length and projection can both
            // equal the speed only when the movement points the way of the input, so shaping may
            // change how fast but not where.
            EXPECT_NEAR((p.mvMoveDir.x * c.dir.x + p.mvMoveDir.z * c.dir.z) / Len(c.dir), c.speed, 1e-4f);
        }
        p.Destroy();
    }
}

TEST_F(PersonMoveTest, MoveClassComesFromTheMovementAgainstTheFacing) {
    struct Case {
        V_t dir;
        bool strafe;
        int cls;
        float side;
    };
    // Forward +x; the class is taken from the movement already under way, so each is given twice.
    const float d = 1 / std::sqrt(1.09f);
    // Classes: 0 forward, 1 backward, 2 right, 3 left. Without strafing a sideways move counts as
    // forward and its sideways part goes to the side amount instead. That amount changes sign when
    // backing up: the same -0.3 in z gives about -0.287 going forward and +0.287 going backward.
    const Case cases[] = {
        {{{1, 0, 0}}, true, 0, 0},
        {{{-1, 0, 0}}, true, 1, 0},
        {{{0, 0, 1}}, true, 3, 0},
        {{{0, 0, -1}}, true, 2, 0},
        {{{0, 0, 1}}, false, 0, 1},
        {{{1, 0, -0.3f}}, true, 0, -0.3f * d},
        {{{-1, 0, -0.3f}}, true, 1, 0.3f * d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir.x << "," << c.dir.z << " strafe " << c.strafe);
        Make();
        if (!c.strafe) p.ClrFlag(PSF_STRAFE);
        p.SetMoveDirection(&c.dir);
        p.SetMoveDirection(&c.dir);
        EXPECT_EQ(p.mnMoveDirClass, c.cls);
        EXPECT_NEAR(p.mfSideAmount, c.side, 1e-4f);
        p.Destroy();
    }
}

TEST_F(PersonMoveTest, MovementByStateAndWallJumpLock) {
    struct Case {
        int state;
        u32 ability;
        int result;
        float speed;
    };
    // Half input tells the treatments apart: 2 is the input scaled by the top speed of 4, 0.5 is
    // the input passed on unscaled, and 0 means no ground movement was set. Glide returns 1 with
    // speed 0, since it takes the input without turning it into movement.
    const V_t dir{{0.5f, 0, 0}};
    const Case cases[] = {
        {PS_JUMP, 0, 1, 2},     {PS_AIR, 0, 1, 2},       {PS_LEDGE, 0, 0, 0}, {PS_LEDGE, 0x400, 1, 0.5f},
        {PS_THROW, 0, 1, 0.5f}, {PS_ATTACK, 0, 1, 0.5f}, {PS_HIT, 0, 0, 0},   {PS_DEAD, 0, 0, 0},
        {PS_STUNNED, 0, 1, 2},  {PS_GLIDE, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Make();
        p.mnAbilityFlags = c.ability;
        // Starts away from zero, so that the zero expected below has to be written by the code
        // under test.
        p.mfSideAmount = 0.5f;
        Into(c.state);
        EXPECT_EQ(p.SetMoveDirection(&dir), c.result);
        EXPECT_NEAR(Len(p.mvMoveDir), c.speed, 1e-5f);
        if (c.state != PS_GLIDE && c.state != PS_THROW && c.state != PS_ATTACK) { EXPECT_EQ(p.mfSideAmount, 0); }
        p.Destroy();
    }
    // Between states the input steers the glide; during a wall-jump lock it is ignored.
    Make();
    p.ExitState();
    EXPECT_EQ(p.SetMoveDirection(&dir), 1);
    p.EnterState(PS_RUN);
    // Lies across the input on purpose: a z of 3 afterwards shows that the refused call kept the
    // old movement rather than clearing or replacing it.
    p.mvMoveDir = V_t{{0, 0, 3}};
    p.mfWallJumpLockTime = 0.1f;
    EXPECT_EQ(p.SetMoveDirection(&dir), 0);
    EXPECT_EQ(p.mvMoveDir.z, 3);
}

TEST_F(PersonMoveTest, FacingFollowsTheStateUnlessControlIsLocked) {
    struct Case {
        int state;
        s8 blockMode;
        bool turns;
    };
    const Case cases[] = {
        {PS_IDLE, 0, true},     {PS_RUN, 0, true},       {PS_WEBSHOT, 0, true}, {PS_CUTSCENE, 0, true},
        {PS_STUNNED, 0, false}, {PS_PUSHBOX, 0, false},  {PS_LEDGE, 0, false},  {PS_BLOCK, 0, false},
        {PS_BLOCK, 2, true},    {PS_INTERACT, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Make("analog", 0.25f);
        Into(c.state);
        // Set after the state is entered, so the case's value holds whatever entering does to the
        // field.
        p.mnBlockMode = c.blockMode;
        p.SetAngle(1.5f, 0);
        EXPECT_FLOAT_EQ(p.mfAngle, c.turns ? 1.5f : 0.25f);
        // Idle keeps the angle from before the turn; its state code compares the two to choose a
        // turning animation.
        if (c.state == PS_IDLE) { EXPECT_FLOAT_EQ(p.mfIdlePrevAngle, 0.25f); }
        p.SetFlag(PSF_CONTROL_LOCKED);
        p.SetAngle(2.5f, 0);
        EXPECT_FLOAT_EQ(p.mfAngle, c.turns ? 1.5f : 0.25f);
        p.Destroy();
    }
}

TEST_F(PersonMoveTest, MatricesFaceTheAngleAndTurnTheDrawnBodyBySideAmount) {
    const float a = 0.3f, c = std::cos(a), s = std::sin(a);
    Make("analog", a, V_t{{1, 2, 3}});
    // Forward is (cos, 0, sin), right (sin, 0, -cos); the facing angle of a direction is atan2(z, x).
    EXPECT_NEAR(p.mMtx.m[2][0], c, 1e-6f);
    EXPECT_NEAR(p.mMtx.m[2][2], s, 1e-6f);
    EXPECT_NEAR(p.mMtx.m[0][0], s, 1e-6f);
    EXPECT_NEAR(p.mMtx.m[0][2], -c, 1e-6f);
    EXPECT_NEAR(std::atan2(p.mMtx.m[2][2], p.mMtx.m[2][0]), a, 1e-6f);
    EXPECT_EQ(p.mMtx.m[1][1], 1);
    EXPECT_EQ(p.mMtx.m[3][0], 1);
    EXPECT_EQ(p.mMtx.m[3][2], 3);
    EXPECT_EQ(p.mMtx.m[3][3], 1);

    p.mfSmoothSideAmount = 0.6f;
    // Written directly, past SetAngle, so the matrices can only follow if CalcPlayerMtx rebuilds
    // them from the field.
    p.mfAngle = 0;
    p.CalcPlayerMtx();
    EXPECT_EQ(p.mfPrevAngle, 0);
    // The drawn body turns by asin(0.6) about y, forward (1, 0, 0) toward the left (0, 0, 1).
    EXPECT_NEAR(p.mRenderMtx.m[2][0], 0.8f, 1e-5f);
    EXPECT_NEAR(p.mRenderMtx.m[2][2], 0.6f, 1e-5f);
    EXPECT_NEAR(p.mRenderMtx.m[0][0], 0.6f, 1e-5f);
    EXPECT_NEAR(p.mRenderMtx.m[0][2], -0.8f, 1e-5f);
    EXPECT_EQ(p.mRenderMtx.m[3][1], 2);

    // Attached perpendicular, the rotation stays as the attachment set it and is drawn as is.
    p.SetFlag(PSF_PERPENDICULAR_ATTACH);
    // A turn about y alone leaves this element 0, so finding 0.5 again proves the rotation was not
    // rebuilt, while the position row still follows mvPos. The side amount is still 0.6 and would
    // show in the drawn matrix if it were applied.
    p.mMtx.m[0][1] = 0.5f;
    p.mvPos = V_t{{7, 8, 9}};
    p.CalcPlayerMtx();
    EXPECT_EQ(p.mMtx.m[0][1], 0.5f);
    EXPECT_EQ(p.mMtx.m[3][0], 7);
    EXPECT_EQ(0, std::memcmp(&p.mRenderMtx, &p.mMtx, sizeof(Mtx_t)));
}

// A smoothed side amount a hair or more past one draws the body turned a quarter, as one does; never
// a matrix of no numbers.
TEST_F(PersonMoveTest, ASideAmountPastOneTurnsTheDrawnBodyAQuarter) {
    Make("analog", 0.3f, V_t{{1, 2, 3}});
    // The first value is the next float above 1, where asin already yields no number.
    for (float s : {1.00000012f, 1.5f, 15.0f, -1.00000012f, -5.0f}) {
        SCOPED_TRACE(s);
        p.mfSmoothSideAmount = s > 0 ? 1.0f : -1.0f;
        p.CalcPlayerMtx();
        const Mtx_t quarter = p.mRenderMtx;
        p.mfSmoothSideAmount = s;
        p.CalcPlayerMtx();
        // Compared exactly: a NaN equals nothing, itself included, so it fails here as well.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(p.mRenderMtx.m[r][c], quarter.m[r][c]) << r << "," << c;
    }
}

TEST_F(PersonMoveTest, JumpsByStateKeepTheHorizontalVelocity) {
    struct Case {
        int state, subState, result, after;
    };
    // A jump asked for while jumping is accepted but does not start over; it only leaves a double
    // jump request for StateJump to judge. A blocking sub-state refuses the jump even from idle.
    const Case cases[] = {
        {PS_IDLE, 0, 1, PS_JUMP},         {PS_RUN, 0, 1, PS_JUMP},  {PS_LEDGE, 0, 1, PS_JUMP},
        {PS_WEBSHOT, 0, 1, PS_JUMP},      {PS_AIR, 0, 0, PS_AIR},   {PS_HIT, 0, 0, PS_HIT},
        {PS_IDLE, PSS_BLOCK, 0, PS_IDLE}, {PS_JUMP, 0, 1, PS_JUMP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Make();
        Into(c.state);
        p.mnSubState = c.subState;
        // Set after Into, because leaving a jump clears it. A plain jump must drop this leftover
        // destination.
        p.mbJumpToDest = 1;
        V_t v{{1, -3, 2}};
        p.mpLocoMotion->SetVelocity(&v);
        EXPECT_EQ(p.DoJump(), c.result);
        EXPECT_EQ(p.mnState, c.after);
        if (c.result && c.state != PS_JUMP) {
            EXPECT_EQ(p.mnPrevState, c.state);
            EXPECT_EQ(p.mbJumpToDest, 0);
            EXPECT_EQ(p.mpLocoMotion->GetVelocity()->y, 0);
            EXPECT_EQ(p.mpLocoMotion->GetVelocity()->z, 2);
        }
        EXPECT_EQ(p.mbDoubleJumpRequested, c.state == PS_JUMP ? 1 : 0);
        p.mnSubState = 0;
        p.Destroy();
    }
    // A jump to a destination leaves any state, and starts between states too.
    Make();
    p.ExitState();
    // The person's own position: the height of 1 still gives an arc, straight up and back down.
    const V_t here{{0, 0, 0}};
    EXPECT_EQ(p.DoJumpToDest(&here, 1, 0), 1);
    EXPECT_EQ(p.mnState, PS_JUMP);
    Into(PS_STUNNED);
    const V_t dest{{3, 1, 4}};
    EXPECT_EQ(p.DoJumpToDest(&dest, 2.5f, 7), 1);
    EXPECT_EQ(p.mnState, PS_JUMP);
    EXPECT_EQ(p.mbJumpToDest, 1);
    EXPECT_EQ(p.mvJumpDest.z, 4);
    EXPECT_EQ(p.mfJumpDestHeight, 2.5f);
}

TEST_F(PersonMoveTest, BeamMovesTheLivingAndLeavesTheDead) {
    Make("analog", 0, V_t{{1, 1, 1}});
    Into(PS_RUN);
    const V_t to{{10, 5, -2}};
    // A height that neither the start nor the destination has, so the 5 read back must come from
    // the teleport.
    p.mfGroundY = p.mfPelvisGroundY = -7;
    EXPECT_EQ(p.Beam(&to, 1.25f, 0), 1);
    EXPECT_EQ(p.mvPos.x, 10);
    EXPECT_EQ(p.mfAngle, 1.25f);
    EXPECT_EQ(p.mfPrevAngle, 1.25f);
    EXPECT_EQ(p.mfGroundY, 5);
    EXPECT_EQ(p.mfPelvisGroundY, 5);
    EXPECT_EQ(p.mMtx.m[3][2], -2);
    EXPECT_EQ(p.mnState, PS_RUN) << "without toIdle the state stays";
    EXPECT_EQ(p.Beam(&to, 0.5f, 1), 1);
    EXPECT_EQ(p.mnState, PS_IDLE);
    EXPECT_EQ(p.mnPrevState, PS_RUN);

    Into(PS_DEAD);
    const V_t away{{50, 0, 0}};
    // Refused as a whole: position and angle stay as the second teleport left them, and asking for
    // idle does not revive the person.
    EXPECT_EQ(p.Beam(&away, 0, 1), 0);
    EXPECT_EQ(p.mvPos.x, 10);
    EXPECT_EQ(p.mfAngle, 0.5f);
    EXPECT_EQ(p.mnState, PS_DEAD);
}

} // namespace person_move_test
