// Game-wide state. Stand-in until the save-data subsystem lands: saving and idle states are
// plain flags that tests can set.
#pragma once

class GameState {
  public:
    static int sIsWiiShuttingDown;

    static bool isSaving();
    static bool isIdle();
    static bool isWiiShuttingDown() { return sIsWiiShuttingDown != 0; }
    static void SetAllowUpdateSaveGame(int allow);

    // Stand-in controls.
    static void SetSavingForTest(bool saving);
    static void SetIdleForTest(bool idle);
    static int AllowUpdateSaveGame();
};
