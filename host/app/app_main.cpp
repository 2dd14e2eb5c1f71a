// The host's program entry: reads the command line, then hands over to the game's boot code,
// which never returns.
#include "host/app/app.h"
#include "host/app/lsan_suppressions.h"

void Boot_Main(); // the game's entry
bool Game_HasStartObject(const char* name, std::string* known);
bool Game_IsGameDisc(std::string* missing);
bool Game_AtDamagedDiscPage();
void UTGameForceLink(); // keeps the game object in the program

int main(int argc, char** argv) {
    UTGameForceLink();
    App_SetDiscErrorPageCheck(Game_AtDamagedDiscPage);
    App_Init(argc, argv, Game_HasStartObject, Game_IsGameDisc);
    Boot_Main();
    // The boot code does not return on the console; while the game has no loop of its own, the
    // host keeps showing frames until the power button is pressed.
    App_RunIdle();
    return 0;
}
