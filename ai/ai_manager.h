// The one door through which the game brings the AI services up, runs them each frame, empties them
// between missions and takes them down: the NPC pool and its grid, the NPCs' voice-over, the pools of
// perception entries and the AI's script functions.
#pragma once

class AiManager {
  public:
    // Brings the services up on the first call; later calls return the same object.
    static AiManager* Create();
    static void Destroy();
    static AiManager* GetInstance() { return spAiManager; }
    static void Update(float dt);
    static void Render();
    // Every NPC and queued spawn goes.
    static void Flush();
    // Where AI debug visuals would join the debug menu.
    static void AiDbgVisual_Register() {}

  private:
    static AiManager* spAiManager;
};
