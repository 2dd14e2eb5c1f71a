// The "player" descriptor type: its rows, byte order and colour fix-up.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "player/player.h"

namespace {

typedef PlayerDesc::CurvePoint CurvePoint;

// Each row ties a script name to a field offset; float rows then give default, minimum, maximum
// and step, the step being a five-hundredth of the range (0 to 10 steps by 0.02). The rows after
// an Array row describe one element, so their offsets count from the element: "input" is relative
// to CurvePoint, and "attackdef" sits at 0 because its element is a bare u32.
const DescriptorEntry aPlayerDescriptor[] = {
    Desc::Group("person"),
    Desc::Int(DESC_KEY, "persondesc", offsetof(PlayerDesc, persondesc), 0),
    Desc::Int(DESC_KEY, "chardesc", offsetof(PlayerDesc, chardesc), 0),
    Desc::Int(DESC_KEY, "animdesc", offsetof(PlayerDesc, animdesc), 0),
    Desc::Group("face"),
    Desc::Float(DESC_FLOAT, "turnspeed", offsetof(PlayerDesc, turnspeed), 5, 0, 10, 0.02f),
    Desc::Float(DESC_ANGLE, "anglethreshold", offsetof(PlayerDesc, anglethreshold), 0.61086524f, 0,
                1.5707964f, 0.0031415927f),
    Desc::Group("movement"),
    Desc::Float(DESC_FLOAT, "acc", offsetof(PlayerDesc, acc), 1000, 0, 100, 0.2f),
    Desc::Float(DESC_FLOAT, "dec", offsetof(PlayerDesc, dec), 1000, 0, 100, 0.2f),
    Desc::Float(DESC_FLOAT, "aimfactor", offsetof(PlayerDesc, aimfactor), 0.5f, 0, 1, 0.002f),
    Desc::Array("aimcurve", offsetof(PlayerDesc, aimcurve), 10, sizeof(CurvePoint),
                offsetof(PlayerDesc, numAimCurve)),
    Desc::Float(DESC_FLOAT, "input", offsetof(CurvePoint, input), 0, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "response", offsetof(CurvePoint, response), 0, 0, 1, 0.002f),
    Desc::Group("randomidle"),
    Desc::Float(DESC_FLOAT, "basetime", offsetof(PlayerDesc, basetime), 15, 0, 100, 0.2f),
    Desc::Float(DESC_FLOAT, "variance", offsetof(PlayerDesc, variance), 5, 0, 100, 0.2f),
    Desc::Group("vosetup"),
    Desc::Int(DESC_KEY, "function", offsetof(PlayerDesc, function), 0),
    Desc::Group("Input"),
    Desc::Int(DESC_KEY, "moveadjustment", offsetof(PlayerDesc, moveadjustment), 0),
    Desc::Group("listener"),
    Desc::Float(DESC_FLOAT, "Radius", offsetof(PlayerDesc, radius), 3, 0, 25, 0.05f),
    Desc::Group("tracers"),
    Desc::Vector("offsetfromcamera", offsetof(PlayerDesc, offsetfromcamera), 0, -0.5f, 1),
    Desc::Vector("color", offsetof(PlayerDesc, color), 255, 255, 255),
    Desc::Float(DESC_FLOAT, "life", offsetof(PlayerDesc, life), 0.5f, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "width", offsetof(PlayerDesc, width), 0.05f, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "maxflydist", offsetof(PlayerDesc, maxflydist), 15, 0, 100, 0.2f),
    Desc::Int(DESC_KEY, "texture", offsetof(PlayerDesc, texture), 0),
    Desc::Int(DESC_KEY, "particles", offsetof(PlayerDesc, particles), 0),
    Desc::Array("startattacks", offsetof(PlayerDesc, startattacks), 45, sizeof(u32),
                offsetof(PlayerDesc, numStartAttacks)),
    Desc::Int(DESC_KEY, "attackdef", 0, 0),
    Desc::Group("targeting"),
    Desc::Int(DESC_KEY, "targeteffect", offsetof(PlayerDesc, targeteffect), 0),
};
constexpr int kPlayerDescRows = int(sizeof aPlayerDescriptor / sizeof aPlayerDescriptor[0]);
// Group and Array rows count too. Adding or removing a row means changing this number, and the
// same count drives both the registration and the byte swap.
static_assert(kPlayerDescRows == 35, "the player descriptor has 35 rows");

void PlayerDesc_FlipEndian(void* record) {
    PlayerDesc image;
    // The swap needs an untouched source while it rewrites the record, so the bytes are copied out
    // first. The image is dropped on return and the result stays in the record.
    std::memcpy(&image, record, sizeof image);
    DescMgr::SwapByEntries(record, &image, aPlayerDescriptor, kPlayerDescRows, 0);
    // The array counts are cut by the loader, which names the record.
}

} // namespace

// Scales the colour from 0..255 to 0..1 in place: 255 becomes 1 and 51 becomes 0.2. It must run
// once per record, since a second pass would turn 1 into about 0.004, and it needs the floats
// already in host byte order.
void PlayerDesc_Fixup(void* record) {
    auto* d = static_cast<PlayerDesc*>(record);
    d->color.x *= 0.003921569f;
    d->color.y *= 0.003921569f;
    d->color.z *= 0.003921569f;
}

const PlayerDesc* PlayerDesc_Find(int nameKey) {
    // The cast relies on PlayerDesc_Register using the same kTypeId with PlayerDesc's size and
    // rows.
    return static_cast<const PlayerDesc*>(DescMgr::FindID(nameKey, int(Player::kTypeId)));
}

void PlayerDesc_Register() {
    DescMgr::RegisterType(int(Player::kTypeId), "player", nullptr, PlayerDesc_Fixup, int(sizeof(PlayerDesc)),
                          aPlayerDescriptor, kPlayerDescRows, PlayerDesc_FlipEndian);
    // The struggle descriptor type has no entry point of its own here; it is registered along with
    // the player's.
    PlayerStateStruggle::StruggleDesc_Register();
}
