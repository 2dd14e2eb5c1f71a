// The program's one game object, registered before main runs. Linked only into the program.
#include "game/ut_game.h"

UTGame gtheUTGame;

void UTGameForceLink() {}
