/*
 * Gives two descriptor registration functions empty bodies, so calling them registers nothing.
 */
#include "player/player_descs.h"

void RailCamDesc_Register() {}
void CamAimDesc_Register() {}
