/*
 * Makes a sample skeleton and its animations from code and adds them to a data set. Defs lists the
 * animations, each with a function that turns a phase from 0 to 1 into a Pose; Build samples that
 * function at even steps, turns the angles into quaternion keys and sets up the slots that tie
 * tracks to bones. Poses, parents, tracks and slots share the index order of kBones.
 * FigureGen_AddToDataset puts every track in first and only then writes the animations, since
 * their local track numbers have to become final element indices.
 */
#include "tools/lib/figure_gen.h"

#include <cmath>
#include <functional>

#include "anim/anim_key.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/quat.h"
#include "tools/lib/dataset_writer.h"

namespace {

constexpr float kPi = 3.14159265f;

using namespace figure_bones;

// One bone of the bind pose. The position is the offset from the parent bone, and parent is an
// index into the same table, 0xFF for the root, which has none. Build copies type into the
// animation slots too, so skeleton and slots carry the same values.
struct BoneDef {
    uint16_t type;
    uint8_t parent;
    float x, y, z;
};

// Rows follow the Bone enum, by which poses, parents and tracks are indexed, and each parent
// stands before its children. Offsets add up along a chain: 1.0 - 0.05 - 0.45 - 0.45 - 0.05 = 0
// puts the toes on the ground, and the head bone comes out at 1.65.
constexpr BoneDef kBones[kFigureNumBones] = {
    {30, 0xFF, 0, 0, 0},           {31, ROOT, 0, 1.0f, 0},         {32, PELVIS, 0, 0.1f, 0},
    {33, SPINE, 0, 0.15f, 0},      {34, SPINE1, 0, 0.15f, 0},      {2, SPINE2, 0, 0.15f, 0},
    {1, NECK, 0, 0.1f, 0},         {37, SPINE2, 0.05f, 0.1f, 0},   {38, LCLAV, 0.15f, 0, 0},
    {39, LUPPER, 0, -0.28f, 0},    {40, LFORE, 0, -0.25f, 0},      {56, SPINE2, -0.05f, 0.1f, 0},
    {57, RCLAV, -0.15f, 0, 0},     {58, RUPPER, 0, -0.28f, 0},     {59, RFORE, 0, -0.25f, 0},
    {75, PELVIS, 0.1f, -0.05f, 0}, {76, LTHIGH, 0, -0.45f, 0},     {77, LCALF, 0, -0.45f, 0},
    {78, LFOOT, 0, -0.05f, 0.12f}, {93, PELVIS, -0.1f, -0.05f, 0}, {94, RTHIGH, 0, -0.45f, 0},
    {95, RCALF, 0, -0.45f, 0},     {96, RFOOT, 0, -0.05f, 0.12f},
};

// A pose: per bone x, y and z angles (applied x, then y, then z) and the root and pelvis offsets.
struct Pose {
    // Radians, indexed by Bone; what a pose function leaves alone stays zero, as in the bind pose.
    // The ROOT row is not read: Build takes the root's rotation from rootPitch and rootYaw.
    float ang[kFigureNumBones][3] = {};
    float rootYaw = 0, rootPitch = 0;
    // Added to the pelvis's bind offset, 1.0 in y and 0 in z, so a pelvisDy of -0.3 brings it down
    // to 0.7.
    float pelvisDy = 0, pelvisDz = 0;
};

// Builds a unit quaternion for each axis from the half angle and multiplies them in turn. Three
// zero angles give the identity (0, 0, 0, 1).
Q_t Euler(const float a[3]) {
    Q_t qx = {std::sin(a[0] / 2), 0, 0, std::cos(a[0] / 2)};
    Q_t qy = {0, std::sin(a[1] / 2), 0, std::cos(a[1] / 2)};
    Q_t qz = {0, 0, std::sin(a[2] / 2), std::cos(a[2] / 2)};
    Q_t q;
    Q_MulQ(&q, &qx, &qy);
    Q_MulQ(&q, &q, &qz);
    return q;
}

// Cuts off the negative half of a wave, so a knee driven by it bends one way and stays straight
// for the rest of the cycle.
float Bend(float v) {
    return v > 0 ? v : 0;
}

// Swings the thighs in opposite directions, with the knee waves 1.2 radians ahead and half a cycle
// apart. In the walk (swing 0.45, knee 0.6) at phase 0 both thighs are at 0, the left calf is at
// -0.6 * sin(1.2) = -0.56 and the right calf at 0. The angles are assigned, not added, so a pose's
// own changes to them must come after the call.
void Legs(Pose& p, float swing, float phase, float knee) {
    const float s = std::sin(2 * kPi * phase);
    p.ang[LTHIGH][0] = swing * s;
    p.ang[RTHIGH][0] = -swing * s;
    p.ang[LCALF][0] = -knee * Bend(std::sin(2 * kPi * phase + 1.2f));
    p.ang[RCALF][0] = -knee * Bend(std::sin(2 * kPi * phase + 1.2f + kPi));
    // A foot turns against its thigh by 0.3 of the angle, taking back part of the tilt it
    // inherits.
    p.ang[LFOOT][0] = -0.3f * swing * s;
    p.ang[RFOOT][0] = 0.3f * swing * s;
}

// Given the same phase, each arm swings with the opposite sign to the leg of its side in Legs. A
// swing of 0 leaves a still pose with a slight splay and bent elbows, which Strike starts from.
void Arms(Pose& p, float swing, float phase, float elbow) {
    const float s = std::sin(2 * kPi * phase);
    p.ang[LUPPER][0] = -swing * s;
    p.ang[RUPPER][0] = swing * s;
    p.ang[LUPPER][2] = 0.1f;
    p.ang[RUPPER][2] = -0.1f;
    p.ang[LFORE][0] = elbow;
    p.ang[RFORE][0] = elbow;
}

// Bends both legs alike and lowers the pelvis with them; c is 0 for standing, 1 for the deepest.
// Thigh, calf and foot angles sum to 0.9 - 1.6 + 0.7 = 0, so the feet stay level at any depth
// under an unturned pelvis. It assigns pelvisDy, so callers that shift the pelvis further do so
// afterwards.
void Crouch(Pose& p, float c) {
    p.ang[LTHIGH][0] = p.ang[RTHIGH][0] = 0.9f * c;
    p.ang[LCALF][0] = p.ang[RCALF][0] = -1.6f * c;
    p.ang[LFOOT][0] = p.ang[RFOOT][0] = 0.7f * c;
    p.ang[SPINE][0] = 0.3f * c;
    p.pelvisDy = -0.3f * c;
}

// One row of the animation table. Note times are phases, like the argument of pose, so a change of
// seconds moves keys and notes together.
struct AnimDef {
    const char* name;
    float seconds;
    bool loop;
    std::function<Pose(float)> pose; // phase 0..1
    std::vector<float> footsteps;    // phases of footstep notes
    // Empty by default, so a row without flag notes can leave it out.
    std::vector<std::pair<float, uint32_t>> flagNotes = {}; // phases and note-word bits
};

// The attack phases' hit-volume notes of the head slot (on, off), which the sample's strikes use.
constexpr uint32_t kStrikeOn = 0x1000, kStrikeOff = 0x200;

// A strike: wind up, hit, recover; `arm` 1 right, -1 left, 0 a kick with the right leg.
Pose Strike(float t, int arm) {
    Pose p;
    // k is how far the blow is out: 1 from phase 0.35 to 0.6, 0 at both ends; the on and off notes
    // at 0.3 and 0.62 enclose that hold. wind is the drawing back, 1 at 0.2 and gone by 0.35. For
    // a right punch at 0.2, k is 0.57 and the upper arm is at -1.5 * 0.57 + 0.4 = -0.46.
    const float k = t < 0.35f ? t / 0.35f : t < 0.6f ? 1.0f : 1 - (t - 0.6f) / 0.4f;
    const float wind = t < 0.2f ? t / 0.2f : t < 0.35f ? 1 - (t - 0.2f) / 0.15f : 0.0f;
    // Comes first, since the branches below overwrite just the angles they drive; in a punch the
    // other arm keeps this pose.
    Arms(p, 0, 0, 0.3f);
    if (arm != 0) {
        const int up = arm > 0 ? RUPPER : LUPPER, fore = arm > 0 ? RFORE : LFORE;
        p.ang[up][0] = -1.5f * k + 0.4f * wind;
        // Gives 0.3 at phases 0 and 1, the elbow angle set by Arms, so the striking arm starts and
        // ends like the other.
        p.ang[fore][0] = 0.3f * (1 - k) + 1.0f * wind;
        p.ang[SPINE1][1] = (arm > 0 ? -0.35f : 0.35f) * k;
        p.ang[LTHIGH][0] = 0.25f * k;
        p.ang[RCALF][0] = -0.2f * k;
    } else {
        p.ang[RTHIGH][0] = 1.4f * k - 0.3f * wind;
        p.ang[RCALF][0] = -1.2f * wind - 0.1f;
        p.ang[SPINE][0] = -0.25f * k;
        p.ang[LUPPER][2] = 0.6f * k;
        p.ang[RUPPER][2] = -0.6f * k;
    }
    return p;
}

// Both arms reach forward round a carried box, `k` of the way (0 hanging, 1 holding it before the
// chest), the hands on its sides; `up` lifts the box further, over the head at 1.
void Carry(Pose& p, float k, float up = 0) {
    // Held before the chest (k 1, up 0) the pitch is 1.05 and the elbows bend by 0.25. Overhead
    // (up 1) the pitch is 2.95 and the bend drops to 0, so the arms are straight.
    const float pitch = 1.05f * k + 1.9f * up, bend = 0.25f * k * (1 - up);
    p.ang[LUPPER][0] = p.ang[RUPPER][0] = pitch;
    p.ang[LUPPER][2] = 0.1f + 0.25f * k;
    p.ang[RUPPER][2] = -0.1f - 0.25f * k;
    p.ang[LFORE][0] = p.ang[RFORE][0] = bend;
    p.ang[SPINE1][0] = 0.08f * k + 0.1f * up; // leaning back a little against the weight
    p.ang[HEAD][0] = -0.1f * k + 0.25f * up;
}

// The carry notes: the object's own (shown as it is lifted, hidden as it is set down, used at the top of
// the heave), then the owner's.
constexpr uint32_t kCarryNote = 0x40, kCarryOwnerNote = 0x80;

// Rows with the loop flag need a pose function that is periodic over the phase, because Build
// writes phase 0 again as their last key. The sines of the looping rows therefore run through
// whole periods.
std::vector<AnimDef> Defs() {
    return {
        {"figure_idle",
         2.0f,
         true,
         [](float t) {
             Pose p;
             const float b = std::sin(2 * kPi * t);
             p.ang[SPINE1][0] = 0.03f * b;
             // One radian ahead of the chest's wave, so head and chest do not reach their extremes
             // together.
             p.ang[HEAD][1] = 0.05f * std::sin(2 * kPi * t + 1);
             Arms(p, 0.04f, t, 0.1f);
             return p;
         },
         {}},
        {"figure_walk",
         1.0f,
         true,
         [](float t) {
             Pose p;
             Legs(p, 0.45f, t, 0.6f);
             Arms(p, 0.35f, t, 0.25f);
             p.ang[SPINE][1] = 0.08f * std::sin(2 * kPi * t);
             // Two bobs per cycle, one for each step: the pelvis is 0.03 up at phases 0 and 0.5,
             // where the footstep notes are, and 0.03 down halfway between them.
             p.pelvisDy = 0.03f * std::cos(4 * kPi * t);
             return p;
         },
         {0.0f, 0.5f}},
        {"figure_run",
         0.6f,
         true,
         [](float t) {
             Pose p;
             Legs(p, 0.8f, t, 1.2f);
             Arms(p, 0.6f, t, 1.2f);
             p.ang[SPINE][0] = 0.25f;
             p.ang[SPINE][1] = 0.12f * std::sin(2 * kPi * t);
             p.pelvisDy = -0.05f + 0.06f * std::cos(4 * kPi * t);
             return p;
         },
         {0.0f, 0.5f}},
        {"figure_jump",
         0.6f,
         false,
         [](float t) {
             Pose p;
             // Sinks along a sine to the full crouch at phase 0.5, then straightens linearly; both
             // halves give 1 where they meet.
             Crouch(p, t < 0.5f ? std::sin(kPi * t) : std::sin(kPi * 0.5f) * (1 - (t - 0.5f) * 2));
             p.ang[LUPPER][0] = p.ang[RUPPER][0] = -2.0f * t;
             // Must follow Crouch, which sets pelvisDy. At phase 0.5 the offset is -0.3 + 0.075 =
             // -0.225, at the end 0.15.
             p.pelvisDy += 0.15f * t;
             return p;
         },
         {}},
        {"figure_fall",
         1.0f,
         true,
         [](float t) {
             Pose p;
             p.ang[LUPPER][2] = 1.2f + 0.15f * std::sin(2 * kPi * t);
             p.ang[RUPPER][2] = -1.2f - 0.15f * std::sin(2 * kPi * t);
             p.ang[LTHIGH][0] = 0.3f + 0.1f * std::sin(2 * kPi * t);
             p.ang[RTHIGH][0] = 0.2f - 0.1f * std::sin(2 * kPi * t);
             p.ang[LCALF][0] = p.ang[RCALF][0] = -0.5f;
             return p;
         },
         {}},
        {"figure_land",
         0.5f,
         false,
         [](float t) {
             Pose p;
             // Deepest at phase 0.2, a tenth of a second in, then a slower rise back to standing.
             Crouch(p, t < 0.2f ? t / 0.2f : 1 - (t - 0.2f) / 0.8f);
             return p;
         },
         {0.0f}},
        {"figure_turnleft",
         1.0f,
         false,
         [](float t) {
             Pose p;
             // A quarter turn spread evenly over the animation and still in place at its last key.
             // It goes through rootYaw because Build does not read the root's row of ang.
             p.rootYaw = 0.5f * kPi * t;
             Legs(p, 0.15f, t, 0.3f);
             return p;
         },
         {0.25f, 0.75f}},
        {"figure_turnright",
         1.0f,
         false,
         [](float t) {
             Pose p;
             p.rootYaw = -0.5f * kPi * t;
             Legs(p, 0.15f, t, 0.3f);
             return p;
         },
         {0.25f, 0.75f}},
        {"figure_hit",
         0.6f,
         false,
         [](float t) {
             Pose p;
             // Full recoil at phase 0.2, 0.12 seconds in, then easing out to the bind pose at the
             // last key.
             const float k = t < 0.2f ? t / 0.2f : 1 - (t - 0.2f) / 0.8f;
             p.ang[SPINE1][0] = -0.4f * k;
             p.ang[HEAD][0] = -0.3f * k;
             p.ang[LUPPER][2] = 0.6f * k;
             p.ang[RUPPER][2] = -0.6f * k;
             p.pelvisDz = -0.1f * k;
             return p;
         },
         {}},
        {"figure_punch_r", 0.5f, false, [](float t) { return Strike(t, 1); }, {}, {{0.3f, kStrikeOn}, {0.62f, kStrikeOff}}},
        {"figure_punch_l", 0.5f, false, [](float t) { return Strike(t, -1); }, {}, {{0.3f, kStrikeOn}, {0.62f, kStrikeOff}}},
        {"figure_kick", 0.7f, false, [](float t) { return Strike(t, 0); }, {}, {{0.3f, kStrikeOn}, {0.62f, kStrikeOff}}},
        {"figure_block",
         0.8f,
         true,
         [](float t) {
             Pose p;
             p.ang[LUPPER][0] = p.ang[RUPPER][0] = -1.1f;
             p.ang[LUPPER][2] = -0.5f;
             p.ang[RUPPER][2] = 0.5f;
             p.ang[LFORE][0] = p.ang[RFORE][0] = -1.9f;
             p.ang[SPINE1][0] = 0.15f + 0.02f * std::sin(2 * kPi * t);
             p.ang[LTHIGH][0] = p.ang[RTHIGH][0] = 0.25f;
             p.ang[LCALF][0] = p.ang[RCALF][0] = -0.45f;
             p.pelvisDy = -0.06f;
             return p;
         },
         {}},
        // The cutscene's wave: the right arm goes up, the hand waves three times, the arm comes down; a
        // voice note at the first wave.
        {"figure_wave",
         2.0f,
         false,
         [](float t) {
             Pose p;
             // Scales the right arm and the head together, so both leave the rest position in the
             // first fifth and are back in it at the end.
             const float up = t < 0.2f ? t / 0.2f : t > 0.8f ? (1 - t) / 0.2f : 1.0f;
             p.ang[RUPPER][2] = -2.5f * up;
             p.ang[RUPPER][0] = -0.3f * up;
             // Three whole sines between 0.2 and 0.8, zero at both ends so the forearm does not
             // jump. One wave takes 0.2, so its first peak is at 0.2 + 0.05 = 0.25, the phase of
             // the note below.
             const float wave = t > 0.2f && t < 0.8f ? std::sin(2 * kPi * 3 * (t - 0.2f) / 0.6f) : 0.0f;
             p.ang[RFORE][2] = up * (-0.5f + 0.45f * wave);
             p.ang[HEAD][1] = -0.2f * up;
             p.ang[LUPPER][2] = 0.1f;
             return p;
         },
         {},
         {{0.25f, 0x40}}},
        // arms spread wide, leaning into the glide, legs trailing
        {"figure_glide",
         1.2f,
         true,
         [](float t) {
             Pose p;
             const float b = std::sin(2 * kPi * t);
             p.ang[LUPPER][2] = 1.45f + 0.05f * b;
             p.ang[RUPPER][2] = -1.45f - 0.05f * b;
             p.ang[SPINE][0] = 0.45f;
             p.ang[HEAD][0] = -0.35f;
             p.ang[LTHIGH][0] = p.ang[RTHIGH][0] = -0.25f;
             p.ang[LCALF][0] = -0.3f + 0.1f * b;
             p.ang[RCALF][0] = -0.3f - 0.1f * b;
             return p;
         },
         {}},
        // hanging by the hands: arms up over the head, legs dangling
        {"figure_hang",
         1.6f,
         true,
         [](float t) {
             Pose p;
             const float b = std::sin(2 * kPi * t);
             p.ang[LUPPER][0] = p.ang[RUPPER][0] = -2.95f;
             p.ang[LUPPER][2] = -0.15f;
             p.ang[RUPPER][2] = 0.15f;
             p.ang[LFORE][0] = p.ang[RFORE][0] = -0.1f;
             p.ang[HEAD][0] = -0.2f;
             p.ang[LTHIGH][0] = 0.1f + 0.06f * b;
             p.ang[RTHIGH][0] = 0.05f - 0.06f * b;
             p.ang[LCALF][0] = p.ang[RCALF][0] = -0.2f;
             return p;
         },
         {}},
        // seated at the wheel, low in a car whose middle the figure's origin is: the hips a quarter
        // metre over it, thighs level ahead, shins down to the car's floor, the hands forward on the
        // wheel, the head nodding a little with the road
        {"figure_sit",
         2.0f,
         true,
         [](float t) {
             Pose p;
             const float b = std::sin(2 * kPi * t);
             // Brings the pelvis bone from its bind height of 1.0 down to 0.2.
             p.pelvisDy = -0.8f;
             p.ang[LTHIGH][0] = p.ang[RTHIGH][0] = 1.5f;
             p.ang[LTHIGH][2] = 0.08f;
             p.ang[RTHIGH][2] = -0.08f;
             // Takes back the thigh's 1.5, so the shins hang nearly straight down from the level
             // thighs.
             p.ang[LCALF][0] = p.ang[RCALF][0] = -1.5f;
             p.ang[SPINE][0] = -0.1f;
             p.ang[HEAD][0] = 0.1f + 0.03f * b;
             p.ang[LUPPER][0] = p.ang[RUPPER][0] = -0.75f;
             p.ang[LUPPER][2] = -0.12f;
             p.ang[RUPPER][2] = 0.12f;
             p.ang[LFORE][0] = p.ang[RFORE][0] = -0.7f;
             return p;
         },
         {}},
        // Carrying (upper body, over whatever the legs do): lifting the box up, holding it, setting it
        // down, and using it, heaving it over the head and down again with a note at the top.
        {"figure_carry_lift",
         0.5f,
         false,
         [](float t) {
             Pose p;
             // The arms are in the holding position by phase 0.8. The bend below is zero at both
             // ends, so the last key meets the first one of figure_carry_hold.
             Carry(p, t < 0.8f ? t / 0.8f : 1.0f);
             p.ang[SPINE1][0] -= 0.3f * std::sin(kPi * t); // bending down to it
             return p;
         },
         {},
         {{0.3f, kCarryNote}, {0.6f, kCarryOwnerNote}}},
        {"figure_carry_hold",
         1.0f,
         true,
         [](float t) {
             Pose p;
             Carry(p, 1.0f);
             p.ang[SPINE1][0] += 0.02f * std::sin(2 * kPi * t);
             return p;
         },
         {}},
        {"figure_carry_put",
         0.5f,
         false,
         [](float t) {
             Pose p;
             // Starts from the holding pose and lowers the arms to k 0.6, a pitch of 0.63, by the
             // last key.
             Carry(p, 1.0f - 0.4f * t);
             p.ang[SPINE1][0] -= 0.35f * t; // bending to set it down
             return p;
         },
         {},
         {{0.5f, kCarryNote}, {0.7f, kCarryOwnerNote}}},
        {"figure_carry_use",
         0.8f,
         false,
         [](float t) {
             Pose p;
             // Half a sine: 0 at both ends, where the pose is that of holding the box, and 1 at
             // phase 0.5, where the note is.
             Carry(p, 1.0f, std::sin(kPi * t));
             return p;
         },
         {},
         {{0.5f, kCarryNote}}},
        {"figure_knockback",
         1.0f,
         false,
         [](float t) {
             Pose p;
             // Out and back in half a sine: the body is thrown furthest back at phase 0.5 and is
             // upright again at the end.
             const float k = std::sin(kPi * t);
             p.ang[SPINE1][0] = -0.6f * k;
             p.ang[HEAD][0] = -0.4f * k;
             p.ang[LUPPER][2] = 1.3f * k;
             p.ang[RUPPER][2] = -1.3f * k;
             p.ang[LTHIGH][0] = p.ang[RTHIGH][0] = 0.8f * k;
             p.ang[LCALF][0] = p.ang[RCALF][0] = -1.0f * k;
             return p;
         },
         {}},
        {"figure_death",
         1.6f,
         false,
         [](float t) {
             Pose p;
             // The knees give way first and are fully bent at 0.4, while the fall sets in at 0.3,
             // so the two movements overlap.
             const float knees = t < 0.4f ? t / 0.4f : 1.0f;
             const float fall = t < 0.3f ? 0 : (t - 0.3f) / 0.7f;
             // The crouch fades as the fall goes on, which leaves the legs straight at the end. At
             // phase 0.65 knees is 1 and fall 0.5: the crouch is 0.3 and the pelvis offset -0.09 -
             // 0.375 = -0.465.
             Crouch(p, 0.6f * knees * (1 - fall));
             // the body tips back about the hips (the root's own turn is the person's facing)
             p.ang[PELVIS][0] = -0.5f * kPi * fall * fall;
             p.pelvisDy -= 0.75f * fall;
             p.ang[LUPPER][2] = 1.0f * fall;
             p.ang[RUPPER][2] = -1.0f * fall;
             return p;
         },
         {}},
    };
}

// Samples one table row into tracks in a fixed order: the rotations of bones 0 to 22, the root
// position at 23, the pelvis position at 24 and the notes, if there are any, at 25. The slots and
// anim.notes hold these local numbers until FigureGen_AddToDataset replaces them.
FigureAnim Build(const AnimDef& d) {
    FigureAnim out;
    out.name = d.name;
    // 30 keys and 4800 ticks a second put the keys 160 ticks apart: figure_run, 0.6 seconds long,
    // has 18 steps over 2880 ticks. Rounding keeps a product that lands just under a whole number
    // from losing a step.
    const int steps = int(std::lround(d.seconds * 30));
    const float ticks = d.seconds * 4800;
    out.anim.start = 0;
    out.anim.end = ticks;
    std::vector<AnimTrackWriter> rot(kFigureNumBones, AnimTrackWriter(KEY_LINQ));
    AnimTrackWriter rootPos(KEY_LINV), pelvisPos(KEY_LINV);
    // Runs up to and including steps, so both ends get a key: 19 keys for figure_run.
    for (int k = 0; k <= steps; ++k) {
        // A loop's last key repeats phase 0 instead of computing phase 1, where float sines come
        // out slightly off, so the two ends match exactly.
        const float phase = d.loop && k == steps ? 0.0f : float(k) / float(steps);
        const Pose p = d.pose(phase);
        const float time = ticks * float(k) / float(steps);
        for (int b = 0; b < kFigureNumBones; ++b) {
            Q_t q = Euler(p.ang[b]);
            if (b == ROOT) {
                const float ra[3] = {p.rootPitch, p.rootYaw, 0};
                q = Euler(ra);
            }
            rot[b].KeyQ(time, q);
        }
        rootPos.KeyV(time, {{0, 0, 0}});
        // The key holds the pelvis's whole offset from the root, bind offset included, not just
        // the pose's change.
        pelvisPos.KeyV(time, {{0, kBones[PELVIS].y + p.pelvisDy, p.pelvisDz}});
    }
    out.tracks = rot;
    out.tracks.push_back(rootPos);
    out.tracks.push_back(pelvisPos);
    for (int b = 0; b < kFigureNumBones; ++b) {
        SkelAnimW::Slot s;
        s.rot = b;
        s.boneType = kBones[b].type;
        // Root and pelvis are the two bones with position tracks; the other slots keep their
        // default pos.
        if (b == ROOT) s.pos = kFigureNumBones;
        if (b == PELVIS) s.pos = kFigureNumBones + 1;
        out.anim.slots.push_back(s);
    }
    if (!d.footsteps.empty() || !d.flagNotes.empty()) {
        AnimTrackWriter notes(KEY_NOTE);
        // Footsteps go in before flag notes and nothing sorts them by time. No row of Defs has
        // both and each list ascends, so the notes come out in time order; a row with both would
        // need merging here.
        for (float f : d.footsteps)
            notes.Note(f * ticks, 0, 0, Cinder::Crc32("footstep").Value());
        for (const auto& [f, flags] : d.flagNotes)
            notes.Note(f * ticks, flags);
        // Read before the push, while the size is still the index the note track is about to get.
        out.anim.notes = int(out.tracks.size());
        out.tracks.push_back(notes);
    }
    return out;
}

} // namespace

// Keeps the table's order, so a bone's index in the result is its Bone value, which the parents,
// markers and animation slots refer to.
std::vector<BoneW> FigureGen_Bones() {
    std::vector<BoneW> bones;
    for (const BoneDef& d : kBones) {
        BoneW b;
        b.pos = {{d.x, d.y, d.z}};
        b.parent = d.parent;
        b.type = d.type;
        bones.push_back(b);
    }
    return bones;
}

// Positions are offsets from the parent bone: the hand points lie 0.08 below the hand bones, the
// head point 0.15 above the head bone, at 1.8 in the bind pose.
std::vector<MarkerW> FigureGen_Markers() {
    MarkerW lhand, rhand, head;
    lhand.parent = LHAND;
    lhand.id = 0x21;
    lhand.pos = {{0, -0.08f, 0}};
    rhand.parent = RHAND;
    rhand.id = 0x22;
    rhand.pos = {{0, -0.08f, 0}};
    head.parent = HEAD;
    head.id = 0x23;
    head.pos = {{0, 0.15f, 0}};
    // the weapon points of the hands: what a person's hand weapons (the hero's fist trail) ride on
    MarkerW lweapon = lhand, rweapon = rhand;
    // The copies share the hand markers' parent and position and differ in their id alone.
    lweapon.id = 0x61;
    rweapon.id = 0x62;
    return {lhand, rhand, head, lweapon, rweapon};
}

std::vector<FigureAnim> FigureGen_Anims() {
    std::vector<FigureAnim> out;
    for (const AnimDef& d : Defs())
        out.push_back(Build(d));
    return out;
}

void FigureGen_AddToDataset(DatasetWriter& w) {
    // Also under its character name (level of detail 0).
    const std::vector<u8> bones = AnimW_BoneArray(FigureGen_Bones(), FigureGen_Markers());
    // Both names get the same bytes, so either hash leads to the same skeleton.
    w.Part(DATASET_BONES).Add(Cinder::Crc32("figure").Value(), bones);
    w.Part(DATASET_BONES).Add(Cinder::Crc32("figure_lod0").Value(), bones);
    VarArrayWriter& tracks = w.Part(DATASET_ANIMTRACK);
    VarArrayWriter& anims = w.Part(DATASET_SKELANIM);
    const std::vector<FigureAnim> all = FigureGen_Anims();
    std::vector<size_t> first; // addition number of each animation's first track
    for (const FigureAnim& a : all) {
        // Taken before the tracks go in, since the part may already hold others. If it was empty,
        // figure_idle starts at 0 and, having 25 tracks, figure_walk at 25.
        first.push_back(tracks.Count());
        for (size_t t = 0; t < a.tracks.size(); ++t)
            tracks.Add(Cinder::Crc32((a.name + "_" + std::to_string(t)).c_str()).Value(),
                       a.tracks[t].Bytes());
    }
    // Data-set references are element indices, known once every track is in (the hash orders them).
    for (size_t i = 0; i < all.size(); ++i) {
        SkelAnimW s = all[i].anim;
        // Turns a local track number into the final element index and keeps a negative reference
        // as -1. With the numbers above, figure_walk's pelvis position, local 24, is addition 25 +
        // 24 = 49, and IndexOf tells where that one ended up.
        const auto ref = [&](int r) { return r < 0 ? -1 : int(tracks.IndexOf(first[i] + size_t(r))); };
        for (auto& slot : s.slots) {
            slot.pos = ref(slot.pos);
            slot.rot = ref(slot.rot);
            slot.scale = ref(slot.scale);
        }
        s.notes = ref(s.notes);
        anims.Add(Cinder::Crc32(all[i].name.c_str()).Value(), AnimW_SkelAnimDataset(s));
    }
}
