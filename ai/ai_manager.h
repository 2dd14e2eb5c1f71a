// The AI manager and its pool of non-player characters. Stand-in until the AI lands: a manager with
// nothing to run.
#pragma once

class AiManager {
  public:
    static void Create();
    static void Destroy();
    static AiManager* GetInstance() { return mpMgr; }
    static void Update(float t);
    static void Render();
    // Every non-player character goes.
    static void Flush();

  private:
    static AiManager* mpMgr;
};
