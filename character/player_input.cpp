/*
 * Turns one channel's raw input into the state the player code reads. Update runs the frame: it
 * takes the button words without what an interface has claimed, fills the one-byte actions through
 * SetButtons, then works out the sticks, the minus timer, shakes, gestures and stick rotation. The
 * shake bits join mvPressed and mvHeld after SetButtons has run, and GetTriggeredButtons tests
 * those same two words. Withhold may follow Update in the same frame to cut newly taken buttons
 * and rebuild the actions.
 */
#include "character/player_input.h"

#include <cmath>

#include "core/response_curve.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "host/os/os.h"
#include "core/input/input.h"
#include "core/player_query.h"

namespace {
constexpr f32 kPi = 3.14159265f;
constexpr f32 kTwoPi = 6.28318531f;
constexpr f32 kOneDegree = 0.01745329f;
constexpr f32 kMinusLong = 0.25f;
constexpr f32 kSpinMagnitude = 0.7f;

// Used when the disc has no "playerinput" descriptor: the type's defaults.
const PlayerInputDesc kDefaultDesc = {0.1f, 0.1f, 0.85f, 0.87f, 0.1f, 0.524f, 0.1f, 0.524f, 3.0f};

// Never returns null, so Update can read the thresholds through mpDesc without a check.
const PlayerInputDesc* FindDesc() {
    // of its own type only: a record of another type under the name (a mission's) is no input tuning
    const int type = int(Cinder::Crc32("playerinput").Value());
    if (auto* d = static_cast<const PlayerInputDesc*>(DescMgr::FindName("playerinput", type))) return d;
    if (DescMgr::FirstMiss(Cinder::Crc32("playerinput").Value(), Cinder::Crc32("playerinput").Value()))
        OSReport("PlayerInput: no \"playerinput\" descriptor, the default thresholds are used\n");
    return &kDefaultDesc;
}

// The curve is evaluated on the size of v and the sign is put back afterwards, so one table for
// positive input serves both directions.
f32 Curve(int n, const f32* table, f32 v) {
    f32 out = 0;
    ResponseCurve_Eval(n, table, 1, std::fabs(v), &out);
    return v >= 0 ? out : -out;
}

// The change of a stick angle since the last frame, within [-pi, pi].
f32 AngleStep(f32 angle, f32 prev) {
    // From 6.2 to 0.1 the raw difference is -6.1; adding a full turn gives about 0.18, the short
    // way round.
    f32 d = angle - prev;
    if (d > kPi)
        d -= kTwoPi;
    else if (d < -kPi)
        d += kTwoPi;
    return d;
}

// One frame of a stick's rotation counter, accumulated turn and speed. The first stick's counter
// starts again at 1 or -1 when the direction changes; the second's only steps.
void Spin(f32 magnitude, f32 angle, f32 dt, bool restart, s32& count, f32& prev, f32& total, f32& speed) {
    if (magnitude > kSpinMagnitude) {
        const f32 d = AngleStep(angle, prev);
        // Steps of a degree or less count as rest and steps of a quarter turn or more as a jump,
        // so neither changes the count.
        if (d > kOneDegree && d < kPi / 2)
            count = restart && count < 0 ? 1 : count + 1;
        else if (-d > kOneDegree && -d < kPi / 2)
            count = restart && count > 0 ? -1 : count - 1;
        // The turn adds up once the count has passed 2 either way, and a speed appears only past
        // one full turn. With d = 0.1 and dt = 1/60 the speed is about -344 degrees a second: its
        // sign is opposite to the turn's.
        if (std::abs(count) > 2 && d != 0) total += d;
        if (std::fabs(total) > kTwoPi && dt > 0) speed = (-d * 180.0f / kPi) / dt;
    } else {
        total = 0;
        count = 0;
        speed = 0;
    }
    prev = angle;
}

// A shake by its level: the bit goes into pressed when the shake starts, into held while it lasts.
void Shake(f32 level, f32 threshold, u32 bit, u8& state, u32& pressed, u32& held) {
    if (level > threshold) {
        if (!(state & 2)) {
            state |= 1;
            pressed |= bit;
        }
        state |= 2;
        held |= bit;
    } else {
        // Clearing both bits lets the next rise above the threshold count as a new shake.
        state = 0;
    }
}
} // namespace

PlayerInput::PlayerInput() : mpDesc(FindDesc()) {}

void PlayerInput::Update(float dt) {
    Input* in = mpInput;
    if (!in) return;
    if (!mpDesc) mpDesc = FindDesc();
    // what an interface took is not the player's
    const u32 pressed = Input_WorldPressed(in), held = Input_WorldHeld(in), repeat = in->repeat & ~in->taken;
    mvPressed = pressed;
    mvHeld = held;

    in->deadZone = 0.3f * Players_AimDeadZone();
    mvMagnitude0 = in->polar[1];
    mvAngle0 = in->polar[0];
    mnQuadrant = QUADRANT_NONE;
    // The sectors are a quarter turn wide and centred on the axes, for angles from 0 to 2 pi: 1.0
    // is up, while 0.5 falls through to right. An angle exactly on a shared border goes to the
    // earlier test.
    if (mvMagnitude0 > in->deadZone) {
        const f32 a = mvAngle0;
        if (a >= kPi / 4 && a <= 3 * kPi / 4)
            mnQuadrant = QUADRANT_UP;
        else if (a >= 3 * kPi / 4 && a <= 5 * kPi / 4)
            mnQuadrant = QUADRANT_LEFT;
        else if (a >= 5 * kPi / 4 && a <= 7 * kPi / 4)
            mnQuadrant = QUADRANT_DOWN;
        else
            mnQuadrant = QUADRANT_RIGHT;
    }

    mvMagnitude1 = in->polar[3];
    mvAngle1 = in->polar[2];
    if (mnCurvePoints > 0 && mpCurve && mvCurveOn) {
        mvCurveX = Curve(mnCurvePoints, mpCurve, in->axes[2].current);
        mvCurveY = Curve(mnCurvePoints, mpCurve, in->axes[3].current);
    }

    mvStickUp = -in->axes[1].current;
    SetButtons(pressed, held);

    mvMinusTap = mvMinusLong = 0;
    // The timer counts down from 0.25 while minus is held. A release with time left gives a
    // one-frame mvMinusTap. Once it has run out, mvMinusLong is set on each further held frame,
    // and the 0 left in the timer keeps the release from counting as a tap.
    if (held & INPUT_BTN_MINUS) {
        if (mvMinusTimer > 0) {
            mvMinusTimer -= dt;
        } else {
            mvMinusTimer = 0;
            mvMinusLong = 1;
        }
    } else {
        mvMinusTap = mvMinusTimer > 0 && mvMinusTimer < kMinusLong;
        mvMinusTimer = kMinusLong;
    }

    mvStickX = in->axes[0].current;
    mvStickY = in->axes[1].current;
    mvStick1Y = in->axes[3].current;

    const f32 remoteLevel = in->remoteShake[1];
    mvRemoteShake = remoteLevel > mpDesc->wiimoteMinAccel;
    Shake(remoteLevel, mpDesc->wiimoteMinAccel, INPUT_SHAKING_2, mvRemoteShakeState, mvPressed, mvHeld);
    Shake(in->nunchukShake[1], mpDesc->nunchukMinAccel, INPUT_SHAKING_1, mvNunchukShakeState, mvPressed,
          mvHeld);

    mvGestures = 0;
    const waveData& w = in->waves[0][0];
    const f32 size = w.firstIndex > 0 ? std::fabs(w.second - w.first) : 0.0f;
    if (size > 1.0f) {
        const waveData& z = in->waves[2][0];
        if (z.first + z.second > 0) {
            if (w.firstIndex <= 3 && w.secondIndex - w.firstIndex < 15)
                mvGestures |= w.first > w.second ? GESTURE_SWING_A : GESTURE_SWING_B;
        } else if (z.firstIndex >= 0 && in->remoteGesture.y > 0) {
            mvGestures |= GESTURE_SWING_TURN;
        }
    }

    Spin(mvMagnitude0, mvAngle0, dt, true, mnSpin0, mvPrevAngle0, mvSpinAngle0, mvSpinSpeed0);
    Spin(mvMagnitude1, mvAngle1, dt, false, mnSpin1, mvPrevAngle1, mvSpinAngle1, mvSpinSpeed1);

    mvIdle = in->axes[0].current == 0 && in->axes[1].current == 0 && pressed == 0 && held == 0 && repeat == 0;
}

void PlayerInput::SetButtons(u32 pressed, u32 held) {
    // Reduces to 0 or 1, since storing a masked u32 straight into a u8 would lose the bits above
    // the lowest eight.
    auto down = [](u32 word, u32 bit) -> u8 { return (word & bit) ? 1 : 0; };
    mvJump = down(pressed, INPUT_BTN_A) && !(held & INPUT_BTN_Z);
    mvAPressed = mvAPressed2 = down(pressed, INPUT_BTN_A);
    mvBPressed = mvBPressed2 = down(pressed, INPUT_BTN_B);
    mvWebShot = mvCPressed = mvInteract = mvBlockPressed = down(pressed, INPUT_BTN_C);
    mvWebShotHeld = mvInteractHeld = mvBlock = down(held, INPUT_BTN_C);
    mvMinusHeld = mvMinusHeld2 = down(held, INPUT_BTN_MINUS);
    mvZHeld = down(held, INPUT_BTN_Z);
    mvBHeld = down(held, INPUT_BTN_B);
    mvMenu = down(pressed, INPUT_BTN_MINUS | INPUT_BTN_PLUS);
    mvGlide = down(held, INPUT_BTN_A);
    mvDownPressed = down(pressed, INPUT_DIR_DOWN);
    mvDirPressed = pressed & 0xF0000000u;
}

void PlayerInput::Withhold() {
    const u32 taken = mpInput ? mpInput->taken : 0;
    if (!((mvPressed | mvHeld) & taken)) return;
    mvPressed &= ~taken;
    mvHeld &= ~taken;
    // Rebuilt from the cut words so that the actions agree with GetTriggeredButtons; the sticks,
    // the minus timer and mvIdle keep what Update gave them.
    SetButtons(mvPressed, mvHeld);
}

void PlayerInput::Rumble(float duration, float strength) {
    if (mpInput) Input_Rumble(mpInput, duration, strength);
}

u32 PlayerInput::GetTriggeredButtons(int mask, TriggerType type) const {
    switch (type) {
    case TRIGGER_PRESSED:
        return mvPressed & u32(mask);
    case TRIGGER_HELD:
        return mvHeld & u32(mask);
    default:
        return 0;
    }
}
