// Shared inside the player manager's files.
#pragma once
#include "core/endian.h"
#include "core/math_types.h"
#include "host/os/types.h"

class PersonSim;
class PlayerMgr;
struct PlayerMgrDesc;

// Words of the manager's saved record (big-endian).
inline s32 PlayerMgr_ReadWord(const void* record, int i) {
    return s32(ReadBE32(static_cast<const u8*>(record) + 4 * i));
}
inline void PlayerMgr_WriteWord(void* record, int i, s32 v) {
    WriteBE32(static_cast<u8*>(record) + 4 * i, u32(v));
}

// The "playermgr" descriptor of that name, or its defaults (reported). Never null.
const PlayerMgrDesc* PlayerMgrDesc_Find(const char* name);
// Takes the join probe out of the world and frees it with its listener.
void PlayerMgr_EndJoinProbe(PlayerMgr* m);
void PlayerMgr_SetPersonHidden(PersonSim* person, int hide);
// Calls the running mission's "player1create" (player2 0) or "player2create" function with n; nothing
// without a mission or when the field names no function. The function may run any script.
void PlayerMgr_CallMissionCreate(int player2, int n);

// View keeping: what a player whose direction from the eye makes cosine c with the direction to the
// centre gets, h being the cosine of half the narrower field of view: 0 nothing, 1 halted, 2 beamed.
enum { VIEW_KEEP = 0, VIEW_HALT = 1, VIEW_BEAM = 2 };
int PlayerMgr_ViewAction(float c, float h);
// The followed middle of two players at distances d1 and d2 from the eye: pulled toward the nearer.
V_t PlayerMgr_WeightedCentre(const V_t& p1, const V_t& p2, float d1, float d2);
// After a probe found the spawn spot taken: raise the spawn point when the two remembered positions
// are close (within dis on every axis), else exchange them.
void PlayerMgr_NextSpawnTry(V_t* lastSafe, V_t* spawn, float dis);
