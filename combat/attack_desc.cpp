// The attack descriptor types and AttackDefinition's binding to its descriptor and button mapping.
#include "combat/attack_desc.h"

#include <cstddef>
#include <cstring>

#include "combat/attack_definition.h"
#include "core/bitfield.h"
#include "core/script/desc_mgr.h"
#include "core/input/input_mgr.h"

// A name's place in this table is its flag bit: "interruptible" at index 0 is bit 0, and
// "air_dash" at index 20 is bit 20. Inserting or moving a name changes what existing flag words
// mean, so new names belong at the end, with kNumFlagNames raised to match.
const char* const AttackDefinition::gAttackDefBitfieldStr[kNumFlagNames] = {
    "interruptible",  "air",           "autoaim",     "ranged",        "unlocked",      "fwd_attack",
    "finishing_move", "override_aiming", "counter",   "in_is_air",     "travel_is_air", "attack_is_air",
    "out_is_air",     "ground_attack", "loop_travel_anim", "regen_energy", "move_forward",
    "always_play_out", "no_queue",     "hold",        "air_dash"};

// Button names come from the input manager's table of 32 strings, one for each bit of the result.
// The const_cast only fits the parser's parameter type.
int AttackDefinitionBitField::ParseBitFieldStr(const char* text) {
    return ParseBitField(text, const_cast<const char**>(InputMgr::mInputButtonStrings), 32);
}

// Inverse of ParseBitFieldStr over the same name table. The names are first joined in a local
// 512-byte buffer and then cut to the caller's size, so a short out receives a truncated list.
void AttackDefinitionBitField::ParseBitFieldToStr(int bits, char* out, int outSize) {
    char text[512] = "";
    BitField2String(bits, text, const_cast<const char**>(InputMgr::mInputButtonStrings), 32);
    std::strncpy(out, text, size_t(outSize));
    // strncpy writes no terminator when the text fills the buffer, so the last byte is forced to
    // zero. With an outSize of 0 there is no last byte to write.
    if (outSize > 0) out[outSize - 1] = 0;
}

namespace {

typedef AttackDefinition::AttackDefinitionDesc AttackDesc;
typedef AttackButtonMappingDesc::Row ButtonMapRow;

// Default of the "hitDir" row, the one key row of the attack table whose default is not 0. The
// cast is needed because the value does not fit a positive s32.
constexpr s32 kDefaultHitDir = s32(0xFEFB62F6u);
constexpr f32 kMaxTurnDegrees = 720.0f; // 12.566 radians

#define ATTACK_KEY(name, field) Desc::Int(DESC_KEY, name, offsetof(AttackDesc, field), 0)
// The same 0 to 10 range serves distances, speeds and the damage multiplier alike. The last
// argument is 1/500 of the range (10 / 500 = 0.02), a ratio the other float rows and the angle row
// keep too, as in 720 / 500 = 1.44.
#define ATTACK_DIST(name, field, def) Desc::Float(DESC_FLOAT, name, offsetof(AttackDesc, field), def, 0, 10, 0.02f)
// Each weapon slot owns two neighbouring 4-byte messages, activate first. Slot 2 lands at byte
// offsets 16 and 20 of weaponMsgs, which are elements 4 and 5, the same ones getActivateMsg(2) and
// getDeactivateMsg(2) read.
#define WEAPON_GROUP(group, slot)                                                                            \
    Desc::Group(group), Desc::Int(DESC_KEY, "activateeffect", offsetof(AttackDesc, weaponMsgs) + 8 * (slot), 0), \
        Desc::Int(DESC_KEY, "deactivateeffect", offsetof(AttackDesc, weaponMsgs) + 8 * (slot) + 4, 0)

// Offsets count from the start of the record, except in the last two rows. "name" and "factor"
// describe one element of the "attackattribute" array, so their offsets count from the start of an
// Entry and they have to stay behind the Array row.
const DescriptorEntry aAttackDefinition[] = {
    Desc::Group("attackinfo"),
    ATTACK_KEY("inanim", inanim),
    ATTACK_KEY("travelanim", travelanim),
    ATTACK_KEY("attackanim", attackanim),
    ATTACK_KEY("outanim", outanim),
    ATTACK_KEY("aimanim", aimanim),
    ATTACK_KEY("animmask", animmask),
    Desc::Float(DESC_FLOAT, "blendtime", offsetof(AttackDesc, blendtime), 0.034f, 0, 1, 0.002f),
    ATTACK_DIST("attackdist", attackdist, 0),
    ATTACK_DIST("attackoutdist", attackoutdist, 0),
    ATTACK_DIST("dmgmultiplier", dmgmultiplier, 1),
    Desc::Float(DESC_ANGLE, "turnspeed", offsetof(AttackDesc, turnspeed), 0, 0, kMaxTurnDegrees, 1.44f),
    ATTACK_DIST("attackRange", attackRange, 3),
    ATTACK_DIST("mindist", mindist, 0),
    ATTACK_DIST("maxdist", maxdist, 0),
    ATTACK_DIST("travelAnimSpeed", travelAnimSpeed, 1),
    ATTACK_DIST("travelSpeed", travelSpeed, 1),
    ATTACK_KEY("targettype", targettype),
    ATTACK_KEY("hitType", hitType),
    Desc::Int(DESC_KEY, "hitDir", offsetof(AttackDesc, hitDir), kDefaultHitDir),
    Desc::Names(DESC_BITS, "flags", offsetof(AttackDesc, flags), AttackDefinition::gAttackDefBitfieldStr,
                AttackDefinition::kNumFlagNames, 0),
    ATTACK_KEY("activatecollision", activatecollision),
    ATTACK_KEY("deactivatecollision", deactivatecollision),
    ATTACK_KEY("soundeffect", soundeffect),
    ATTACK_KEY("insoundeffect", insoundeffect),
    ATTACK_KEY("buttonid", buttonid),
    ATTACK_KEY("type", type),
    Desc::Float(DESC_FLOAT, "energycost", offsetof(AttackDesc, energycost), 0, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "energycostpersec", offsetof(AttackDesc, energycostpersec), 0, 0, 1, 0.002f),
    WEAPON_GROUP("lefthandweapon", 0),
    WEAPON_GROUP("righthandweapon", 1),
    WEAPON_GROUP("leftfootweapon", 2),
    WEAPON_GROUP("rightfootweapon", 3),
    WEAPON_GROUP("headweapon", 4),
    Desc::Array("attackattribute", offsetof(AttackDesc, attributes.entries), AttackAttributesTable::kMaxEntries,
                sizeof(AttackAttributesTable::Entry), offsetof(AttackDesc, attributes.count)),
    Desc::Int(DESC_KEY, "name", offsetof(AttackAttributesTable::Entry, key), 0),
    Desc::Float(DESC_FLOAT, "factor", offsetof(AttackAttributesTable::Entry, factor), 0, -100000, 100000, 400),
};
constexpr int kAttackDefinitionRows = int(sizeof aAttackDefinition / sizeof aAttackDefinition[0]);

// The array holds bare 4-byte keys, so its single element row sits at offset 0 with a stride of 4.
const DescriptorEntry aAttackList[] = {
    Desc::Array("attackList", offsetof(AttackListDesc, attackDef), AttackListDesc::kMax, 4,
                offsetof(AttackListDesc, count)),
    Desc::Int(DESC_KEY, "attackDef", 0, 0),
};
const DescriptorEntry aAttackDescriptorList[] = {
    Desc::Array("descList", offsetof(AttackDescriptorListDesc, list), AttackDescriptorListDesc::kMax, 4,
                offsetof(AttackDescriptorListDesc, count)),
    Desc::Int(DESC_KEY, "List", 0, 0),
};

int ButtonsFromText(const char* text) {
    return AttackDefinitionBitField::ParseBitFieldStr(text);
}
void ButtonsToText(int bits, char* out, int outSize) {
    AttackDefinitionBitField::ParseBitFieldToStr(bits, out, outSize);
}

// The three rows after the Array row describe one ButtonMapRow. Trigger buttons are written as
// text in the data and pass through the two callbacks above, while the other two fields are plain
// values.
const DescriptorEntry aButtonMapping[] = {
    Desc::Array("buttonMap", offsetof(AttackButtonMappingDesc, rows), AttackButtonMappingDesc::kMax,
                sizeof(ButtonMapRow), offsetof(AttackButtonMappingDesc, count)),
    Desc::Int(DESC_KEY, "buttonID", offsetof(ButtonMapRow, buttonID), 0),
    Desc::Int(DESC_BOOL, "useshift", offsetof(ButtonMapRow, useshift), 0),
    Desc::Parsed("triggerbuttons", offsetof(ButtonMapRow, triggerbuttons), ButtonsFromText, 0x200000,
                 ButtonsToText),
};

// One instance is made per record type, which gives RegisterType a plain function with the row
// table built in. The record is copied first because the swap takes both the record and an image
// of its bytes as they were before any swapping.
template <typename Record, const DescriptorEntry* Rows, int Count> void FlipEndian(void* record) {
    Record image;
    std::memcpy(&image, record, sizeof image);
    // Counts outside their arrays are refused (reported, cut) by the loader after this hook.
    DescMgr::SwapByEntries(record, &image, Rows, Count, 0);
}

} // namespace

// The row counts 2, 2 and 4 are written out both as an argument and as a template parameter.
// Adding a row to one of those tables means changing both, or registration and byte swapping would
// cover different rows.
void AttackDefinitionDesc_Register() {
    DescMgr::RegisterType(int(AttackDefinition::kDescType), "attackdefinition", nullptr, nullptr,
                          int(sizeof(AttackDesc)), aAttackDefinition, kAttackDefinitionRows,
                          FlipEndian<AttackDesc, aAttackDefinition, kAttackDefinitionRows>);
    DescMgr::RegisterType(int(AttackDefinition::kListType), "attacklist", nullptr, nullptr,
                          int(sizeof(AttackListDesc)), aAttackList, 2, FlipEndian<AttackListDesc, aAttackList, 2>);
    DescMgr::RegisterType(int(AttackDefinition::kDescListType), "attackDescriptorList", nullptr, nullptr,
                          int(sizeof(AttackDescriptorListDesc)), aAttackDescriptorList, 2,
                          FlipEndian<AttackDescriptorListDesc, aAttackDescriptorList, 2>);
    DescMgr::RegisterType(int(AttackDefinition::kButtonMappingType), "attackbuttonmapping", nullptr, nullptr,
                          int(sizeof(AttackButtonMappingDesc)), aButtonMapping, 4,
                          FlipEndian<AttackButtonMappingDesc, aButtonMapping, 4>);
}

// Takes a private copy of a descriptor that the manager is about to drop, so mpDesc stays
// readable. A second call finds mpDesc already pointing at the copy and does nothing.
void AttackDefinition::KeepIfGoing() {
    if (!mpDesc || mpDesc == mpKept.get() || !DescMgr::IsGoing(mpDesc)) return;
    auto kept = std::make_unique<AttackDefinitionDesc>(*mpDesc);
    mpDesc = kept.get();
    // Moving the unique_ptr hands over ownership without moving the object, so the address just
    // stored in mpDesc remains valid.
    mpKept = std::move(kept);
}

// Binds the attack to a descriptor and derives its trigger buttons from the button mapping. An
// unknown id leaves mpDesc null with no buttons and no shift, so nothing of the previous attack
// survives.
void AttackDefinition::changeDescriptor(int id) {
    mnDescId = id;
    mpDesc = static_cast<const AttackDesc*>(DescMgr::FindID(id, int(kDescType)));
    // Released only after mpDesc has been reassigned, since mpDesc may have pointed into this
    // copy.
    mpKept.reset();
    mnTriggerButtons = 0;
    mbUseShift = 0;
    if (!mpDesc) return;
    // The mapping record is found with its type key used as its id too, so one shared mapping
    // serves all attacks.
    const auto* map = static_cast<const AttackButtonMappingDesc*>(
        DescMgr::FindID(int(kButtonMappingType), int(kButtonMappingType)));
    if (!map) return;
    // The loop stops at the array size even if count is larger. The first row with the attack's
    // buttonid wins, and without a match the buttons stay 0.
    for (int i = 0; i < map->count && i < AttackButtonMappingDesc::kMax; ++i) {
        if (map->rows[i].buttonID != mpDesc->buttonid) continue;
        mnTriggerButtons = map->rows[i].triggerbuttons;
        mbUseShift = map->rows[i].useshift ? 1 : 0;
        return;
    }
}

// Messages lie in pairs, so slot 3 reads element 6. A missing descriptor or a slot outside 0 to
// WL_NUM - 1 gives 0.
u32 AttackDefinition::getActivateMsg(int slot) const {
    return mpDesc && slot >= 0 && slot < WL_NUM ? mpDesc->weaponMsgs[2 * slot] : 0;
}

// The second of the pair: slot 3 reads element 7.
u32 AttackDefinition::getDeactivateMsg(int slot) const {
    return mpDesc && slot >= 0 && slot < WL_NUM ? mpDesc->weaponMsgs[2 * slot + 1] : 0;
}

// Being listed is not enough: the "unblockable" attribute needs a factor above 0, so an entry with
// factor 0 leaves the attack blockable.
bool AttackDefinition::isUnblockable() const {
    if (!mpDesc) return false;
    // The count comes from loaded data, so it is capped at the table size before it is used to
    // index entries.
    const u32 n = mpDesc->attributes.count < u32(AttackAttributesTable::kMaxEntries) ? mpDesc->attributes.count
                                                                                    : AttackAttributesTable::kMaxEntries;
    for (u32 i = 0; i < n; ++i)
        if (u32(mpDesc->attributes.entries[i].key) == Cinder::Crc32("unblockable").Value() &&
            mpDesc->attributes.entries[i].factor > 0.0f)
            return true;
    return false;
}
