// The in-game cutscene manager, as far as the players ask it. Stand-in until in-game cutscenes land:
// no cutscene ever plays.
#pragma once

class CutSceneInGameMgr {
  public:
    // A cutscene is playing (or preparing).
    static bool IsPlaying();
    // The current cutscene leaves the player in control; true when none plays.
    static bool IsPlayerControl();
    // The current cutscene keeps the overlay on; true when none plays.
    static bool IsOverlayOn();
};
