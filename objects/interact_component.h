// Interaction points ("interact"). Stand-in until level objects land: the fields the player reads and
// activation by mode.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

class PersonSim;

class InteractComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("interact").Value();
    static constexpr u32 kActivateOnContact = 0x20;

    InteractComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }
    // Starts the interaction when the mode is the component's own: 1, else 0.
    int Activate(int modeKey, PersonSim* who);
    bool ActivatesOnContact() const { return (mnFlags & kActivateOnContact) != 0; }

    u8 mbEnabled = 1;
    u32 mnCondition = 0; // script function key; 0 none
    u32 mnFlags = 0;
    u32 mnMode = Cinder::Crc32("normal").Value();
    s32 mnPromptText = 0;
    s32 mnInUseText = 0;
    PersonSim* mpUser = nullptr;
    s32 mnActivations = 0;
};
