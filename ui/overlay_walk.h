// Marks one of the overlay's own calls that may run scripts or callbacks; when the outermost
// returns, what was removed during it is deleted, and the overlay itself when it was destroyed
// meanwhile. Callers stop their walks once the overlay's mbDestroyed is set.
#pragma once
#include "ui/overlay.h"

class OverlayWalk {
  public:
    explicit OverlayWalk(Overlay* o) : mpO(o) { ++o->mnBusy; }
    ~OverlayWalk() {
        if (--mpO->mnBusy > 0) return;
        mpO->DisposeDeferred();
        if (mpO->mbDestroyed) delete mpO;
    }
    OverlayWalk(const OverlayWalk&) = delete;
    OverlayWalk& operator=(const OverlayWalk&) = delete;

  private:
    Overlay* mpO;
};
