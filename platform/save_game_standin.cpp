/*
 * Notes each SaveGame::BootCheck call in the host's call log.
 */
#include "platform/save_game.h"

#include "host/os/call_log.h"

void SaveGame::BootCheck() {
    HostCallLog_Add("SaveGame::BootCheck()");
}
