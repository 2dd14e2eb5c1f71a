// One channel's input as the player code reads it each frame: the pressed and held words with the
// shake bits added, one-byte actions (each a fixed button condition), the sticks, the stick's
// direction quadrant, stick rotation counters and speeds, and the remote's motion gestures.
#pragma once
#include "host/os/types.h"

struct Input;

// The descriptor "PlayerInput" (named "playerinput"): the motion thresholds. Only the first two
// are read.
struct PlayerInputDesc {
    f32 nunchukMinAccel;
    f32 wiimoteMinAccel;
    f32 aoeMinAccel;
    f32 aoeVertThreshold;
    f32 fireballMinAccel;
    f32 fireballAngle;
    f32 magicMinAccel;
    f32 magicAngle;
    f32 scaleFactor;
};
static_assert(sizeof(PlayerInputDesc) == 36, "a PlayerInput descriptor is 36 bytes");

void PlayerInputDesc_Register();

class PlayerInput {
  public:
    enum TriggerType : int { TRIGGER_PRESSED = 0, TRIGGER_HELD = 1 };
    // Quadrants of stick 0.
    enum { QUADRANT_NONE = 0, QUADRANT_UP = 1, QUADRANT_DOWN = 2, QUADRANT_LEFT = 3, QUADRANT_RIGHT = 4 };
    // Gesture flags.
    enum : u16 { GESTURE_SWING_A = 1, GESTURE_SWING_B = 2, GESTURE_SWING_TURN = 4 };

    PlayerInput();
    void Update(float dt);
    // Drops from this frame's words and actions the buttons an interface took since Update (a menu
    // opened or closed in this frame).
    void Withhold();
    void Rumble(float duration, float strength);
    u32 GetTriggeredButtons(int mask, TriggerType type) const;

    Input* mpInput = nullptr;
    s32 mnCurvePoints = 0;
    const f32* mpCurve = nullptr;
    u32 mvPressed = 0;
    u32 mvHeld = 0;
    f32 mvMagnitude0 = 0, mvAngle0 = 0, mvMagnitude1 = 0, mvAngle1 = 0;
    f32 mvCurveX = 0, mvCurveY = 0;
    f32 mvStickX = 0, mvStickY = 0, mvStick1Y = 0, mvStickUp = 0;
    u32 mvDirPressed = 0;
    u8 mvJump = 0;
    u8 mvAPressed = 0;
    u8 mvBPressed = 0;
    u8 mvWebShot = 0;
    u8 mvWebShotHeld = 0;
    u8 mvMinusHeld = 0;
    u8 mvMinusHeld2 = 0;
    u8 mvCPressed = 0;
    u8 mvIdle = 0;
    u8 mvMinusTap = 0;
    u8 mvMinusLong = 0;
    u8 mvZHeld = 0;
    u8 mvBPressed2 = 0;
    u8 mvBHeld = 0;
    u8 mvInteract = 0;
    u8 mvInteractHeld = 0;
    u8 mvMenu = 0;
    u8 mvBlock = 0;
    u8 mvBlockPressed = 0;
    u8 mvGlide = 0;
    u8 mvCurveOn = 1;
    u8 mvAPressed2 = 0;
    u8 mvDownPressed = 0;
    u8 mvRemoteShake = 0;
    f32 mvMinusTimer = 0.25f;
    s32 mnSpin0 = 0, mnSpin1 = 0;
    f32 mvPrevAngle0 = 0, mvPrevAngle1 = 0;
    f32 mvSpinAngle0 = 0, mvSpinAngle1 = 0;
    f32 mvSpinSpeed0 = 0, mvSpinSpeed1 = 0;
    s32 mnQuadrant = 0;
    u8 mvNunchukShakeState = 0; // bit 0 a shake started, bit 1 a shake lasts
    u8 mvRemoteShakeState = 0;
    u16 mvGestures = 0;
    const PlayerInputDesc* mpDesc = nullptr;

  private:
    // The button actions of a frame's pressed and held words.
    void SetButtons(u32 pressed, u32 held);
};
