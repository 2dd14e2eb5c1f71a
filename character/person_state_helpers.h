// What the person's state handlers share: the move numbers of the animation table they play, the
// angle functions, and small tests of the person's situation.
#pragma once
#include <cmath>

#include "anim/skel_anim.h"
#include "character/person_sim.h"
#include "core/crc32.h"

// Moves of AnimTable::mazMoves the states play, by their number.
enum PersonMove : int {
    MOVE_IDLE = 1,
    MOVE_SPAWN = 2,
    MOVE_TURNLEFT = 3,
    MOVE_TURNRIGHT = 4,
    MOVE_WALKFWD = 5,
    MOVE_WALKBWD = 6,
    MOVE_WALKLEFT = 7,
    MOVE_WALKRIGHT = 8,
    MOVE_RUNFWD = 9,
    MOVE_RUNBWD = 10,
    MOVE_RUNLEFT = 11,
    MOVE_RUNRIGHT = 12,
    MOVE_RUNINTRO = 13,
    MOVE_RUNOUTRO = 14,
    MOVE_JUMP = 16,
    MOVE_JUMPFWD = 17,
    MOVE_JUMPDOUBLE = 18,
    MOVE_WALLJUMPJUMP = 21,
    MOVE_FALL = 23,
    MOVE_FALLFAR = 24,
    MOVE_FALLVERYFAR = 25,
    MOVE_LAND = 26,
    MOVE_LANDWALK = 27,
    MOVE_LANDRUN = 28,
    MOVE_LANDHARD = 29,
    MOVE_LANDVERYHARD = 30,
    MOVE_ALERTIN = 32,
    MOVE_ALERT = 33,
    MOVE_ALERTOUT = 34,
    MOVE_DEATHWATER = 36,
    MOVE_DEATHTEMPTATION = 37,
    MOVE_GLIDE_LAND = 50,
    MOVE_THROW = 63,
    MOVE_PRONE = 70,
    MOVE_PRONE_OUT = 71,
};

// Person types and a script function that mission scripts define; the program treats them as keys.
constexpr s32 kPersonTypeRunIntro = s32(0x1F8E916B); // runs with intro and outro animations
constexpr s32 kPersonTypeScripted = s32(0x1679657D); // landing and hits call kScriptedPersonFn
constexpr u32 kScriptedPersonFn = 0x56F7635B;

constexpr float kPi = 3.14159265358979f;

inline float wrapPi(float a) {
    if (a > kPi) return a - 2 * kPi;
    if (a < -kPi) return a + 2 * kPi;
    return a;
}
inline float wrap2Pi(float a) {
    if (a < 0) return a + 2 * kPi;
    if (a > 2 * kPi) return a - 2 * kPi;
    return a;
}
inline float turnDiff(float a, float b) {
    float d = a - b;
    if (std::fabs(d) > kPi) d = (d >= 0 ? 1.0f : -1.0f) * (std::fabs(d) - 2 * kPi);
    return d;
}

// An animation's length in seconds; 0 for none.
inline float AnimSeconds(const SkelAnim* anim) {
    return anim ? float(SkelAnim_Duration(anim)) / 4800.0f : 0.0f;
}
// 1 / seconds, 0 for an animation without length (its slide or fade then stays put).
inline float InvSeconds(float seconds) {
    return seconds > 0 ? 1.0f / seconds : 0.0f;
}

inline bool IsMoving(const PersonSim* p) {
    const V_t& d = p->mvMoveDir;
    return d.x * d.x + d.y * d.y + d.z * d.z >= 0.09f;
}

// The person is still the live one in that state after a call that may have run scripts.
inline bool StillIn(const PersonSim* p, int state) {
    return p->mbCreated && p->mnState == state && !p->IsBeingDestroyed();
}

// Sends msg to each present weapon container (toChildren: and to what it carries), re-reading the slots
// since a message may end the person (its weapons go with it); false when the person did not outlive it.
bool SendToWeapons(PersonSim* p, u32 msg, int toChildren = 0);
// Leaves the current state and enters `state` at once, unless leaving ended the person.
void ChangeStateNow(PersonSim* p, int state);
