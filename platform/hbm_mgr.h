// HOME button menu wrapper: loads the menu's files, watches the remotes for HOME, opens the menu
// over a still copy of the last game frame (pausing the game's sound and movies, stopping rumble,
// turning the pointers on), feeds it the controllers, draws it and tells the run loop whether the
// player chose to reset or to return to the console menu. While the game forbids the menu (a save
// in progress), or while its files are not all in, HOME shows the overlay's ban icon instead.
#pragma once
#include "host/os/types.h"

struct Database;

class HBMmgr {
  public:
    static void Create();
    static void Destroy();
    // 0 nothing chosen, 1 reset, 2 return to the console menu.
    static int WiiHomeMenuUpdate();
    static void WiiHomeMenuInit(int messageFlag);
    // A menu file has arrived (status DB_LOADED) or could not be loaded.
    static void HBMLoadFileCB(Database* db, void* data, unsigned size, void* id, int status);
    static int IsHomeMenuStart();
    static void SetHomeMenuEnable(int enable);
    static int IsHomeMenuEnabled();
    static int IsStartUpReady();
    // The menu may be used from now on; the key names the texture of the ban icon shown while it
    // is forbidden. Comes after the menu's files have loaded.
    static void SetHomeMenuReady(int ready, unsigned banIconKey);
    static int IsHomeMenuReady();
    static void SetDVDErrorCB(void (*callback)(int status, void* user), void* user);

    // What the menu chose its layout archive by, and how many of its six files have loaded.
    static const char* LayoutArchive();
    static int FilesLoaded();
    static int Language();
    // The ban icon: showing, its phase (0 loading, 1 fade in, 2 hold, 3 fade out)
    // and its alpha.
    static int BanIconShowing();
    static int BanIconPhase();
    static float BanIconAlpha();
    // Ends a ban icon that shows (a load that waits for the last world's streamed entries to go
    // would otherwise wait for the icon's texture, one of them, until its fade is over).
    static void EndBanIcon();

    // Test controls: show the menu, and the result its next update returns.
    static void SetShowingForTest(bool showing);
    static void SetNextResultForTest(int result);
};
