// A game controller's motion sensors as the remote's: the gyro turned into the controller's
// attitude (held against drift by the accelerometer where there is one), giving the remote's
// acceleration and the horizon the pointer sees. Axes of the sensors are SDL's for a controller
// held in front of the player: x right, y up, z toward the player; gyro in rad/s, accelerometer in
// m/s^2.
#pragma once
#include "host/pad/kpad.h"

struct PadMotion {
    f32 up[3] = {0, 1, 0}; // the world's up in the controller's axes (unit)
    f32 rate[3] = {};      // the last angular velocity
    bool moving = false;   // a gyro reading was taken
};

// One reading: gyro and accel each three values or null. The remote's acceleration (g, its axes,
// each within the sensor's +-3.4) and horizon come back; with an accelerometer the acceleration is
// its reading, else the gravity of the attitude plus the motion of the remote's tip 0.2 m ahead of
// the hand.
void PadMotion_Step(PadMotion* m, const f32* gyro, const f32* accel, f32 dt, KPADVec3* acc,
                    KPADVec2* horizon);
