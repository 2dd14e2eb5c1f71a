#include "game/game_descs.h"

void MissionDesc_Register() {}
void RainDesc_Register() {}
