// Attack definitions: the "attackdefinition" record, the button mapping, one attack bound to its
// descriptor, and the chains of alternatives handed to the attack choice.
#pragma once
#include "core/crc32.h"
#include "core/script/kestrel_object.h"
#include "host/os/types.h"

class AttackDefinition : public KestrelObject {
  public:
    static constexpr u32 kDescType = Cinder::Crc32("attackdefinition").Value();

    // Attack flags.
    enum : u32 {
        AF_INTERRUPTIBLE = 0x1,
        AF_RANGED = 0x8,
        AF_UNLOCKED = 0x10,
        AF_COUNTER = 0x100,
        AF_IN_IS_AIR = 0x200,
        AF_TRAVEL_IS_AIR = 0x400,
        AF_ATTACK_IS_AIR = 0x800,
        AF_OUT_IS_AIR = 0x1000,
        AF_NO_QUEUE = 0x40000,
    };

    struct AttributeDesc {
        u32 name;
        f32 factor;
    };
    // The "attackdefinition" record, also the layout of binary descriptor files.
    struct AttackDefinitionDesc {
        u32 inanim, travelanim, attackanim, outanim, aimanim, animmask;
        f32 blendtime, attackdist, attackoutdist, dmgmultiplier, turnspeed, attackRange, mindist, maxdist;
        f32 travelAnimSpeed, travelSpeed;
        u32 targettype, hitType, hitDir, flags;
        u32 weaponMsgs[10]; // activate and deactivate message of each of the five weapon slots
        u32 activatecollision, deactivatecollision, soundeffect, insoundeffect, buttonid, type;
        f32 energycost, energycostpersec;
        u32 unused;
        s32 numAttributes;
        AttributeDesc attributes[5];
    };

    AttackDefinition() = default;
    ~AttackDefinition() override = default;

    // Binds the descriptor of that id and takes the trigger buttons and shift flag from the button
    // mapping row of its button id (both cleared when there is none).
    void changeDescriptor(int id);

    // The descriptor's flag word has the flag (false without a descriptor).
    bool HasFlag(u32 flag) const { return mpDesc && (mpDesc->flags & flag) != 0; }

    s32 mnDescId = 0;
    u32 mnTriggerButtons = 0;
    u8 mbUseShift = 0;
    const AttackDefinitionDesc* mpDesc = nullptr;
};
static_assert(sizeof(AttackDefinition::AttackDefinitionDesc) == 200,
              "an attackdefinition record is 200 bytes");

// One alternative of a combo step.
struct Attack {
    AttackDefinition* definition;
    Attack* next;
};

// One step of a combo: its first alternative and the next step.
struct AttackListNode {
    const Attack* first;
    AttackListNode* next;
};
