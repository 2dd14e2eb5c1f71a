/*
 * Supplies an empty RainDesc_Register, so calling it registers no descriptor type.
 */
#include "game/game_descs.h"

void RainDesc_Register() {}
