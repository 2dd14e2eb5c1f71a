#include "player/player_mgr.h"

CamGame* PlayerMgr::GetElysiaCamera() { return nullptr; }
const V_t* PlayerMgr::GetPos(int) { return nullptr; }
