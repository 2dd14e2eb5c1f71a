// Overlay (heads-up display). Stand-in until the user interface lands: nothing to queue.
#pragma once

class Overlay {
  public:
    // Queues the overlay's render callbacks for the frame.
    static void Render();
    // Raises (1) or lowers (0) the count of system conditions; while it is non-zero the player
    // inputs and the script input callbacks do not run.
    static void SetSystemCondition(int on);
    static int SystemConditionCount();
};
