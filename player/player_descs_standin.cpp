#include "player/player_descs.h"

void PlayerDesc_Register() {}
void RailCamDesc_Register() {}
void CamAimDesc_Register() {}
