// The attributes an attack carries to the person it hits: up to five {attribute key, strength}
// entries. Given by the attacker and read only; a null table counts as one without entries.
#pragma once
#include "host/os/types.h"

struct AttackAttributesTable {
    static constexpr int kMaxEntries = 5;
    struct Entry {
        s32 key;    // name key of the attribute
        f32 factor; // the attack's strength for it
    };
    u32 count = 0; // entries in use
    Entry entries[kMaxEntries] = {};
};
