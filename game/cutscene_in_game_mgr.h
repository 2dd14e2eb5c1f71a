// In-game cutscenes as players, cameras and the game flow ask about them. Stand-in until the cutscene
// manager lands: no cutscene plays unless a test starts one, so the player has control, the overlay
// shows and weapons work.
#pragma once

class CutSceneInGameMgr {
  public:
    static void Create();
    static void Destroy();
    static CutSceneInGameMgr* GetInstance() { return mpMgr; }
    static void Update(float t);
    static void Stop(int now, void* next);
    static void PassRenderInfoToOverlay();
    static int IsPlaying();
    static int IsCurrentCutscenePauseable();
    // Pauses the current cutscene, or resumes it when it is paused.
    static void DoPause();
    // The current cutscene leaves the player in control; true when none plays.
    static int IsPlayerControl();
    // The current cutscene keeps the overlay on; true when none plays.
    static int IsOverlayOn();
    static int IsWeaponsDisabled() { return 0; }
    static void SetPlayingForTest(int playing, int playerControl);
    static void SetPauseableForTest(int pauseable);

  private:
    static CutSceneInGameMgr* mpMgr;
};
