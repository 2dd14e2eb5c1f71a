// A script-driven pointer target held in the overlay's two button lists (not in its layers).
// Stand-in until the button element lands: it has its final place in the overlay's update and
// teardown and no behaviour of its own.
#pragma once
#include "core/script/kestrel_object.h"

class ButtonElement : public KestrelObject {
  public:
    ~ButtonElement() override = default;
    // One channel's pass (cursor index = channel index) over the button.
    virtual void Update(int, float) {}

    u8 mbMarked = 0; // still to be updated in this pass
};
