// The host's program entry: reads the command line, then hands over to the game's boot code,
// which never returns.
#include "host/app/app.h"

void Boot_Main(); // the game's entry

int main(int argc, char** argv) {
    App_Init(argc, argv);
    Boot_Main();
    return 1;
}
