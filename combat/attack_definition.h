// An attack definition as the person reads it: its flag word, the message that switches its weapons'
// collision off, and the weapon locations. Stand-in until the combat subsystem lands: only the parts
// the person uses.
#pragma once
#include "host/os/types.h"

struct AttackDefinition {
    enum WeaponLocation : s32 { LEFT_HAND = 0, RIGHT_HAND = 1, LEFT_FOOT = 2, RIGHT_FOOT = 3, HEAD = 4 };
    enum Flags : u32 {
        FLAG_COUNTER = 1u << 0,
        FLAG_INTERRUPTIBLE = 1u << 1,
        FLAG_IN_IS_AIR = 1u << 2,
        FLAG_TRAVEL_IS_AIR = 1u << 3,
        FLAG_ATTACK_IS_AIR = 1u << 4,
        FLAG_OUT_IS_AIR = 1u << 5,
        FLAG_UNBLOCKABLE = 1u << 6,
    };
    u32 flags = 0;
    s32 deactivateCollision = 0; // message key sent to the weapons to end their collision

    bool HasFlag(u32 f) const { return (flags & f) != 0; }
    bool isUnblockable() const { return HasFlag(FLAG_UNBLOCKABLE); }
};
