// Name keys of attack types, attributes, animation and hit types that hits compare by value.
#pragma once
#include "core/crc32.h"

namespace PersonHitKeys {

// Turns names into signed 32-bit numbers at compile time, so that a hit compares integers instead
// of strings. Because Key is constexpr, its results can serve as case labels in IsDeathType.
// Constants written directly as a number are cast to the same type and compare in the same way.
constexpr s32 Key(const char* name) {
    return s32(Cinder::Private::Crc32OfNameConst(name));
}

// Attack types.
constexpr s32 kAttackAoe = Key("attack_aoe");
constexpr s32 kAttackMagic = Key("attack_magic");
constexpr s32 kAttackPlayerLaser = Key("attack_player_laser");
constexpr s32 kAttackDamageZone = Key("attack_damagezone");
constexpr s32 kAttackKnockback = Key("attack_knockback");
constexpr s32 kAttackLaser = Key("attack_laser");
constexpr s32 kAttackBottomlessPit = Key("attack_bottomlesspit");
constexpr s32 kAttackMelee = Key("attack_melee");
constexpr s32 kAttackCharge = Key("attack_charge");
constexpr s32 kAttackRange = Key("attack_range");
// Not a case in IsDeathType, so it is refused there like an unknown type.
constexpr s32 kAll = Key("all");

// Attack types that make a final death type (together with 0).
inline bool IsDeathType(s32 type) {
    // The compiler refuses two equal case labels, so a name added here that hashes to the value of
    // another one, or to 0, stops the build instead of merging two types.
    switch (type) {
    case 0:
    case kAttackAoe:
    case kAttackMagic:
    case kAttackPlayerLaser:
    case kAttackDamageZone:
    case kAttackKnockback:
    case kAttackLaser:
    case kAttackBottomlessPit:
    case kAttackMelee:
    case kAttackCharge:
    case kAttackRange:
        return true;
    default:
        return false;
    }
}

// Animation types of the hit animation list.
constexpr s32 kAnimHit = Key("hit");
constexpr s32 kAnimKnockdown = Key("knockdown");
constexpr s32 kAnimBlock = Key("block");
constexpr s32 kAnimDeath = Key("death");
constexpr s32 kAnimPartBlocked = s32(0x6FF9EAC0);
// Hit types.
constexpr s32 kHitKnockback = Key("knockback");
constexpr s32 kHitGround = Key("ground");
// The cast keeps the bits but turns values above 0x7FFFFFFF negative, as here; 0x25EB89AB further
// down stays positive. Test keys for equality, not for order.
constexpr s32 kHitLowStability = s32(0xC1151FD2);
// Directions.
constexpr s32 kFront = Key("front");
constexpr s32 kBehind = Key("behind");
constexpr s32 kLeft = Key("left");
constexpr s32 kRight = Key("right");

// Attributes.
constexpr s32 kUnblockable = Key("unblockable");
constexpr s32 kStrong = Key("strong");
constexpr s32 kShakeStrength = s32(0x9A34F337);
constexpr s32 kShakeTime = s32(0x8971D377);
constexpr s32 kFixedKnockback = Key("fixed_knockback");
constexpr s32 kMagnet = Key("magnet");
constexpr s32 kWebshot = Key("webshot");
constexpr s32 kStun = Key("stun");
constexpr s32 kDizzy = Key("dizzy");
constexpr s32 kAiStun = Key("aistun");
constexpr s32 kStunKey = s32(0x25EB89AB);
constexpr s32 kHeavyStun = Key("heavystun"); // behaves exactly as "stun"
// Same text, hence same value, as kHitKnockback above: the number alone does not tell an attribute
// from a hit type, so the caller must know which list it is reading.
constexpr s32 kKnockback = Key("knockback");
constexpr s32 kStability = Key("stability");
// Equal to kAnimKnockdown in the same way.
constexpr s32 kKnockdown = Key("knockdown");
constexpr s32 kAttackerKill = s32(0xEAA0C118);
constexpr s32 kInstakill = Key("instakill");
constexpr s32 kFire = Key("fire");
constexpr s32 kAcid = Key("acid");
constexpr s32 kElectric = Key("electric");
constexpr s32 kBurnA = s32(0x4E78D052);
constexpr s32 kBurnB = s32(0x56E94F1A);
constexpr s32 kFreeze = Key("freeze");
constexpr s32 kShadowFreeze = Key("shadowfreeze");
constexpr s32 kEffectOnly = s32(0x2DBCED37);
constexpr s32 kNonPlayerDamage = s32(0x92810226);
constexpr s32 kInterrupt = s32(0x1800D837);
constexpr s32 kSpecial = Key("special");

// Material property types.
constexpr s32 kMaterialAnim = Key("anim");
constexpr s32 kMaterialAttribute = Key("attribute");
constexpr s32 kPlayerMatrix = Key("player_matrix");
constexpr s32 kMsgDestroy = Key("destroy");
constexpr s32 kMsgStart = Key("start");

} // namespace PersonHitKeys
