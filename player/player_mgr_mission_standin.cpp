// The mission's player set-up functions. Stand-in until missions land: there is no running mission
// whose "player1create" or "player2create" function could be called.
#include "player/player_mgr_internal.h"

void PlayerMgr_CallMissionCreate(int, int) {}
