// An interaction point: a person activates it with its key, walks to its animation position and plays
// its in, loop and out animations, and the component tells its container how far the person got.
// Stand-in until the level objects land: the fields and operations persons use, with no parameter
// block of its own yet.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

class PersonSim;

class InteractComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("interact");
    // Flag bits: the animation keys are move names; the person turns to the position, no walk.
    static constexpr u32 kFlagMoveNames = 0x40, kFlagNoWalk = 0x80;

    InteractComponent(int name = 0, ComponentContainer* container = nullptr) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }

    // 0 unless key is the activation key; else remembers the person, sends the activation message on
    // the first activation, marks itself held and returns 1.
    int Activate(int key, PersonSim* person);
    // The animation position and the direction the animation faces, in the world.
    void GetAnimPos(V_t* pos, V_t* dir);
    // Each sends its message (when not 0) to the container.
    void SendNoteMessage();
    void SendInAnimationDoneMessage();
    void SendLoopAnimationDoneMessage();
    void SendOutAnimationDoneMessage();

    u8 mbTurnedOn = 1;
    u8 mbActivated = 0;
    s32 mnInAnim = 0, mnAnim = 0, mnOutAnim = 0, mnLoops = 0; // "inanim", "anim", "outanim", loop count
    u32 mnFlags = 0;
    s32 mnActivationKey = 0;
    V_t mvAnimPos{}; // in the container's frame
    V_t mvAnimDir{{0, 0, 1}};
    s32 mnActivateMsg = 0, mnNoteMsg = 0, mnInDoneMsg = 0, mnLoopDoneMsg = 0, mnOutDoneMsg = 0;
    PersonSim* mpPerson = nullptr;

    // What the player reads: the condition script function (0 none), the prompt texts, and flag 0x20
    // (activates on contact). The activation key is the interaction's mode ("normal", "use", "hold" or
    // a gesture).
    static constexpr u32 kActivateOnContact = 0x20;
    bool ActivatesOnContact() const { return (mnFlags & kActivateOnContact) != 0; }
    u32 mnCondition = 0;
    s32 mnPromptText = 0;
    s32 mnInUseText = 0;
};
