// The join probe's listener: a person's body inside the spawn box makes the spot unclear.
#pragma once
#include "host/physkit/hk_phantom.h"

class PlayerPhantomListener : public hkpPhantomOverlapListener {
  public:
    void collidableAddedCallback(const hkpCollidableAddedEvent& event) override;
    void collidableRemovedCallback(const hkpCollidableRemovedEvent&) override {}
};
