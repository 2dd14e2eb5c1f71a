// Plan actions: the small steps of an NPC's plan, built by the goal scripts (mov_, act_, gen_ and
// macro_ functions) from one fixed pool shared by every NPC. An action drives its NPC's person
// through the blackboard; Update returns a result code that tells the plan how to go on.
#pragma once
#include "ai/ai_goal_mgr.h"
#include "ai/ai_npc_variables.h"
#include "ai/map_path_search.h"
#include "combat/attack_definition.h"
#include "core/math_types.h"
#include "core/script/desc_mgr.h"

class AiNpc;
class AiWorldDbEntry;
class MemPool;
class PersonSim;

class ActionBase {
  public:
    enum Result { RUNNING = 0, FINISHED = 1, FAILED = 2, FINISHED_NOTHING = 3, ABORTED = 4, RESTART = 5 };
    explicit ActionBase(AiNpcVariables* v) : mpVars(v) {}
    virtual ~ActionBase() = default;
    virtual void SwitchTo(const AiPlanSharedData*) {}
    virtual void SwitchFrom(AiPlanSharedData*) {}
    virtual void Undo() {}
    virtual int Update() = 0;
    virtual void Render() {}

    PersonSim* Person() const { return mpVars->personSim; }
    // Asks the NPC to face the yaw when no one else owns the facing.
    void RequestYaw(float yaw, float rate);

    AiNpcVariables* mpVars;
    ActionBase* mpNext = nullptr;
    ActionBase* mpPrev = nullptr;
};

// The one pool of every NPC's actions.
class ActionMemPool {
  public:
    static constexpr int kPages = 120;
    static constexpr int kPageSize = 1280; // every action class fits (checked where they are built)
    static void Initialize();
    static void Destroy();
    static MemPool* Pool() { return mpActionMem; }
    // Runs the destructor and gives the page back.
    static void DeleteAction(ActionBase* a);
    // A new action in a page of the pool; null (reported) when the pool is used up.
    template <class T, class... A> static T* New(A... args) {
        static_assert(sizeof(T) <= kPageSize, "an action fits a page of the pool");
        void* page = Alloc();
        return page ? new (page) T(args...) : nullptr;
    }

  private:
    static void* Alloc();
    static MemPool* mpActionMem;
};

// The steering state that a moving action embeds.
struct ActionUtilsMoveToVars {
    V_t lastDir{};
    V_t target{};
    s32 passed = 0;
    f32 distSq = 1e9f;
    f32 speed = 0;
    f32 speedScale = 1.0f;
};

void ActionUtilsInitMoveToVars(ActionUtilsMoveToVars* m, float speed);
void ActionUtilsMoveTo(AiNpcVariables* v, ActionUtilsMoveToVars* m);
float ActionUtilsLookAt(const V_t* from, const V_t* to);
float ActionUtilsInterpAngle(float from, float to, float maxStep);
bool ActionUtilsCheckStuck(AiNpcVariables* v, V_t* lastPos);
float ActionUtilsWrap(float a);
// Marks the person as turned by the AI (facing, circling) or clears the mark; a stunned person keeps it.
void ActionUtilsMarkTurning(PersonSim* p, bool on);
// A target entry that is still usable (not released, its object present).
bool ActionUtilsValid(const AiWorldDbEntry* e);

// Target-setting actions ------------------------------------------------------------------------------

class ActionTargetBase : public ActionBase {
  public:
    ActionTargetBase(AiNpcVariables* v, AiWorldDbEntry* e);
    ~ActionTargetBase() override;
    void DropEntry();
    AiWorldDbEntry* mpEntry = nullptr;
};

class MovSetPos : public ActionTargetBase {
  public:
    MovSetPos(AiNpcVariables* v, AiWorldDbEntry* e) : ActionTargetBase(v, e) {}
    MovSetPos(AiNpcVariables* v, const V_t* p) : ActionTargetBase(v, nullptr), mvPos(*p) {}
    int Update() override;
    void SwitchFrom(AiPlanSharedData* d) override;
    V_t mvPos{};
};

class MovSetPosClosest : public ActionTargetBase {
  public:
    MovSetPosClosest(AiNpcVariables* v, AiWorldDbEntry* e, int sideMode);
    MovSetPosClosest(AiNpcVariables* v, const V_t* p, int sideMode);
    int Update() override;
    void SwitchFrom(AiPlanSharedData* d) override;
    s16 mnKind = 0, mnSide = 0;
    V_t mvPos{}, mvResult{};
};

class MovSetPosBackOff : public ActionTargetBase {
  public:
    MovSetPosBackOff(AiNpcVariables* v, AiWorldDbEntry* e, float distance)
        : ActionTargetBase(v, e), mfDistance(distance) {}
    int Update() override;
    void SwitchFrom(AiPlanSharedData* d) override;
    V_t maCandidates[5] = {};
    s32 maScores[5] = {};
    f32 mfDistance;
    V_t mvChosen{};
};

// The stand position of a level's interaction point (container key).
class MovSetPosInteract : public ActionBase {
  public:
    MovSetPosInteract(AiNpcVariables* v, int containerKey) : ActionBase(v), mnKey(u32(containerKey)) {}
    int Update() override;
    void SwitchFrom(AiPlanSharedData* d) override;
    u32 mnKey;
    V_t mvPos{};
};

class ActionSetPosHome : public ActionBase {
  public:
    using ActionBase::ActionBase;
    int Update() override { return FINISHED; }
    void SwitchFrom(AiPlanSharedData* d) override;
};

// Path following ---------------------------------------------------------------------------------------

class MovMoveTo : public ActionBase {
  public:
    static constexpr int kPath = 12;
    enum State : u8 { PATH_WAIT, SETUP_PORTAL, MOVE_TARGET, MOVE_PORTAL, JUMP_PORTAL };
    MovMoveTo(AiNpcVariables* v, float speed, float portalReach, float stopDistance, int avoidSide, int ringKind);
    ~MovMoveTo() override;
    void SwitchTo(const AiPlanSharedData* d) override;
    void SwitchFrom(AiPlanSharedData* d) override;
    int Update() override;
    void StartPathfinder();

    MRAPath* mpRequest = nullptr;
    MRAPath::AStarPath maPath[kPath] = {};
    s8 mnPathIndex = 0;
    u8 mnState = PATH_WAIT;
    u8 mnResult = 0;
    u8 mnMoveFlags = 0;
    V_t mvStuckPos{};
    f32 mfStuckTimer = 0;
    u8 mbTargetInSector = 0;
    u32 mnTargetSector = kNoSector;
    f32 mfPortalReach;
    f32 mfStopDistance; // squared once switched to
    f32 mfGivenStopDistance;
    s32 mnRingKind;
    s32 mnGivenRingKind;
    s32 mnRingSlot = -1;
    V_t mvRingOffset{};
    ActionUtilsMoveToVars mMove;
    AiWorldDbEntry* mpEntry = nullptr;
    V_t mvTarget{};
    s8 mnAvoidSide;

  protected:
    void StatePathWait();
    void StateSetupNextPortal();
    void StateMoveToTarget();
    void StateMoveToPortal();
    void StateJumpToPortal();
    void StuckCheck();
    void ReleaseRequest();
    bool PortalClosed(int i) const; // the exit of path entry i was shut
    bool mbComplete = false; // the last search reached the goal
    f32 mfTraceTimer = 0;
};

class MovMoveToFlexible : public MovMoveTo {
  public:
    MovMoveToFlexible(AiNpcVariables* v, float speed, float portalReach, float stopDistance, int avoidSide)
        : MovMoveTo(v, speed, portalReach, stopDistance, avoidSide, 0) {}
    void SwitchTo(const AiPlanSharedData* d) override;
};

class GenFace;

class MacroMoveToFace : public ActionBase {
  public:
    MacroMoveToFace(AiNpcVariables* v, MovMoveTo* move, GenFace* face) : ActionBase(v), mpMove(move), mpFace(face) {}
    ~MacroMoveToFace() override;
    void SwitchTo(const AiPlanSharedData* d) override;
    void SwitchFrom(AiPlanSharedData* d) override;
    void Undo() override;
    int Update() override;
    MovMoveTo* mpMove;
    GenFace* mpFace;
    s16 mbMoveRunning = 1, mbFaceRunning = 1;
};

// Jumps and circling ------------------------------------------------------------------------------------

class MovJumpTo : public ActionTargetBase {
  public:
    MovJumpTo(AiNpcVariables* v, const V_t* p, int jumpFlag, float height, float wait)
        : ActionTargetBase(v, nullptr), mvPos(*p), mnJumpFlag(jumpFlag), mfHeight(height), mfWait(wait) {}
    MovJumpTo(AiNpcVariables* v, AiWorldDbEntry* e, int jumpFlag, float height, float wait)
        : ActionTargetBase(v, e), mnJumpFlag(jumpFlag), mfHeight(height), mfWait(wait) {}
    ~MovJumpTo() override;
    void SwitchTo(const AiPlanSharedData* d) override;
    int Update() override;
    V_t mvPos{};
    s32 mnJumpFlag;
    f32 mfHeight, mfTimer = 0, mfWait;
    u8 mnResult = FAILED, mnState = 0;
};

class MovAround : public ActionTargetBase {
  public:
    MovAround(AiNpcVariables* v, AiWorldDbEntry* e, int sideMode, float radius, float step, float);
    ~MovAround() override;
    void SwitchTo(const AiPlanSharedData* d) override;
    void SwitchFrom(AiPlanSharedData* d) override;
    int Update() override;
    static constexpr float kRunTime = 1.5f, kStuckTime = 0.2f;
    s32 mnDirection = 0, mnSide;
    f32 mfStep, mfRadius, mfRunTimer = kRunTime;
    f32 mfGivenRadius; // the radius asked for, before the persons' own
    V_t mvStart{}, mvStuckPos{};
    f32 mfStuckTimer = kStuckTime;
    s32 mbAdopted = 0;
};

// Uses a level's interaction point (container key) until the person leaves the interact state.
class InteractComponent;

class MovInteract : public ActionBase {
  public:
    MovInteract(AiNpcVariables* v, int containerKey) : ActionBase(v), mnKey(u32(containerKey)) {}
    void SwitchTo(const AiPlanSharedData* d) override;
    int Update() override;
    s32 mnResult = ABORTED;
    u32 mnKey;
    InteractComponent* mpInteract = nullptr;

  private:
    InteractComponent* Find();
    bool Use();
};

// Combat, animation and generic actions ------------------------------------------------------------------

class ActAttackMelee : public ActionTargetBase, private DescMgr::Holder {
  public:
    ActAttackMelee(AiNpcVariables* v, AiWorldDbEntry* e, float wait, int listId);
    ~ActAttackMelee() override;
    void SwitchTo(const AiPlanSharedData* d) override;
    int Update() override;
    static void AttackFinishedCB(void* data, const AttackDefinition* def);
    // Bound attacks whose records a mission unloads go on with copies of them.
    void DescsGoing() override;

    // Two sets of definitions, step s of the list in set s % 2: a step is bound while the other set's plays,
    // never under the running attack.
    AiAttackDefinition maDefs[2][AttackListDesc::kMax];
    Attack maAttacks[2][AttackListDesc::kMax] = {};
    AttackListNode maNodes[2] = {};
    f32 mfTimer = 0, mfWait;
    u32 mnListId;
    u8 mnResult = FAILED, mnState = 0, mnStep = 0;
    s8 maSetStep[2] = {-1, -1}; // the step each set holds, -1 none
    s32 mnTargetKind = -1;
    void* mpTarget = nullptr;

  private:
    void SetupAttackList(int step);
};

class ActBlock : public ActionTargetBase {
  public:
    ActBlock(AiNpcVariables* v, AiWorldDbEntry* e, int counter) : ActionTargetBase(v, e), mbCounter(counter) {}
    ~ActBlock() override;
    void SwitchTo(const AiPlanSharedData* d) override;
    void SwitchFrom(AiPlanSharedData* d) override;
    int Update() override;
    static int DoCounterAttack(void* data, PersonSim* attacker);
    // Ends the person's block or tech block.
    static void DropGuard(PersonSim* p);
    u8 mnResult = FAILED, mnState = 0;
    s32 mbCounter, mbCountered = 0;
};

class ActThrowAt : public ActionTargetBase {
  public:
    ActThrowAt(AiNpcVariables* v, AiWorldDbEntry* e, float speed, float height, float wait, float missChance,
               float missMin, float missMax, int throwFlag);
    ActThrowAt(AiNpcVariables* v, const V_t* p, float speed, float height, float wait, float missChance,
               float missMin, float missMax, int throwFlag);
    void SwitchTo(const AiPlanSharedData* d) override;
    int Update() override;
    f32 mfWait, mfSpeed, mfHeight, mfMissChance, mfMissMin, mfMissMax, mfTimer = 0;
    u8 mnResult = FAILED, mnState = 0;
    s32 mnThrowFlag;
    V_t mvPos{};
};

class ActionPlayAnimation : public ActionBase {
  public:
    static constexpr int kMax = 8;
    struct Entry {
        u32 anim, intro, outro;
        s32 loops;
    };
    ActionPlayAnimation(AiNpcVariables* v, VM::VMObject* entries, int order, int repeats, int force);
    ActionPlayAnimation(AiNpcVariables* v, int anim, int intro, int outro, int loops, int force);
    ~ActionPlayAnimation() override;
    void SwitchTo(const AiPlanSharedData* d) override;
    int Update() override;
    Entry maEntries[kMax] = {};
    s32 mnCount = 0, mnRepeats = 1, mnIndex = -1; // repeats asked for (-1 for ever)
    s32 mnRepeatsLeft = 1;
    u8 mbForce = 0, mnOrder = 0, mnState = 3, mnResult = 0;

  private:
    bool Play(int failResult);
};

class GenFace : public ActionTargetBase {
  public:
    GenFace(AiNpcVariables* v, float angle, float turnRate, float offset);
    GenFace(AiNpcVariables* v, AiWorldDbEntry* e, float turnRate, float offset);
    GenFace(AiNpcVariables* v, const V_t* p, float turnRate, float offset);
    ~GenFace() override;
    int Update() override;
    s32 mnMode;
    f32 mfAngle = 0;
    V_t mvPos{};
    f32 mfTurnRate, mfOffset;
    s32 mbWait;
};

class ActionFaceFront : public ActionBase {
  public:
    using ActionBase::ActionBase;
    int Update() override;
};

class ActionLookAround : public ActionBase {
  public:
    ActionLookAround(AiNpcVariables* v, float firstDeg, float secondDeg, float turnRate)
        : ActionBase(v), mfFirstDeg(firstDeg), mfSecondDeg(secondDeg), mfTurnRate(turnRate) {}
    void SwitchTo(const AiPlanSharedData* d) override;
    void SwitchFrom(AiPlanSharedData* d) override;
    int Update() override;
    s32 mnResult = 0, mnStep = 0;
    f32 mfBase = 0, mfFirst = 0, mfSecond = 0;
    f32 mfFirstDeg, mfSecondDeg, mfTurnRate;
};

class ActionWait : public ActionBase {
  public:
    ActionWait(AiNpcVariables* v, float seconds) : ActionBase(v), mfDuration(seconds) {}
    void SwitchTo(const AiPlanSharedData*) override { mfLeft = mfDuration; }
    int Update() override;
    f32 mfDuration, mfLeft = 0;
};

class ActionRestartPlan : public ActionBase {
  public:
    // A count past the 16-bit range restarts as often as the range allows.
    ActionRestartPlan(AiNpcVariables* v, int count)
        : ActionBase(v), mnLeft(s16(count < 0x7FFF ? count : 0x7FFF)), mbLimited(count > 0) {}
    void SwitchTo(const AiPlanSharedData*) override;
    int Update() override;
    s16 mnLeft, mbLimited;
};

class GenIgnoreAvoidance : public ActionBase {
  public:
    GenIgnoreAvoidance(AiNpcVariables* v, int on) : ActionBase(v), mbOn(on != 0) {}
    void SwitchTo(const AiPlanSharedData*) override;
    void Undo() override;
    int Update() override { return FINISHED; }
    bool mbOn, mbSaved = false;
};

class GenPlayVO : public ActionBase {
  public:
    GenPlayVO(AiNpcVariables* v, u32 key, int wait) : ActionBase(v), mnKey(key), mbWait(wait) {}
    void SwitchTo(const AiPlanSharedData*) override;
    int Update() override;
    u32 mnKey;
    s32 mbWait;
};

class GenReevaluateGoals : public ActionBase {
  public:
    GenReevaluateGoals(AiNpcVariables* v, AiNpc* npc) : ActionBase(v), mpNpc(npc) {}
    void SwitchTo(const AiPlanSharedData*) override;
    int Update() override { return FINISHED; }
    AiNpc* mpNpc;
};

class GenScriptCall : public ActionBase {
  public:
    GenScriptCall(AiNpcVariables* v, VM::VMObject* fn);
    ~GenScriptCall() override;
    void SwitchTo(const AiPlanSharedData*) override;
    int Update() override { return FINISHED; }
    VM::VMObject* mpFunction;
};
