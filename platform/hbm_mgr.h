// HOME button menu wrapper. Stand-in until the platform services land: the menu never opens
// unless a test opens it.
#pragma once

class HBMmgr {
  public:
    static void Create();
    static void Destroy();
    static int IsHomeMenuStart();
    static void SetHomeMenuEnable(int enable);
    static int IsHomeMenuEnabled();
    static int IsStartUpReady();
    static int WiiHomeMenuUpdate();
    // Chooses the menu's archive by console language and queues its files (recorded only).
    static void WiiHomeMenuInit(int arg);
    // The menu may open from now on (the key names the caller's sound).
    static void SetHomeMenuReady(int ready, unsigned sound);
    static int IsHomeMenuReady();
    static void SetDVDErrorCB(void (*callback)(int code, void* user), void* user);

    // Stand-in controls: show the menu, and the result its next update returns.
    static void SetShowingForTest(bool showing);
    static void SetNextResultForTest(int result);
};
