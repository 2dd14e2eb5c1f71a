// An interaction point ("interact"): an object a person can use, a lever, a door handle, a console. It
// says where the person stands and faces, which animations it plays (in, loop, out), how the player
// triggers it (its mode) and which messages its container receives at each step. It does not move the
// person: the person's interact state asks it for the animation position, activates it every frame
// it is in use and reports the animation's milestones through it; the first frame without an
// activation ends the use.
#pragma once
#include "character/person_ref.h"
#include "objects/level_component.h"

class PersonSim;

struct InteractParams {
    u32 inanim;           // played when the use starts
    u32 anim;             // the loop; 0 = activation only
    u32 outanim;          // played when the use ends
    s32 loopCount;        // times the loop plays; -1 for ever
    f32 placement[7];     // animation position (container frame), rotation quaternion
    u32 turnOnMessage;    // offers the point
    u32 turnOffMessage;   // withdraws it
    u32 activateMessage;  // the use starts
    u32 deactivateMessage; // the use stops
    u32 noteMessage;      // at each note of the person's animation
    u32 inDoneMessage;
    u32 loopDoneMessage;
    u32 outDoneMessage;
    u32 Sound;        // played once when the use starts
    u32 activatetext; // the player's prompt
    u32 promptkey;    // the player's prompt while in use
    u32 mode;         // how the player triggers it ("normal", "hold", a gesture)
    u32 flags;
    u32 condition; // global script function deciding whether the point is offered; 0 = always
};
static_assert(sizeof(InteractParams) == 100);

class InteractComponent : public BlockComponent<InteractParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("interact");
    static constexpr u32 kScriptTypeId = Cinder::Crc32("interactcomponent");
    // Flag bits.
    static constexpr u32 kFlagLoopForever = 0x2, kFlagInFront = 0x8, kFlagStartOn = 0x10,
                         kActivateOnContact = 0x20, kFlagMoveNames = 0x40, kFlagNoWalk = 0x80;
    // The trigger bit that marks an interaction point's trigger.
    static constexpr u32 kTriggerBit = 0x80;
    static constexpr u32 kDefaultText = 0x97B72CF8u, kDefaultPromptKey = 0x2DAC6D1Cu;

    InteractComponent(int name = 0, ComponentContainer* container = nullptr, const void* params = nullptr);
    // Persons using the point let go of it: it may go (with its object) whatever uses it.
    ~InteractComponent() override;
    int GetType() override { return int(kTypeId); }
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    bool IsKestrelObject() override { return true; }
    static void DestroyKestrelClass();

    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override { return SaveWord(cursor, mbOn); }
    void PersistenceReset() override { SetOn((mParams.flags & kFlagStartOn) != 0); }
    void TurnOn() { SetOn(true); }
    void TurnOff() { SetOn(false); }

    // 0 when mode is not the point's; else remembers the person (may be null), starts the use on the
    // first call (sound and activate message) and marks this frame's activation.
    int Activate(int mode, PersonSim* person);
    void Deactivate();
    void SendNoteMessage();
    void SendInAnimationDoneMessage();
    void SendLoopAnimationDoneMessage();
    void SendOutAnimationDoneMessage();
    // Where the person stands and the direction it faces, in the world.
    void GetAnimPos(V_t* pos, V_t* dir);
    // Whether a person at pos may use the point (flag 0x8: in front of it).
    bool IsValid(const V_t* pos);
    // Sets the placement from a position and a facing in the container's frame.
    void SetPlacement(const V_t& pos, const V_t& dir);

    bool IsOn() const { return mbOn != 0; }
    bool IsActive() const { return mbActive != 0; }
    bool ActivatesOnContact() const { return (mParams.flags & kActivateOnContact) != 0; }
    int GetMode() const { return int(mParams.mode); }
    u32 GetFlags() const { return mParams.flags; }
    u32 GetCondition() const { return mParams.condition; }
    int GetPromptText() const { return int(mParams.activatetext); }
    int GetInUseText() const { return int(mParams.promptkey); }
    int GetInAnim() const { return int(mParams.inanim); }
    int GetAnim() const { return int(mParams.anim); }
    int GetOutAnim() const { return int(mParams.outanim); }
    int GetLoopCount() const { return mParams.loopCount; }
    PersonSim* GetLastInteracter() const { return mLastInteracter.Get(); }

    static void DLastInteracter(int nargs, int result);

  private:
    void SetOn(bool on);

    u8 mbOn = 0;
    u8 mbActive = 0;
    u8 mbActivatedThisFrame = 0;
    PersonRef mLastInteracter; // a person that ended since is no one
};

void InteractComponentFactoryForceLink();
