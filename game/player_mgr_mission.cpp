// The running mission's player set-up functions, named by its descriptor's "player1create" and
// "player2create".
#include "core/script/vm.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "player/player_mgr_internal.h"

// Does nothing unless the current mission's descriptor names a key that resolves to a function in
// the VM. The number n goes into the safe stack slot as the one argument, and no result is read
// back.
void PlayerMgr_CallMissionCreate(int player2, int n) {
    const Mission* mission = MissionMgr::GetCurrentMission();
    if (!mission || !mission->mpDesc || !VM::IsCreated()) return;
    const u32 key = player2 ? mission->mpDesc->player2Create : mission->mpDesc->player1Create;
    const VM::VarType* fn = key ? VM::GetVar(key) : nullptr;
    if (!fn || fn->type != VM::TYPE_FUNCTION) return;
    const int safe = VM::GetSafeStackIndex();
    VM::SetNumber(VM::GetStack(safe), float(n));
    VM::Call(key, safe, 1, -1);
}
