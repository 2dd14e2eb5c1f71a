// The player's input states. Each plugs into the player's registry with one record of three functions
// and itself as the user pointer; its index is its place in the registration order.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

class LedgeComponent;
class PersonSim;
class PlayerInput;
namespace FMOD {
class Event;
}
class Player;
struct Input;

// The default on-foot state: every ability starts from here.
class PlayerStatePerson {
  public:
    explicit PlayerStatePerson(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user) {}
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user) {}
    void Update(Input* input, float dt);

    Player* mpPlayer;
    PersonSim* mpPersonSim = nullptr;
    u8 mnIndex = 0;
};

// While the person is dead: the body keeps the player's facing.
class PlayerStateDead {
  public:
    explicit PlayerStateDead(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user) {}
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user) {}

    Player* mpPlayer;
    u8 mnIndex = 0;
};

// Hanging on and moving along ledges.
class PlayerStateLedge {
  public:
    explicit PlayerStateLedge(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user);
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user);
    void Update(Input* input, float dt);
    // Catches a ledge in reach; nonzero when one was grabbed.
    int TryLedge(float dt);
    // Looks for a ledge the person may grab in that mode (PersonSim::LedgeMode); 1 with the ledge,
    // the grab point and the direction at right angles to the ledge filled in.
    int CheckForLedge(int mode);
    int GrabClosestLedge(int mode);

    Player* mpPlayer;
    PersonSim* mpPersonSim = nullptr;
    u8 mnIndex = 0;
    s32 mnPendingGrabMode = 5; // 5: none
    LedgeComponent* mpLedge = nullptr;
    V_t mvGrabDir{};
    V_t mvGrabPos{};
    f32 mfRegrabDelay = -1; // before the last ledge may be caught again
    f32 mfDropTimer = 0;    // after letting go, before the default state returns
    LedgeComponent* mpLastLedge = nullptr;
};

// Kept in the registry so that the later states keep their indices; nothing enters it.
class PlayerStateWait {
  public:
    explicit PlayerStateWait(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user) {}
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user) {}

    Player* mpPlayer;
    u8 mnIndex = 0;
};

class PlayerStateGlide {
  public:
    explicit PlayerStateGlide(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user);
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user);
    void Update(Input* input, float dt);
    // Starts a glide when the input asks for one and the person may; nonzero when it did.
    int TryGlide();

    Player* mpPlayer;
    u8 mnIndex = 0;
};

// An animation-control object of the level takes the controller.
class PlayerStateAnimationControl {
  public:
    enum : s8 { PHASE_START = 100, PHASE_RUN = 101, PHASE_END = 102 };

    explicit PlayerStateAnimationControl(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user);
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user);
    void Update(Input* input, float dt);
    // Switches to this state when Z is pressed at a free object in reach; 1 when it did.
    int TryAnimationControl(Input* input);

    Player* mpPlayer;
    u8 mnIndex = 0;
    s8 mnPhase = PHASE_START;
};

// While the person's web shot runs: jumping off a swing, pumping it with C held, the stick's quadrant
// for a pull; the person's web-shot steps run from here.
class PlayerStateWebShot {
  public:
    explicit PlayerStateWebShot(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user);
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user);
    void Update(Input* input, float dt);

    Player* mpPlayer;
    PersonSim* mpPersonSim = nullptr;
    u8 mnIndex = 0;
};

// While the person attacks: target acquisition, new targets for the attack choice, counter attacks,
// held buttons and stick steering passed to the running attack.
class PlayerStateAttack {
  public:
    explicit PlayerStateAttack(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user);
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user);
    void Update(Input* input, float dt);
    // Nonzero when an attack started and the player should switch to this state.
    int TryAttack(Input* input, const V_t* move);
    // The best attackable candidate near the player along dir (kind: Crc32("person"), 0 for a
    // container, -1 for none); candidates in `excluded` are passed over.
    void AcquireTarget(const V_t* dir, float minDotPerson, float minDotObject, int useDir, void*& target,
                       int& kind, void** excluded, int numExcluded);
    // The person's callbacks.
    static void AcquireNewTarget(void* state, void** rejected, int count);
    static void ChangeTarget(void* state, void* attacker, int kind);
    static int DoCounterAttack(void* state, PersonSim* victim);

    Player* mpPlayer;
    u8 mnIndex = 0;

  private:
    // AcquireTarget along the stick (or the forward axis while it rests); a changed result becomes the
    // last acquired target.
    void Refresh(const V_t* dir, bool neutral, float minDotPerson, int useDir);
};

// The on-screen button of a struggle ("strugglegraphic"): its tints and one textured rectangle.
struct StruggleGraphicDesc {
    f32 tint, alpha, hitint, hialpha;
    u32 count;
    u32 texture;
    f32 xpos, ypos, width, height;
};
static_assert(sizeof(StruggleGraphicDesc) == 40, "a strugglegraphic record is 40 bytes");

// While the person struggles: the shakes (or A presses) of the button sequence raise its progress, the
// struggle's prompt and sound, C cancels.
class PlayerStateStruggle {
  public:
    typedef bool (*MoveButtonFn)(PlayerInput* input);
    static const MoveButtonFn gStruggleMoveButtons[];
    static const int kNumMoveButtons;
    static bool CheckStruggle1(PlayerInput* input);

    class StruggleSequence {
      public:
        StruggleSequence();
        void Reset();
        void Update(PlayerInput* input, float dt);
        void Render() const;

        s32 manButtons[2] = {};
        s32 mnStep = 0;
        s32 mnResult = -1; // -1 nothing yet, 0 no press lately, 1 pressed lately
        f32 mfCycleTimer = 0;
        f32 mfSincePress = 0;
        s32 mbPressed = 0;
        bool mbGraphic = false;
        StruggleGraphicDesc mGraphic{}; // a copy of the record (its boot file may go mid-struggle)
    };

    explicit PlayerStateStruggle(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user);
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user);
    void Update(Input* input, float dt);
    int TryStruggle(float dt) { return 1; }
    // Draws the button sequence.
    void Render();
    static void StruggleDesc_Register();

    Player* mpPlayer;
    PersonSim* mpPersonSim = nullptr;
    u8 mnIndex = 0;
    FMOD::Event* mpSound = nullptr;
    StruggleSequence mSequence;
};

class PlayerStateBlock {
  public:
    explicit PlayerStateBlock(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user);
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user);
    void Update(Input* input, float dt);
    // Switches to this state when blocking may start; nonzero when it did.
    int TryBlock();

    Player* mpPlayer;
    u8 mnIndex = 0;
};

class PlayerStatePushBoxFreeForm {
  public:
    explicit PlayerStatePushBoxFreeForm(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user);
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user);
    void Update(Input* input, float dt);
    // Starts a push when a box is in reach and the input asks for one; 1 when it did.
    int TryPushBoxFreeForm();
    // The person's end callback: the player goes back to its default state.
    static void PushBoxFreeFormEndCB(void* player);

    enum : u8 { SUB_PUSHING = 10, SUB_RELEASING = 15 };
    Player* mpPlayer;
    u8 mnIndex = 0;
    u8 mnSubState = SUB_PUSHING;
};
