// Stream manager. Stand-in with the final entry points until world streaming lands.
#pragma once

class StreamMgr {
  public:
    static void Destroy();
};
