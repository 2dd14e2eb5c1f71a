// Game-wide state. Stand-in until the save-data subsystem lands: saving and idle states are
// plain flags that tests can set.
#pragma once

class PersistenceMgr;

class GameState {
  public:
    static int sIsWiiShuttingDown;

    static bool isSaving();
    static bool isIdle();
    static bool isWiiShuttingDown() { return sIsWiiShuttingDown != 0; }
    // The game-wide and the mission persistence stores (platform/persistence_mgr.h), and the id of
    // the current save: global-save objects keep their state under their name XOR this id.
    static PersistenceMgr* GetGamePersistence();
    static PersistenceMgr* GetMissionPersistence();
    static unsigned GetGlobalSaveID();
    static void SetGlobalSaveIDForTest(unsigned id);
    static void SetAllowUpdateSaveGame(int allow);

    // Stand-in controls.
    static void SetSavingForTest(bool saving);
    static void SetIdleForTest(bool idle);
    static int AllowUpdateSaveGame();
};
