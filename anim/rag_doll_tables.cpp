// The built-in ragdoll: body and constraint frames of the eleven pieces in the bind-pose model space.
#include "anim/rag_doll.h"

namespace {
// Degrees to radians, the unit PieceInfo keeps its limits in: D(90) gives about 1.5708. Being
// constexpr, it leaves the tables plain constant data with no conversion at run time.
constexpr f32 D(f32 degrees) {
    return degrees * (3.14159265358979f / 180.0f);
}
// The value-initialisation is there so that the vector holds defined values before the members are
// assigned, which a constexpr function needs in older language standards.
constexpr V_t V(f32 x, f32 y, f32 z) {
    V_t v{};
    v.x = x, v.y = y, v.z = z;
    return v;
}
constexpr s32 kBox = 1, kCapsule = 0, kRagdollJoint = 0, kHinge = 1;
} // namespace

// Indexed by RagDollPiece, so entry 2, the head, is bone type 1. The same numbers stand in the
// bone column of RAGDOLL_ROWS; change both together, or the two disagree about which bone a piece
// follows.
const s32 RagDoll::maPieceBoneTypes[kRagDollNumPieces] = {31, 33, 1, 38, 57, 39, 58, 75, 93, 76, 94};

// clang-format off
#define RAGDOLL_ROWS(PELVIS_LIMITS, ULEG_L_LIMITS, ULEG_R_LIMITS, LLEG_LIMITS)                                  \
    {                                                                                                           \
        {V(0, 1, 0), V(0, 0, 1), V(0, 1.07f, 0), V(0, 1, 0), V(0, 0, 1), V(0, 1.07f, 0), V(0, 1, 0), kBox, 0.25f,  \
         0.3f, 0.2f, 31, -1, kRagdollJoint, PELVIS_LIMITS, 0.1f},                                               \
        {V(0, 1, 0), V(0, 0, 1), V(0, 1.32f, 0), V(0, 1, 0), V(0, 0, 1), V(0, 1.32f, 0), V(0, 1.2f, 0), kBox,     \
         0.25f, 0.3f, 0.2f, 33, 0, kRagdollJoint, {D(-5), D(5), D(-90), D(90), D(15)}, 0.1f},                   \
        {V(0, 1, 0), V(0, 0, 1), V(0, 1.6f, 0), V(0, 1, 0), V(0, 0, 1), V(0, 1.6f, 0), V(0, 1.6f, 0), kCapsule,   \
         0.1f, 0.1f, 0, 1, 1, kRagdollJoint, {D(-5), D(5), D(-20), D(90), D(20)}, 50.0f},                       \
        {V(1, 0, 0), V(0, 0, 1), V(0.35f, 1.45f, 0), V(1, 0, 0), V(0, 0, 1), V(0.35f, 1.45f, 0),                 \
         V(0.2f, 1.45f, 0), kCapsule, 0.3f, 0.05f, 0, 38, 1, kRagdollJoint, {D(-5), D(5), D(-5), D(65), D(80)},  \
         0.1f},                                                                                                 \
        {V(-1, 0, 0), V(0, 0, 1), V(-0.35f, 1.45f, 0), V(-1, 0, 0), V(0, 0, 1), V(-0.35f, 1.45f, 0),             \
         V(-0.2f, 1.45f, 0), kCapsule, 0.3f, 0.05f, 0, 57, 1, kRagdollJoint,                                    \
         {D(-5), D(5), D(-5), D(65), D(80)}, 0.1f},                                                             \
        {V(1, 0, 0), V(0, 1, 0), V(0.6f, 1.45f, 0), V(1, 0, 0), V(0, 1, 0), V(0.6f, 1.45f, 0),                   \
         V(0.45f, 1.45f, 0), kCapsule, 0.3f, 0.05f, 0, 39, 3, kHinge, {D(-80), D(-10), 0, 0, 0}, 0.1f},         \
        {V(-1, 0, 0), V(0, 1, 0), V(-0.6f, 1.45f, 0), V(-1, 0, 0), V(0, 1, 0), V(-0.6f, 1.45f, 0),               \
         V(-0.45f, 1.45f, 0), kCapsule, 0.3f, 0.05f, 0, 58, 4, kHinge, {D(10), D(80), 0, 0, 0}, 0.1f},          \
        {V(0, -1, 0), V(1, 0, 0), V(0.1f, 0.7f, 0), V(0, -0.866f, 0.5f), V(1, 0, 0), V(0.1f, 0.78f, 0.1f),       \
         V(0.1f, 0.95f, 0), kCapsule, 0.4f, 0.08f, 0, 75, 0, kRagdollJoint, ULEG_L_LIMITS, 0.1f},               \
        {V(0, -1, 0), V(1, 0, 0), V(-0.1f, 0.7f, 0), V(0, -0.866f, 0.5f), V(1, 0, 0), V(-0.1f, 0.78f, 0.1f),     \
         V(-0.1f, 0.95f, 0), kCapsule, 0.4f, 0.08f, 0, 93, 0, kRagdollJoint, ULEG_R_LIMITS, 0.1f},              \
        {V(0, -1, 0), V(1, 0, 0), V(0.1f, 0.3f, 0), V(0, -1, 0), V(1, 0, 0), V(0.1f, 0.38f, 0.2f),               \
         V(0.1f, 0.6f, 0.2f), kCapsule, 0.4f, 0.07f, 0, 76, 7, kHinge, LLEG_LIMITS, 0.1f},                      \
        {V(0, -1, 0), V(1, 0, 0), V(-0.1f, 0.3f, 0), V(0, -1, 0), V(1, 0, 0), V(-0.1f, 0.38f, 0.2f),             \
         V(-0.1f, 0.6f, 0.2f), kCapsule, 0.4f, 0.07f, 0, 94, 8, kHinge, LLEG_LIMITS, 0.1f},                     \
    }

// Wraps five limits as one macro argument: the parentheses of L5 keep its commas together, where a
// bare braced list would be split into several arguments of RAGDOLL_ROWS. The order is that of
// PieceInfo::limits, and a hinge uses the first two only.
#define L5(a, b, c, d, e) {D(a), D(b), D(c), D(d), D(e)}

// The pelvis has no parent, hence its zero limits. The upper legs share the plane axis (1, 0, 0),
// so their plane ranges are mirrored: -2.5 to 45 degrees on the left, -45 to 2.5 on the right. The
// lower legs are hinges running from 10 to 100 degrees, stored as about 0.175 to 1.745.
const RagDoll::PieceInfo RagDoll::maPieceInfo[kRagDollNumPieces] =
    RAGDOLL_ROWS(L5(0, 0, 0, 0, 0), L5(-5, 5, -2.5f, 45, 55), L5(-5, 5, -45, 2.5f, 55), L5(10, 100, 0, 0, 0));

// Full rows with the same frames, sizes and parents as maPieceInfo, since both expand one macro;
// an edit to a shared row changes both tables. Only the limits passed in differ: the upper legs'
// cone opens from 55 to 80 degrees and the lower-leg hinges run from -90 to 90.
const RagDoll::PieceInfo RagDoll::maCrouchedConstraints[kRagDollNumPieces] =
    RAGDOLL_ROWS(L5(-90, 90, -90, 90, 180), L5(-5, 5, -2.5f, 45, 80), L5(-5, 5, -45, 2.5f, 80),
                 L5(-90, 90, -90, 90, 180));
// clang-format on
