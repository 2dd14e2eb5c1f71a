#include "core/game_root.h"

void Game_New(Job*, void*) {}
