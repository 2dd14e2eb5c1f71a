// In-game cutscenes as players, cameras and the game flow ask about them. Stand-in until the cutscene
// manager lands: no cutscene plays unless a test starts one.
#pragma once

class CutSceneInGameMgr {
  public:
    static int IsPlaying();
    // The current cutscene leaves the player in control; true when none plays.
    static int IsPlayerControl();
    // The current cutscene keeps the overlay on; true when none plays.
    static int IsOverlayOn();
    static void SetPlayingForTest(int playing, int playerControl);
};
