// The attack descriptor types and AttackDefinition's binding. Stand-in until combat lands: the
// "attackdefinition" record has its final layout, but only the rows the player reads are declared;
// "attackbuttonmapping" is complete.
#include <cstddef>
#include <cstring>

#include "combat/attack_definition.h"
#include "combat/attack_desc.h"
#include "core/bitfield.h"
#include "core/script/desc_mgr.h"
#include "player/input_mgr.h"

namespace {

typedef AttackDefinition::AttackDefinitionDesc AttackDesc;

// One row ties a button id to its trigger bits. An attack finds its row by comparing its own
// buttonid with buttonID.
struct ButtonMapRow {
    u32 buttonID;
    s32 useshift;
    u32 triggerbuttons;
};
struct ButtonMappingDesc {
    s32 count;
    ButtonMapRow rows[5];
};
// The size follows from a 4-byte count and five 12-byte rows: 4 + 5 * 12 = 64.
static_assert(sizeof(ButtonMappingDesc) == 64, "an attackbuttonmapping record is 64 bytes");

// The order fixes the bits, with "interruptible" as bit 0 and "air_dash" as bit 20. The "flags"
// row passes the length 21 by hand, so it has to follow any change here.
const char* const apzAttackFlags[] = {"interruptible",    "air",
                                      "autoaim",          "ranged",
                                      "unlocked",         "fwd_attack",
                                      "finishing_move",   "override_aiming",
                                      "counter",          "in_is_air",
                                      "travel_is_air",    "attack_is_air",
                                      "out_is_air",       "ground_attack",
                                      "loop_travel_anim", "regen_energy",
                                      "move_forward",     "always_play_out",
                                      "no_queue",         "hold",
                                      "air_dash"};

// Text side of the "triggerbuttons" row. ButtonsToText uses the same 32 names, which keeps the two
// directions in agreement.
int ButtonsFromText(const char* text) {
    return ParseBitField(text, const_cast<const char**>(InputMgr::mInputButtonStrings), 32);
}
// Builds the names in a local buffer first, then copies as many characters as the caller's buffer
// takes.
void ButtonsToText(int bits, char* out, int outSize) {
    char text[512] = "";
    BitField2String(bits, text, const_cast<const char**>(InputMgr::mInputButtonStrings), 32);
    std::strncpy(out, text, size_t(outSize));
    // strncpy leaves no terminator when the text is cut, so the last byte is set by hand.
    if (outSize > 0) out[outSize - 1] = 0;
}

// Registration and the byte swap both walk this table, so a row added here takes effect in both
// through kAttackDefinitionRows.
const DescriptorEntry aAttackDefinition[] = {
    Desc::Group("attackinfo"),
    Desc::Float(DESC_FLOAT, "attackRange", offsetof(AttackDesc, attackRange), 3, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "maxdist", offsetof(AttackDesc, maxdist), 0, 0, 10, 0.02f),
    Desc::Names(DESC_BITS, "flags", offsetof(AttackDesc, flags), apzAttackFlags, 21, 0),
    Desc::Int(DESC_KEY, "buttonid", offsetof(AttackDesc, buttonid), 0),
    Desc::Int(DESC_KEY, "type", offsetof(AttackDesc, type), 0),
};
constexpr int kAttackDefinitionRows = int(sizeof aAttackDefinition / sizeof aAttackDefinition[0]);

// The rows behind the Array row have offsets within one ButtonMapRow, not within the whole record.
const DescriptorEntry aButtonMapping[] = {
    Desc::Array("buttonMap", offsetof(ButtonMappingDesc, rows), 5, sizeof(ButtonMapRow),
                offsetof(ButtonMappingDesc, count)),
    Desc::Int(DESC_KEY, "buttonID", offsetof(ButtonMapRow, buttonID), 0),
    Desc::Int(DESC_BOOL, "useshift", offsetof(ButtonMapRow, useshift), 0),
    Desc::Parsed("triggerbuttons", offsetof(ButtonMapRow, triggerbuttons), ButtonsFromText, 0x200000,
                 ButtonsToText),
};
constexpr int kButtonMappingRows = int(sizeof aButtonMapping / sizeof aButtonMapping[0]);

// The swap needs the original bytes beside the record it works on, hence the copy taken before the
// call.
void AttackDefinition_FlipEndian(void* record) {
    AttackDesc image;
    std::memcpy(&image, record, sizeof image);
    DescMgr::SwapByEntries(record, &image, aAttackDefinition, kAttackDefinitionRows, 0);
}
void ButtonMapping_FlipEndian(void* record) {
    ButtonMappingDesc image;
    std::memcpy(&image, record, sizeof image);
    // A count outside 0..5 is refused (reported, none taken) by the loader after this hook.
    DescMgr::SwapByEntries(record, &image, aButtonMapping, kButtonMappingRows, 0);
}

} // namespace

// Each type is registered with its record size, its rows and the swap function made for that same
// table. Mixing these up would swap one record by another's layout.
void AttackDefinitionDesc_Register() {
    DescMgr::RegisterType(int(AttackDefinition::kDescType), "attackdefinition", nullptr, nullptr,
                          int(sizeof(AttackDesc)), aAttackDefinition, kAttackDefinitionRows,
                          AttackDefinition_FlipEndian);
    DescMgr::RegisterType(int(Cinder::Crc32("attackbuttonmapping").Value()), "attackbuttonmapping", nullptr,
                          nullptr, int(sizeof(ButtonMappingDesc)), aButtonMapping, kButtonMappingRows,
                          ButtonMapping_FlipEndian);
}

// Looks up the descriptor, then clears the buttons before any early return, so a failed lookup
// cannot leave those of the previous attack behind.
void AttackDefinition::changeDescriptor(int id) {
    mnDescId = id;
    mpDesc = static_cast<const AttackDesc*>(DescMgr::FindID(id, int(kDescType)));
    mnTriggerButtons = 0;
    mbUseShift = 0;
    if (!mpDesc) return;
    // The mapping is found by its name key alone, with any type accepted.
    const auto* map = static_cast<const ButtonMappingDesc*>(
        DescMgr::FindID(int(Cinder::Crc32("attackbuttonmapping").Value()), DescMgr::kAnyType));
    if (!map) return;
    // Bounded by the array size as well as by count. The first row whose buttonID equals the
    // attack's buttonid is used, and with no such row the attack keeps 0 buttons.
    for (int i = 0; i < map->count && i < 5; ++i) {
        if (map->rows[i].buttonID != mpDesc->buttonid) continue;
        mnTriggerButtons = map->rows[i].triggerbuttons;
        mbUseShift = map->rows[i].useshift ? 1 : 0;
        return;
    }
}
