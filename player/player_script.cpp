// The script class "player", as far as the missions use it yet: the player's position and its
// abilities.
#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "player/player.h"
#include "character/person_sim.h"
#include "player/player_mgr.h"

namespace {
VM::VMObject* spClassTable = nullptr;

Player* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(Player::kTypeId));
    return o && o->IsKestrelType(int(Player::kTypeId)) ? static_cast<Player*>(o) : nullptr;
}

// A table of the player's position with angle 0.
void DPosition(int, int result) {
    Player* p = Self();
    const V_t* pos = p ? p->GetPos() : nullptr;
    if (!pos) {
        VM::ReturnNil(result);
        return;
    }
    if (VM::VMObject* t = DScriptMgr::PosAngle2Table(pos, 0))
        VM::ReturnTable(result, t);
    else
        VM::ReturnNil(result);
}
// enableability(key [, on]): adds the ability, or with the boolean adds or removes it; the person's
// copy of the abilities follows the player's in every case.
void DEnableAbility(int nargs, int result) {
    VM::ReturnNil(result);
    Player* p = Self();
    if (!p) return;
    if (nargs == 2 || nargs == 3) {
        const u32 bit = u32(Player::GetAbilityFlagFromCrc32(int(DScriptMgr::GetKeyArg(1))));
        if (nargs == 2 || VM::GetAsBool(2))
            p->mnAbilities |= bit;
        else
            p->mnAbilities &= ~bit;
    } else {
        VM::Error("Error: Expected 1 or 2 parameters! ***\n");
    }
    if (p->mpPersonSim) p->mpPersonSim->mnAbilityFlags = p->mnAbilities;
}

void DIsAbilityEnabled(int, int result) {
    Player* p = Self();
    const u32 bit = u32(Player::GetAbilityFlagFromCrc32(int(DScriptMgr::GetKeyArg(1))));
    VM::ReturnBool(result, p && (p->mnAbilities & bit) != 0);
}
} // namespace

VM::VMObject* Player::GetKestrelClass() {
    if (spClassTable) return spClassTable;
    spClassTable = VM::NewTable(nullptr);
    if (!spClassTable) return nullptr;
    VM::LockObject(spClassTable);
    DScriptMgr::AddClassFunction(spClassTable, "position", "player_position", 1, DPosition, nullptr);
    DScriptMgr::AddClassFunction(spClassTable, "enableability", "player_enableability", -1, DEnableAbility, nullptr);
    DScriptMgr::AddClassFunction(spClassTable, "isabilityenabled", "player_isabilityenabled", 2, DIsAbilityEnabled,
                                 nullptr);
    return spClassTable;
}

void Player::DestroyKestrelClass() {
    if (!spClassTable) return;
    VM::UnlockObject(spClassTable);
    spClassTable = nullptr;
}
