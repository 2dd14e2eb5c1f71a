// The descriptor type "PlayerInput".
#include <cstddef>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "character/player_input.h"

namespace {
// Limits shared by the two macros below. Each step is a five-hundredth of its maximum, and the
// angles are radians, so 0.785 is about 45 degrees.
constexpr f32 kAccelMax = 3.2f, kAccelStep = 0.0064000003f, kAngleMax = 0.785f, kAngleStep = 0.0015700001f;

// Both macros fix the minimum at 0 and take just the name, field and default. They are undefined
// after the table so that the short names do not spread.
#define ACCEL(name, field, def)                                                                              \
    Desc::Float(DESC_FLOAT, name, offsetof(PlayerInputDesc, field), def, 0, kAccelMax, kAccelStep)
#define ANGLE(name, field, def)                                                                              \
    Desc::Float(DESC_FLOAT, name, offsetof(PlayerInputDesc, field), def, 0, kAngleMax, kAngleStep)

// Two rows are written out in full because their ranges differ: the vertical threshold ends at 1
// and the scale factor at 5.
const DescriptorEntry aPlayerInputRows[] = {
    Desc::Group("wiimote"),
    ACCEL("wiimote_min_accel", wiimoteMinAccel, 0.1f),
    ACCEL("aoe_min_accel", aoeMinAccel, 0.85f),
    Desc::Float(DESC_FLOAT, "aoe_vert_threshold", offsetof(PlayerInputDesc, aoeVertThreshold), 0.87f, 0, 1,
                0.002f),
    ACCEL("fireball_min_accel", fireballMinAccel, 0.1f),
    ANGLE("fireball_angle", fireballAngle, 0.524f),
    ACCEL("magic_min_accel", magicMinAccel, 0.1f),
    ANGLE("magic_angle", magicAngle, 0.524f),
    Desc::Float(DESC_FLOAT, "scale_factor", offsetof(PlayerInputDesc, scaleFactor), 3, 0, 5, 0.01f),
    Desc::Group("nunchuk"),
    ACCEL("nunchuk_min_accel", nunchukMinAccel, 0.1f),
};
#undef ACCEL
#undef ANGLE
} // namespace

void PlayerInputDesc_Register() {
    // The id is hashed from the lower-case name although the registered name is mixed case. Unlike
    // the player type, this one passes null for both the fix-up and the byte-order function.
    DescMgr::RegisterType(int(Cinder::Crc32("playerinput").Value()), "PlayerInput", nullptr, nullptr,
                          int(sizeof(PlayerInputDesc)), aPlayerInputRows,
                          int(sizeof aPlayerInputRows / sizeof aPlayerInputRows[0]), nullptr);
}
