#include "player/player_mgr.h"

CamGame* PlayerMgr::GetElysiaCamera() { return nullptr; }
