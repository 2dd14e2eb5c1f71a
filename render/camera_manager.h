// Camera manager and viewports. Stand-in with the final entry points until the cameras land.
#pragma once
#include "host/os/types.h"

class CameraManager {
  public:
    static void Init(u32 x, u32 y, u32 w, u32 h);
};
