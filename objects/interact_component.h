// An interaction point: a person activates it with its key, walks to or faces its animation place
// and plays its in, loop and out animations there.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"
#include "core/math_types.h"

class PersonSim;

class InteractComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("interact");
    enum : u32 {
        FLAG_MOVE_NAMES = 0x40, // animation keys are move names
        FLAG_FACE_ONLY = 0x80,  // face the animation place, no walk to it
    };

    using Component::Component;
    int GetType() override { return int(kTypeId); }
    // 0 unless key is the activation key; otherwise remembers the person, marks itself held; 1.
    int Activate(int key, PersonSim* person);
    // The animation place in the world and the direction to play it in.
    void GetAnimPos(V_t* pos, V_t* dir);
    void SendNoteMessage();
    void SendInAnimationDoneMessage();
    void SendLoopAnimationDoneMessage();
    void SendOutAnimationDoneMessage();

    u32 mnActivationKey = 0;
    s32 inanim = 0, anim = 0, outanim = 0, loops = 0; // the four animation words
    u32 mnFlags = 0;
    V_t mvAnimPos{};
    V_t mvAnimDir{{0, 0, 1}};
    u8 mbTurnedOn = 1;
    u8 mbHeld = 0;
    PersonSim* mpPerson = nullptr;
};
