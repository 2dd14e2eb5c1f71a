// Light manager. Stand-in until the lights land: the per-viewport update is counted.
#pragma once

class LightMgr {
  public:
    static void Update(float dt);
    static int UpdateCountForTest();
    static void ResetForTest();
};
