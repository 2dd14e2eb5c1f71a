// Overlay (heads-up display). Stand-in until the user interface lands: nothing to queue.
#pragma once

class Overlay {
  public:
    // Queues the overlay's render callbacks for the frame.
    static void Render();
};
