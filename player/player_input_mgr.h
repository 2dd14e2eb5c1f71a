// Player input manager. Stand-in until the player subsystem lands: it only keeps the system
// layer (controllers, calendar clock) updated each frame.
#pragma once

class PlayerInputMgr {
  public:
    static void Create();
    static void Destroy();
    static void Update(float dt);

    // Stand-in control: the number of updates so far.
    static int UpdateCountForTest();
};
