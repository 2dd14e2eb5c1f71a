// The player: the human-controlled hero of one player slot. It owns the person it steers, knows its
// controller's player input, keeps abilities, attacks and maximum health across missions (the "player"
// persistent record) and runs one of its registered input states each frame.
#pragma once
#include <memory>

#include "ai/ai_spatial_reader.h"
#include "combat/attack_definition.h"
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/desc_mgr.h"
#include "host/os/types.h"
#include "player/player_states.h"

class AnimationControlComponent;
class CameraPOIComponent;
class InteractComponent;
class HotspotComponent;
class ComponentContainer;
class CarryObjectComponent;
class PersonSim;
class PlayerInput;
class PushBoxFreeFormComponent;
class StruggleComponent;
class TriggerComponent;
struct Input;
struct TriggerListener;

// The record of the "player" descriptor, also the layout of binary descriptor files.
struct PlayerDesc {
    struct CurvePoint {
        f32 input, response;
    };
    u32 persondesc, chardesc, animdesc;
    f32 radius;
    f32 turnspeed, anglethreshold;
    f32 acc, dec, aimfactor;
    s32 numAimCurve;
    CurvePoint aimcurve[10];
    u32 function;
    f32 basetime, variance;
    u32 moveadjustment;
    V_t offsetfromcamera, color;
    f32 life, width, maxflydist;
    u32 texture, particles, targeteffect;
    s32 numStartAttacks;
    u32 startattacks[45];
};
static_assert(sizeof(PlayerDesc) == 368, "a player descriptor is 368 bytes");

void PlayerDesc_Register();
void PlayerDesc_Fixup(void* record);
// The "player" descriptor of that name key, or null; its values that are not finite numbers are
// reported and take their defaults.
const PlayerDesc* PlayerDesc_Find(int nameKey);

// One entry of the player's attack table.
class PlayerAttackDefinition : public AttackDefinition {
  public:
    PlayerAttackDefinition() = default;
    ~PlayerAttackDefinition() override = default;
    u32 mbEnabled = 0;
};

// One record of the state registry.
struct PlayerStateInterface {
    void (*EnterState)(void* user);
    void (*UpdateState)(void* user, Input* input, float dt);
    void (*ExitState)(void* user);
    void* user;
};

// The interface of a player state class with static EnterState, UpdateState and ExitState.
template <class State> PlayerStateInterface PlayerState_Interface(State* s) {
    return PlayerStateInterface{State::EnterState, State::UpdateState, State::ExitState, s};
}

class Player : public AiSpatialReader, private DescMgr::Holder {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("player").Value();
    static constexpr int kMaxStates = 16;
    static constexpr u8 kNoState = 16;
    static constexpr int kMaxAttacks = 45;
    static constexpr int kMaxAttackNodes = 30;
    static constexpr int kMaxTriggers = 48;
    static constexpr int kMaxTargets = 32;
    static constexpr int kMaxActivatedText = 4;

    // State indices, by registration order.
    enum : u8 {
        STATE_PERSON = 0,
        STATE_DEAD = 1,
        STATE_LEDGE = 2,
        STATE_WAIT = 3,
        STATE_GLIDE = 4,
        STATE_ANIMATION_CONTROL = 5,
        STATE_WEBSHOT = 6,
        STATE_ATTACK = 7,
        STATE_STRUGGLE = 8,
        STATE_BLOCK = 9,
        STATE_PUSHBOX = 10,
    };
    static constexpr u8 kDeadState = STATE_DEAD;
    // Whether no enemy of the factions stands within the radius: the AI's answer, registered at start-up
    // (until then no enemy is ever near).
    using EnemiesClearTest = int (*)(const V_t* pos, float radius, unsigned factions);
    static void SetEnemiesClearTest(EnemiesClearTest test);

    // Player flags (mnFlags).
    enum : u32 {
        PF_INTERACTION_OFFERED = 0x1,
        PF_POI_IN_REACH = 0x4,
        PF_POI_FOCUSED = 0x8,
        PF_CAMERA_STEERED = 0x10,
        PF_MOVEMENT_LOCKED = 0x20,
        PF_LOOK_MODE = 0x40,
        PF_MOVING = 0x80,
        PF_CREATING = 0x100,
        PF_FORCED_MOVE = 0x200,
        PF_POI_PROMPT = 0x800,
        PF_PLACED = 0x1000,
        PF_NO_CONTROL = 0x2000,
        // The names the player manager uses.
        PF_NO_CAMERA_INPUT = PF_CAMERA_STEERED,
        PF_CAMERA_INPUT_WHILE_LOCKED = PF_LOOK_MODE,
        PF_HALT = PF_FORCED_MOVE,
    };

    // Ability bits (mnAbilities).
    enum : u32 {
        AB_RUN = 0x1,
        AB_JUMP = 0x2,
        AB_DOUBLEJUMP = 0x4,
        AB_WALLJUMP = 0x8,
        AB_UNUSED_40 = 0x40,
        AB_PUSHBOXFREEFORM = 0x80,
        AB_LEDGEGRAB = 0x100,
        AB_LEDGEGRAB_GROUND = 0x200,
        AB_LEDGEMOVE = 0x400,
        AB_LEDGEGRAB_JUMP = 0x800,
        AB_ATTACK = 0x1000,
        AB_GLIDE = 0x2000,
        AB_LADDER = 0x8000,
        AB_BLOCK = 0x10000,
        AB_WEBSHOT = 0x20000,
        AB_UNUSED_40000 = 0x40000,
    };

    // The persistent record.
    struct PersistRecord {
        u32 attackMask;
        u32 abilities;
        f32 maxHealth;
        u32 unused;
    };
    static_assert(sizeof(PersistRecord) == 16, "the player's persistent record is 16 bytes");

    Player(const Mtx_t* start, int descId, int playerNumber, int optionA, int optionB);
    ~Player() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    const V_t* GetPosition() const override;
    const V_t* GetVelocity() const override;
    float GetRadius() const override;

    // False when the player could not be built (no "player" descriptor, no person): the manager
    // deletes it again.
    bool IsValid() const { return mpDesc != nullptr && mpPersonSim != nullptr; }

    // Appends a state and returns its index; kNoState (reported) when sixteen are registered.
    u8 RegisterState(const PlayerStateInterface& state);
    void SwitchToState(u8 index);
    u8 GetState() const { return mnState; }

    float GetHealth();
    V_t* GetPos();
    Mtx_t* GetMtx();
    V_t* GetVel();
    float GetAngle() const override { return 0; }
    static int GetAbilityFlagFromCrc32(int key);
    bool HasAbility(u32 bits) const { return (mnAbilities & bits) != 0; }
    void UpdateGameState();

    static void ListenerCBEnter(TriggerComponent* trigger, void* player);
    static void ListenerCBExit(TriggerComponent* trigger, void* player);

    // The frame (player_update.cpp).
    void Update(Input* input, float dt);
    void AdjustMovementToCameraView(V_t& out);
    void UpdateAngle(const V_t& move, V_t& out);
    int IsCorrectInteractInput(int modeKey);
    void AddActivatedText(int textId);
    void Beam(const V_t* pos, float angle);
    static void FinishBeaming(void* player);
    void EnterCutsceneMode(const V_t* pos, float angle, int doBeam);
    void ExitCutsceneMode(const V_t* pos, float angle, int doBeam);
    void Render();
    static void PlayerRenderCB(Player* player);

    // Attacks (player_attacks.cpp).
    u8 AddAttack(int descId);
    // The player's record and the attacks in the table whose records a mission unloads go on with
    // copies of them; the player input's aim curve is read from the copy.
    void DescsGoing() override;
    int AttemptAttack(const Input* input, void** targets, int& targetKind, int counterOnly);
    static void AttackFinishedCB(void* player, const AttackDefinition* def);
    // Replaces the combo callback (locked while held); null removes it.
    void SetComboCallback(VM::VMObject* function);

    // Whether the player was destroyed while one of its calls ran: an update holds a guard whose
    // flag the destructor sets.
    struct AliveGuard {
        explicit AliveGuard(Player* p);
        ~AliveGuard();
        bool Gone() const { return gone; }
        Player* player;
        AliveGuard* outer;
        bool gone = false;
    };

    PersonSim* mpPersonSim = nullptr;
    PlayerInput* mpPlayerInput = nullptr;
    s16 mnHoldMoveBasis = 0;
    s16 mnHoldFacing = 0;
    V_t mvCameraForward{};
    V_t mvMoveForward{}, mvMoveRight{};
    TriggerListener* mpTriggerListener = nullptr;
    TriggerComponent* mapTriggers[kMaxTriggers] = {};
    s32 mnNumTriggers = 0;
    f32 mfTargetReach = 0;
    TriggerListener* mpTargetListener = nullptr;
    TriggerComponent* mapTargets[kMaxTargets] = {};
    s32 mnNumTargets = 0;
    u32 mnFlags = 0;
    u32 mnAbilities = 0;
    s32 manActivatedText[kMaxActivatedText] = {};
    s32 mnNumActivatedText = 0;
    PushBoxFreeFormComponent* mpPushBox = nullptr;
    CameraPOIComponent* mpCameraPOI = nullptr;
    f32 mfCameraPOIDist2 = 999999.0f;
    StruggleComponent* mpStruggle = nullptr;
    InteractComponent* mpInteract = nullptr;
    AnimationControlComponent* mpAnimationControl = nullptr;
    // A script's choice of the animation-control object (it goes with its container as the scan's does).
    void SetAnimationControl(AnimationControlComponent* ac);
    // The nearest hotspot whose area the hero stands in (this frame), and the object it carries: A
    // at a hotspot enters it, or picks up the object it marks; A while carrying puts the object down.
    HotspotComponent* mpHotspot = nullptr;
    f32 mfHotspotDist2 = 0;
    CarryObjectComponent* mpCarry = nullptr;
    ComponentContainer* mpCarryContainer = nullptr; // found again by name each frame
    s32 mnCarryName = 0;
    // Gives the carried object back (the player goes).
    void DropCarried();
    u8 mnNumAttacks = 0;
    u8 mnAttackList = 0;
    const AttackDefinition* mpLastAttack = nullptr;
    PlayerAttackDefinition maAttacks[kMaxAttacks];
    Attack maAttackNodes[2][kMaxAttackNodes] = {};
    AttackListNode maAttackLists[2] = {};
    VM::VMObject* mpComboCallback = nullptr;
    void* mpTarget = nullptr;
    s32 mnTargetIndex = -1;
    void* mpNextTarget = nullptr;
    s32 mnNextTargetIndex = -1;
    f32 mfMeleeReach = 0;
    f32 mfMomentum = 0;
    V_t mvLastMove{};
    V_t mvLastVelocity{};
    f32 mfIdleTime = 0;
    f32 mfMaxHealth = 1;
    V_t mvBeamPos{};
    f32 mfBeamAngle = 0;
    s32 mnEnemiesNear = 0;
    float mfTracedHipsRise = -100.0f; // the hips over the feet when the log last told the pose
    float mfTracedHandsAhead = -100.0f, mfTracedHandsUp = -100.0f; // the hands, likewise
    PlayerStatePerson mStatePerson;
    PlayerStateDead mStateDead;
    PlayerStateLedge mStateLedge;
    PlayerStateWait mStateWait;
    PlayerStateGlide mStateGlide;
    PlayerStateAnimationControl mStateAnimationControl;
    PlayerStateWebShot mStateWebShot;
    PlayerStateAttack mStateAttack;
    PlayerStateStruggle mStateStruggle;
    PlayerStateBlock mStateBlock;
    PlayerStatePushBoxFreeForm mStatePushBox;
    PlayerStateInterface maStates[kMaxStates] = {};
    u8 mnNumStates = 0;
    u8 mnState = 0;
    f32 mfAngle = 0;
    f32 mfStickAngle = 0;
    f32 mfLatchStickAngle = 0;
    f32 mfDeltaTime = 0;
    const PlayerDesc* mpDesc = nullptr;
    std::unique_ptr<PlayerDesc> mpKeptDesc; // a copy of the record when its file went
    u8 mbStrafe = 0;
    u8 mbLookArmed = 1;
    V_t mvForcedMove{};
    // How long no ground has been found anywhere below the hero (its fall out of the world).
    f32 mfOutOfWorldTime = 0;
    static constexpr float kOutOfWorldTime = 1.0f;

  private:
    // The player input it drives, when it reads the aim curve of this player's record, reads `to`'s
    // (null: no curve): the record goes, the player leaves the input or the player goes.
    void MoveAimCurve(const PlayerDesc* to);
    // The prompt text the scan leaves pending (0: none).
    int ScanTriggers(AliveGuard& alive);
    void ScanInteract(TriggerComponent* t, float d2, float& best, int& pendingText, AliveGuard& alive);
    void UpdatePointOfInterest();
    void TracePose();
    void ScanHotspot(TriggerComponent* t, float d2);
    // A at a hotspot, or while carrying; the carried object follows the hero.
    void UpdateLevelObjects(AliveGuard& alive);
    void PickUp(CarryObjectComponent* carry);
    void PutDown();
    // At `ahead` and `height` before the hero, or in its hands when `inHands` and the figure is posed.
    void PlaceCarried(float ahead, float height, bool inHands = false);
    static void CarryCB(PersonSim* owner, int code, u32 kind);
    void FinishBeam();
    void BeamAsRequested(const V_t* pos, float angle);
    bool NoControl() const { return (mnFlags & PF_NO_CONTROL) != 0; }

    // What the scan chose (point of interest, interaction, hotspot, push box, struggle, animation
    // control) and a thing targeted go with their containers (a script the scan or the frame runs
    // later, or any other, may delete them): a hook of the container manager.
    static void ContainerGoing(ComponentContainer* c);

    AliveGuard* mpAliveGuard = nullptr;
    // Their containers.
    ComponentContainer* mpCameraPOIOwner = nullptr;
    ComponentContainer* mpInteractOwner = nullptr;
    ComponentContainer* mpHotspotOwner = nullptr;
    ComponentContainer* mpPushBoxOwner = nullptr;
    ComponentContainer* mpStruggleOwner = nullptr;
    ComponentContainer* mpAnimationControlOwner = nullptr;
    Player* mpNextPlayer = nullptr;
    static Player* spFirstPlayer;
    friend class PlayerStatePerson;
};
