// The player input over an input record: action bytes, the minus button's tap and long press,
// shakes, stick quadrants, stick spins, gestures and the response curve; and over the whole
// controller chain, a shake reaching the channel's script table.
#include <gtest/gtest.h>

#include <cmath>

#include "core/input/input.h"
#include "character/player_input.h"
#include "tests/player/input_mgr_fixture.h"

namespace player_input_test {

namespace {
constexpr float kPi = 3.14159265f;

// Each test owns one input record and one PlayerInput that reads it through mpInput. Cases either
// run whole frames through Step or write the record's fields by hand and call pi.Update alone.
class PlayerInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        in = Input_New(INPUT_TYPE_NUNCHUK, 0);
        ASSERT_NE(in, nullptr);
        pi.mpInput = in;
    }
    void TearDown() override { Input_Delete(in); }
    // A fresh record and player input, for the next case of a table.
    void Reset() {
        // The old record is deleted before SetUp stores a new one in the same pointer; the other
        // order would leak it.
        TearDown();
        SetUp();
        // This assignment also wipes the mpInput that SetUp has just set, so the pointer has to be
        // stored again afterwards. The axes array is not cleared here.
        pi = PlayerInput();
        pi.mpInput = in;
    }

    // One frame: the record's base update with the buttons and stick 0 (polar), then the player input.
    void Step(u32 buttons, float dt = 1.0f / 60, float angle0 = 0, float magnitude0 = 0, float angle1 = 0,
              float magnitude1 = 0) {
        // The record is brought up to date first because the player input reads it; swapped, each
        // check would see the buttons of the frame before. The axes array is passed along as it
        // stands, so a test sets it before calling Step.
        Input_Update(in, 1, dt, axes, nullptr, buttons, nullptr, angle0, magnitude0, angle1, magnitude1);
        pi.Update(dt);
    }

    Input* in = nullptr;
    PlayerInput pi;
    float axes[4] = {};
};

// Two frames per row separate a press from a hold: A in both frames gives mvGlide but not
// mvAPressed, while A only in the second gives mvJump. The second row shows that A newly pressed
// with Z already held is no jump.
TEST_F(PlayerInputTest, ActionBytesFollowTheirButtons) {
    struct Case {
        u32 before, now;
        u8 PlayerInput::*field;
        u8 expected;
    } cases[] = {
        {0, INPUT_BTN_A, &PlayerInput::mvJump, 1},
        {INPUT_BTN_Z, INPUT_BTN_Z | INPUT_BTN_A, &PlayerInput::mvJump, 0},
        {INPUT_BTN_A, INPUT_BTN_A, &PlayerInput::mvGlide, 1},
        {INPUT_BTN_A, INPUT_BTN_A, &PlayerInput::mvAPressed, 0},
        {0, INPUT_BTN_C, &PlayerInput::mvWebShot, 1},
        {INPUT_BTN_C, INPUT_BTN_C, &PlayerInput::mvBlock, 1},
        {INPUT_BTN_C, INPUT_BTN_C, &PlayerInput::mvBlockPressed, 0},
        {0, INPUT_BTN_PLUS, &PlayerInput::mvMenu, 1},
        {0, INPUT_BTN_MINUS, &PlayerInput::mvMenu, 1},
        {0, INPUT_DIR_DOWN, &PlayerInput::mvDownPressed, 1},
        {INPUT_BTN_B, INPUT_BTN_B, &PlayerInput::mvBHeld, 1},
        {0, 0, &PlayerInput::mvIdle, 1},
        {INPUT_BTN_B, INPUT_BTN_B, &PlayerInput::mvIdle, 0},
    };
    for (const Case& c : cases) {
        Reset();
        Step(c.before);
        Step(c.now);
        EXPECT_EQ(pi.*c.field, c.expected) << std::hex << c.before << " " << c.now;
    }
    Reset();
    Step(INPUT_BTN_B | INPUT_DIR_LEFT);
    EXPECT_EQ(pi.mvDirPressed, u32(INPUT_DIR_LEFT));
    // The mask limits the answer: A is asked for but was not pressed, so only B comes back. The
    // mask of -1 below lets every button through, and a trigger type that is neither pressed nor
    // held yields 0 even with that mask.
    EXPECT_EQ(pi.GetTriggeredButtons(int(INPUT_BTN_B | INPUT_BTN_A), PlayerInput::TRIGGER_PRESSED),
              u32(INPUT_BTN_B));
    EXPECT_EQ(pi.GetTriggeredButtons(-1, PlayerInput::TRIGGER_HELD), u32(INPUT_BTN_B | INPUT_DIR_LEFT));
    EXPECT_EQ(pi.GetTriggeredButtons(-1, PlayerInput::TriggerType(2)), 0u);
}

// What an interface takes does not reach the player: neither in the frame it is taken, after the
// player input has read the record (Withhold), nor while it is held on; once let go and pressed
// anew it does.
TEST_F(PlayerInputTest, ATakenButtonIsNotThePlayers) {
    Step(0);
    Step(INPUT_BTN_A | INPUT_BTN_C);
    EXPECT_EQ(pi.mvJump, 1);
    // The take comes after Step, when the player input has already copied the press, so Withhold
    // must clear the copy without another Update. It removes only A's share: C's action and its
    // pressed bit stay.
    Input_Take(in, INPUT_BTN_A);
    pi.Withhold();
    EXPECT_EQ(pi.mvJump, 0);
    EXPECT_EQ(pi.mvAPressed, 0);
    EXPECT_EQ(pi.mvGlide, 0);
    EXPECT_EQ(pi.mvWebShot, 1) << "C was not taken";
    EXPECT_EQ(pi.mvPressed, u32(INPUT_BTN_C));
    // A is still down in the record's buttons, yet it counts neither as held nor as activity,
    // which is why mvIdle is 1. The empty frame that follows is what frees the button for a new
    // press.
    Step(INPUT_BTN_A);
    EXPECT_EQ(pi.mvGlide, 0) << "held on";
    EXPECT_EQ(pi.mvIdle, 1);
    Step(0);
    Step(INPUT_BTN_A);
    EXPECT_EQ(pi.mvJump, 1) << "pressed anew";
}

TEST_F(PlayerInputTest, MinusTapAndLongPress) {
    // 0.0625 is exact in binary, so four frames sum to exactly 0.25 and the limit itself can be
    // tested. Three frames (0.1875 s) still make a tap, four make neither, and the fifth (0.3125
    // s) starts the long press.
    const float dt = 0.0625f; // four frames make 0.25 s
    struct Case {
        int heldFrames;
        int firstLong; // frame of the first long press (0: none)
        u8 tap;        // in the frame of the release
    } cases[] = {{1, 0, 1}, {3, 0, 1}, {4, 0, 0}, {5, 5, 0}, {9, 5, 0}}; // 4: exactly 0.25 s, neither yet
    for (const Case& c : cases) {
        Reset();
        int firstLong = 0;
        for (int f = 1; f <= c.heldFrames; ++f) {
            Step(INPUT_BTN_MINUS, dt);
            EXPECT_EQ(pi.mvMinusTap, 0);
            // Only the first long frame is noted, since the flag stays set: held for 9 frames, it
            // is up from frame 5 to frame 9.
            if (pi.mvMinusLong && !firstLong) firstLong = f;
            if (firstLong) {
                EXPECT_EQ(pi.mvMinusLong, 1) << "every frame from then on";
            }
        }
        Step(0, dt);
        EXPECT_EQ(firstLong, c.firstLong) << c.heldFrames;
        EXPECT_EQ(pi.mvMinusTap, c.tap) << c.heldFrames;
        EXPECT_EQ(pi.mvMinusLong, 0);
        // The timer stands at its full 0.25 in the very frame of the release, however long the
        // hold was, so a hold leaves nothing over for the next press.
        EXPECT_FLOAT_EQ(pi.mvMinusTimer, 0.25f);
        Step(0, dt);
        EXPECT_EQ(pi.mvMinusTap, 0) << "only in the frame of the release";
    }
}

TEST_F(PlayerInputTest, ShakeAddsItsBitPressedOnceAndHeldWhileItLasts) {
    struct Device {
        float* level;
        u32 bit;
        u8 PlayerInput::*state;
    };
    // The bits run against the order one might expect: the remote's shake sets INPUT_SHAKING_2 and
    // the nunchuk's INPUT_SHAKING_1.
    const Device devices[] = {{&in->remoteShake[1], INPUT_SHAKING_2, &PlayerInput::mvRemoteShakeState},
                              {&in->nunchukShake[1], INPUT_SHAKING_1, &PlayerInput::mvNunchukShakeState}};
    // Both devices share one PlayerInput with no Reset between them, so the first must be brought
    // back below the threshold before the second is tried. Otherwise mvRemoteShake would not be 0
    // in the nunchuk's pass.
    for (const Device& d : devices) {
        for (int f = 0; f < 3; ++f) {
            *d.level = 0.5f; // above the 0.1 threshold
            pi.Update(1.0f / 60);
            EXPECT_EQ(pi.mvPressed & d.bit, f == 0 ? d.bit : 0u) << f;
            EXPECT_EQ(pi.mvHeld & d.bit, d.bit) << f;
            EXPECT_EQ(pi.*d.state, 3);
        }
        EXPECT_EQ(pi.mvRemoteShake, d.bit == INPUT_SHAKING_2);
        *d.level = 0.05f;
        pi.Update(1.0f / 60);
        EXPECT_EQ((pi.mvPressed | pi.mvHeld) & d.bit, 0u);
        EXPECT_EQ(pi.*d.state, 0);
    }
}

TEST_F(PlayerInputTest, StickQuadrants) {
    struct Case {
        float angle, magnitude;
        s32 quadrant;
    } cases[] = {
        {3 * kPi / 4, 1, PlayerInput::QUADRANT_UP}, // both bounds hold: up is tested first
        {kPi / 4, 1, PlayerInput::QUADRANT_UP},
        {kPi / 2, 0.1f, PlayerInput::QUADRANT_NONE}, // inside 0.3 of the aim dead zone (0.4)
        {kPi / 2, 0.13f, PlayerInput::QUADRANT_UP},
        {kPi, 1, PlayerInput::QUADRANT_LEFT},
        {5 * kPi / 4, 1, PlayerInput::QUADRANT_LEFT},
        {3 * kPi / 2, 1, PlayerInput::QUADRANT_DOWN},
        {7 * kPi / 4 + 0.01f, 1, PlayerInput::QUADRANT_RIGHT},
        {0, 1, PlayerInput::QUADRANT_RIGHT},
    };
    // Diagonals belong to one quadrant each: 135 degrees is up, not left, and 225 degrees is left,
    // not down. The magnitudes 0.1 and 0.13 lie on either side of the limit 0.3 * 0.4 = 0.12.
    for (const Case& c : cases) {
        Step(0, 1.0f / 60, c.angle, c.magnitude);
        EXPECT_EQ(pi.mnQuadrant, c.quadrant) << c.angle << " " << c.magnitude;
    }
    // The player input writes this value back into the record, so its Update has an effect on the
    // record as well as reading it.
    EXPECT_FLOAT_EQ(in->deadZone, 0.12f) << "the next reading of the stick uses it";
}

// Both sticks turn 10 degrees a frame. The angle starts to add up at the third step, so frame f
// holds f - 2 steps: 10 degrees at frame 3, 350 at frame 37, 380 at frame 40. The speed stays 0 up
// to 350 degrees and is reported once past the full turn.
TEST_F(PlayerInputTest, StickTurnedSteadilyCountsAccumulatesAndReportsItsSpeed) {
    const float dt = 1.0f / 60, step = 10 * kPi / 180;
    Step(0, dt, 0, 1, 0, 1);
    for (int f = 1; f <= 40; ++f) {
        // The angle wraps to 0 after a full circle, so the step over the wrap must count as 10
        // degrees forward and not as 350 back.
        const float a = std::fmod(f * step, 2 * kPi);
        Step(0, dt, a, 1, a, 1);
        if (f <= 3) {
            EXPECT_EQ(pi.mnSpin0, f);
            EXPECT_EQ(pi.mnSpin1, f);
        }
        EXPECT_NEAR(pi.mvSpinAngle0, f >= 3 ? (f - 2) * step : 0.0f, 1e-3f) << f;
        if (f <= 37) {
            EXPECT_EQ(pi.mvSpinSpeed0, 0.0f) << f; // up to 350 degrees
        }
        if (f == 40) {
            // The total is in radians but the speed is in degrees per second, negative for a
            // growing angle: -10 / (1/60) = -600.
            EXPECT_NEAR(pi.mvSpinSpeed0, -10 / dt, 0.5f);
            EXPECT_NEAR(pi.mvSpinSpeed1, -10 / dt, 0.5f);
        }
    }
    // back the other way: the first stick's counter starts again, the second's steps
    const int spin1 = pi.mnSpin1;
    const float a = std::fmod(39 * step, 2 * kPi);
    Step(0, dt, a, 1, a, 1);
    EXPECT_EQ(pi.mnSpin0, -1);
    EXPECT_EQ(pi.mnSpin1, spin1 - 1);
    // let go: all back to rest
    Step(0, dt, a, 0.5f, a, 0.5f);
    // A magnitude of 0.5 already counts as let go, although the angle is still given.
    EXPECT_EQ(pi.mnSpin0, 0);
    EXPECT_EQ(pi.mvSpinAngle0, 0.0f);
    EXPECT_EQ(pi.mvSpinSpeed1, 0.0f);
}

TEST_F(PlayerInputTest, GesturesFromTheFirstWaves) {
    struct Case {
        waveData x, z;
        float turnRate;
        u16 gestures;
    } cases[] = {
        {{1.0f, -0.5f, 2, 8}, {0.5f, 0.1f, 1, 6}, 0, PlayerInput::GESTURE_SWING_A},
        {{-1.0f, 0.5f, 3, 17}, {0.5f, 0.1f, 1, 6}, 0, PlayerInput::GESTURE_SWING_B},
        {{-1.0f, 0.5f, 4, 10}, {0.5f, 0.1f, 1, 6}, 0, 0}, // too late
        {{-1.0f, 0.5f, 3, 18}, {0.5f, 0.1f, 1, 6}, 0, 0}, // too long
        {{-0.4f, 0.5f, 2, 8}, {0.5f, 0.1f, 1, 6}, 0, 0},  // too small
        {{-1.0f, 0.5f, 0, 8}, {0.5f, 0.1f, 1, 6}, 0, 0},  // not a wave of the history
        {{1.0f, -0.5f, 2, 8}, {-0.5f, 0.1f, 1, 6}, 2.0f, PlayerInput::GESTURE_SWING_TURN},
        {{1.0f, -0.5f, 2, 8}, {-0.5f, 0.1f, 1, 6}, -2.0f, 0},
        {{1.0f, -0.5f, 2, 8}, {0, 0, -1, -1}, 2.0f, 0},
    };
    for (const Case& c : cases) {
        // The waves go straight into the record and only the player input is updated. There is no
        // Reset between rows, so a row expecting 0 after a swing also shows that mvGestures is
        // made anew each time.
        in->waves[0][0] = c.x;
        in->waves[2][0] = c.z;
        in->remoteGesture.y = c.turnRate;
        pi.Update(1.0f / 60);
        EXPECT_EQ(pi.mvGestures, c.gestures) << c.x.first << " " << c.x.firstIndex << " " << c.z.first;
    }
}

TEST_F(PlayerInputTest, ResponseCurveShapesTheSecondStick) {
    // The curve is a list of x, y pairs, so six floats are three points. An input of -0.5 is
    // looked up by its size and gets its sign back: -0.25. An input of 0.75 lies halfway between
    // the last two points: 0.25 + 0.5 * 0.75 = 0.625.
    const float curve[] = {0, 0, 0.5f, 0.25f, 1, 1};
    pi.mnCurvePoints = 3;
    pi.mpCurve = curve;
    axes[2] = -0.5f;
    axes[3] = 0.75f;
    Step(0);
    EXPECT_FLOAT_EQ(pi.mvCurveX, -0.25f);
    EXPECT_FLOAT_EQ(pi.mvCurveY, 0.625f);
    pi.mvCurveOn = 0;
    // With the curve on, a full deflection would give 1, so the old -0.25 proves that nothing was
    // computed.
    axes[2] = 1;
    Step(0);
    EXPECT_FLOAT_EQ(pi.mvCurveX, -0.25f) << "kept while the curve is off";
}

using PlayerInputChainTest = InputChainTest;

TEST_F(PlayerInputChainTest, RemoteShakeReachesTheChannelTable) {
    Method("scriptusecurrentbuttons", {Bool(true)});
    PlayerInput* pi = PlayerInputMgr::GetPlayerInput(cm->GetInput(0));
    ASSERT_EQ(pi, &PlayerInputMgr::mpInstance->maPlayerInput[0]);
    // The spare input belongs to no channel's player input, so callers of GetPlayerInput have to
    // allow for null.
    EXPECT_EQ(PlayerInputMgr::GetPlayerInput(cm->GetSpareInput()), nullptr);
    PadHost_Channel(0).remoteShake = 8;
    Frame();
    Frame();
    EXPECT_NE(pi->mvHeld & INPUT_SHAKING_2, 0u);
    VM::VMObject* t = InputMgr::mpInstance->maTables[0];
    for (const char* name : {"shaking_2", "shaking_2_cur"}) {
        VM::VarType* v = VM::GetTableVar(t, Cinder::Crc32(name));
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->type, VM::TYPE_BOOLEAN);
        EXPECT_EQ(v->value, 1u) << name;
    }
    VM::VarType* rate = VM::GetTableVar(t, 0x831E7628);
    ASSERT_NE(rate, nullptr);
    // The script's number is compared with the record's own value rather than a constant, so the
    // check is that the two agree.
    EXPECT_EQ(rate->Number(), cm->GetInput(0)->remoteGesture.x);
}

} // namespace

} // namespace player_input_test
