// The physics kit's set-up. Stand-in until the physics subsystem lands: Init records its sizes.
#pragma once

class HavokPhysics {
  public:
    // Sets up the kit's memory (heap and solver buffer) and starts it.
    static void Init(int heapSize, int solverBufferSize);
    static bool IsInitialised();
};
