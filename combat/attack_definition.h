// Attack definitions: the "attackdefinition" record, the button mapping, one attack bound to its
// descriptor, and the chains of alternatives handed to the attack choice.
#pragma once
#include <memory>

#include "combat/attack_attributes.h"
#include "core/crc32.h"
#include "core/script/kestrel_object.h"
#include "host/os/types.h"

class AttackDefinition : public KestrelObject {
  public:
    static constexpr u32 kDescType = Cinder::Crc32("attackdefinition").Value();
    static constexpr u32 kListType = Cinder::Crc32("attacklist").Value();
    static constexpr u32 kDescListType = Cinder::Crc32("attackdescriptorlist").Value();
    static constexpr u32 kButtonMappingType = Cinder::Crc32("attackbuttonmapping").Value();

    // Attack flags, in the bit order of their names.
    enum : u32 {
        AF_INTERRUPTIBLE = 0x1,
        AF_AIR = 0x2,
        AF_AUTOAIM = 0x4,
        AF_RANGED = 0x8,
        AF_UNLOCKED = 0x10,
        AF_FWD_ATTACK = 0x20,
        AF_FINISHING_MOVE = 0x40,
        AF_OVERRIDE_AIMING = 0x80,
        AF_COUNTER = 0x100,
        AF_IN_IS_AIR = 0x200,
        AF_TRAVEL_IS_AIR = 0x400,
        AF_ATTACK_IS_AIR = 0x800,
        AF_OUT_IS_AIR = 0x1000,
        AF_GROUND_ATTACK = 0x2000,
        AF_LOOP_TRAVEL_ANIM = 0x4000,
        AF_REGEN_ENERGY = 0x8000,
        AF_MOVE_FORWARD = 0x10000,
        AF_ALWAYS_PLAY_OUT = 0x20000,
        AF_NO_QUEUE = 0x40000,
        AF_HOLD = 0x80000,
        AF_AIR_DASH = 0x100000,
        AF_CONTAINER_ONLY = 0x200000, // no name: never chosen against a target that is not a container
    };
    static constexpr int kNumFlagNames = 21;
    static const char* const gAttackDefBitfieldStr[kNumFlagNames];

    // Weapon slots: the person's weapon containers.
    enum WeaponLocation : s32 {
        WL_LEFT_HAND = 0,
        WL_RIGHT_HAND = 1,
        WL_LEFT_FOOT = 2,
        WL_RIGHT_FOOT = 3,
        WL_HEAD = 4,
        WL_NUM = 5,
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
        AttackAttributesTable attributes; // count (at most 5) and the pairs
    };

    AttackDefinition() = default;
    ~AttackDefinition() override = default;

    // Binds the descriptor of that id and takes the trigger buttons and shift flag from the button
    // mapping row of its button id (both cleared when there is none).
    void changeDescriptor(int id);
    // Told by its owner as descriptor records go (DescMgr::Holder): when its record is among them, it
    // goes on with a copy of it, so a mission unloading the record's file mid-combo changes nothing.
    void KeepIfGoing();
    u32 getActivateMsg(int slot) const;
    u32 getDeactivateMsg(int slot) const;
    // An "unblockable" attribute among those in use, with a factor above 0.
    bool isUnblockable() const;

    // The descriptor's flag word has the flag (false without a descriptor).
    bool HasFlag(u32 flag) const { return mpDesc && (mpDesc->flags & flag) != 0; }

    s32 mnDescId = 0;
    u32 mnTriggerButtons = 0;
    u8 mbUseShift = 0;
    const AttackDefinitionDesc* mpDesc = nullptr;

  private:
    std::unique_ptr<AttackDefinitionDesc> mpKept; // the copy, once the record went
};
static_assert(sizeof(AttackDefinition::AttackDefinitionDesc) == 200,
              "an attackdefinition record is 200 bytes");

// The AI's melee action owns these.
class AiAttackDefinition : public AttackDefinition {
  public:
    AiAttackDefinition() = default;
    ~AiAttackDefinition() override = default;
};

// "attacklist": the alternatives of one combo step.
struct AttackListDesc {
    static constexpr int kMax = 7;
    s32 count;
    u32 attackDef[kMax];
};
static_assert(sizeof(AttackListDesc) == 32, "an attacklist record is 32 bytes");

// "attackDescriptorList": the steps of a combo.
struct AttackDescriptorListDesc {
    static constexpr int kMax = 3;
    s32 count;
    u32 list[kMax];
};
static_assert(sizeof(AttackDescriptorListDesc) == 16, "an attackDescriptorList record is 16 bytes");

// "attackbuttonmapping": the trigger buttons of each button id.
struct AttackButtonMappingDesc {
    struct Row {
        u32 buttonID;
        s32 useshift;
        u32 triggerbuttons;
    };
    static constexpr int kMax = 5;
    s32 count;
    Row rows[kMax];
};
static_assert(sizeof(AttackButtonMappingDesc) == 64, "an attackbuttonmapping record is 64 bytes");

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

// The button names' parser and printer of "triggerbuttons".
struct AttackDefinitionBitField {
    static int ParseBitFieldStr(const char* text);
    static void ParseBitFieldToStr(int bits, char* out, int outSize);
};
