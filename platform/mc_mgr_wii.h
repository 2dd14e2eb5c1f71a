// Save-data manager. Stand-in until the save-data subsystem lands.
#pragma once

class McMgr_Wii {
  public:
    // Called to leave to the console's data management screen; never returns.
    static void (*mpfReturnToMenu)();
};

// Registers the "mcmgr_wii" descriptor type (none yet in the stand-in).
void McMgr_WiiDesc_Register();
