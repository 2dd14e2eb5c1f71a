// Shared inside the player manager's files.
#pragma once
#include "core/endian.h"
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
// Calls the running mission's "player1create" (player2 0) or "player2create" function with n.
void PlayerMgr_CallMissionCreate(int player2, int n);
