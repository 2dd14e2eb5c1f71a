// The save game. Stand-in until the save data lands: the boot check of the save data is recorded
// and finds nothing to do.
#pragma once

class SaveGame {
  public:
    static void BootCheck();
};
