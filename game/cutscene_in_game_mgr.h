// The in-game cutscene manager. Stand-in until the cutscenes land: no cutscene ever plays, so the
// player has control, the overlay shows and weapons work.
#pragma once

class CutSceneInGameMgr {
  public:
    static void Create();
    static void Destroy();
    static CutSceneInGameMgr* GetInstance() { return mpMgr; }
    static void Update(float t);
    static void Stop(int now, void* next);
    static void PassRenderInfoToOverlay();
    static bool IsPlaying() { return false; }
    static bool IsCurrentCutscenePauseable() { return false; }
    static void DoPause() {}
    static bool IsPlayerControl() { return true; }
    static bool IsOverlayOn() { return true; }
    static bool IsWeaponsDisabled() { return false; }

  private:
    static CutSceneInGameMgr* mpMgr;
};
