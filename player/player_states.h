// The player's input states. Each plugs into the player's registry with one record of three functions
// and itself as the user pointer; its index is its place in the registration order.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

class LedgeComponent;
class PersonSim;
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

class PlayerStateWebShot {
  public:
    explicit PlayerStateWebShot(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user);
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user);
    void Update(Input* input, float dt);

    Player* mpPlayer;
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

class PlayerStateStruggle {
  public:
    explicit PlayerStateStruggle(Player* player) : mpPlayer(player) {}
    void Register(Player* player);
    static void EnterState(void* user);
    static void UpdateState(void* user, Input* input, float dt);
    static void ExitState(void* user);
    void Update(Input* input, float dt);
    int TryStruggle(float dt);
    // Draws the button sequence.
    void Render();

    Player* mpPlayer;
    u8 mnIndex = 0;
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
