// The players' interaction prompts, shown in the overlay's message area: one line per offered text,
// player 1's first, each further line one height above the one before.
#pragma once
#include "ui/overlay.h"

class PlayerInteractText : public Overlay::MessageDisplay {
  public:
    static PlayerInteractText& Instance();
    void RenderMessage(float alpha) override;
};
