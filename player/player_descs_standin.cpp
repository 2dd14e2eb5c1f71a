#include "player/player_descs.h"

void PlayerMgrDesc_Register() {}
void RailCamDesc_Register() {}
void CamAimDesc_Register() {}
