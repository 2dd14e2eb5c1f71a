// Controller manager: reads the remotes into the per-channel input records. Stand-in until the
// player subsystem lands: no controllers, rumble calls are recorded in the call log.
#pragma once

class ControllerMgr {
  public:
    static ControllerMgr* mpInstance;

    static void CreateInstance();
    static void DestroyInstance();
    void CreateInternal(void* a, void* b);
    void DestroyInternal();
    void Update(float dt);
    void StopRumbling();
};
