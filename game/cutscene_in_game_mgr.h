// In-game cutscenes as players, cameras and the game flow ask about them. Stand-in until the cutscene
// manager lands: no cutscene plays unless a test starts one.
#pragma once

class CutSceneInGameMgr {
  public:
    static int IsPlaying();
    static int IsPlayerControl();
    static void SetPlayingForTest(int playing, int playerControl);
};
