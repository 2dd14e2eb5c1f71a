// One simulated person, the player's hero or a non-player: its position and motion, its animated
// Character, its motion model and its descriptor. Persons are pooled: constructed once, then made live
// by Create and ended by Destroy any number of times.
#pragma once
#include <vector>

#include "character/person_ref.h"
#include "character/person_sim_desc.h"
#include "combat/attack_definition.h"
#include "core/math_types.h"
#include "core/script/kestrel_object.h"
#include "host/os/types.h"

class Character;
class ComponentContainer;
class PointOfInterestComponent;
class PushBoxFreeFormComponent;
class InteractComponent;
class LightState;
class LocoMotion;
class MaterialPropertiesComponent;
class MirrorZoneComponent;
class PlayerInput;
class ShadowMap;
struct SkelAnim;
class SurfacePropertiesComponent;
class TriggerComponent;
class WindZoneComponent;
class ZoneList;
class hkpRigidBody;
class LedgeComponent;
struct AttackAttributesTable;
class InteractComponent;
class Component;
struct CharacterBlendMaskDesc;
struct CharacterDesc;
struct KeyNote;
struct PersonSimDesc;
struct SkelBone;
struct TriggerListener;
// Player block: types the player hands to the person.
class AttackDefinition;
class InteractComponent;
class Player;
class StruggleComponent;
class GrappleTargetComponent;
struct AttackListNode;
namespace FMOD {
class Event;
}

// The person's states, rows of PersonSim::maFuncTable. Scripts, AI and player code use the numbers.
enum PersonState : s32 {
    PS_IDLE = 0,
    PS_SPAWN = 1,
    PS_RUN = 2,
    PS_AIR = 3,
    PS_JUMP = 4,
    PS_GLIDE = 5,
    PS_LAND = 6,
    PS_INTERACT = 7,
    PS_HIT = 8,
    PS_PRONE = 9,
    PS_KNOCKBACK = 10,
    PS_USERANIM = 11,
    PS_DEAD = 12,
    PS_ALERT = 13,
    PS_PUSHBOX = 14,
    PS_LEDGE = 15,
    PS_THROW = 16,
    PS_STUNNED = 17,
    PS_WALLJUMP = 18,
    PS_ATTACK = 19,
    PS_CUTSCENE = 20,
    PS_WEBSHOT = 21,
    PS_BLOCK = 22,
    PS_TECHBLOCK = 23,
    PS_STRUGGLE = 24,
    PS_NUM_STATES = 25,
};

// Action sub-states run on top of the main state.
enum PersonSubState : s32 { PSS_NONE = 0, PSS_HIT = 1, PSS_ATTACK = 2, PSS_BLOCK = 3 };

// Bits of PersonSim::mnFlags.
enum : u64 {
    PSF_PRONE = 1ull << 0,
    PSF_CULLED = 1ull << 1,
    PSF_RAYCAST = 1ull << 2,
    PSF_RENDER_IN_DEATH_SCENE = 1ull << 3,
    PSF_PUSHABLE = 1ull << 4,
    PSF_NO_DIE = 1ull << 5,
    PSF_FORCE_RAYCAST = 1ull << 6,
    PSF_FORCED_GROUND = 1ull << 7,
    PSF_HIT_INVULNERABLE = 1ull << 8,
    PSF_DAMAGE_IMMUNE = 1ull << 9,
    PSF_ZONE_BODY = 1ull << 10,
    PSF_GROUND_PROJECT = 1ull << 11,
    PSF_HIT_FLASH = 1ull << 12,
    PSF_PHYSICS_ACTIVE = 1ull << 13,
    PSF_PHYSICAL = 1ull << 14,
    PSF_STATE_PHYSICAL = 1ull << 15,
    PSF_FORCE_PHYSICAL = 1ull << 16,
    PSF_CONTROL_LOCKED = 1ull << 17,
    PSF_ATTACHED = 1ull << 18,
    PSF_EVENTS_OFF = 1ull << 19,
    PSF_NO_VO = 1ull << 20,
    PSF_INVULNERABLE = 1ull << 21,
    PSF_STRAFE = 1ull << 22,
    PSF_TURNING_ANIMS = 1ull << 23,
    PSF_NO_RAYCAST = 1ull << 24,
    PSF_SMOOTH_MOTION = 1ull << 25,
    PSF_SETUP_PENDING = 1ull << 26,
    PSF_COUNTER_READY = 1ull << 27,
    PSF_SCRIPT_FROZEN = 1ull << 30,
    PSF_MIRROR = 1ull << 31,
    PSF_FROZEN = 1ull << 32,
    PSF_DONT_RENDER = 1ull << 33,
    PSF_REGENERATING = 1ull << 34,
    PSF_STANDING_JUMP = 1ull << 35,
    PSF_BEING_DESTROYED = 1ull << 36,
    PSF_DONT_CULL = 1ull << 37,
    PSF_HINT_STREAMING = 1ull << 39,
    PSF_ATTACH_MOVE = 1ull << 40,
    PSF_ATTACH_ROTATE = 1ull << 41,
    PSF_PERPENDICULAR_ATTACH = 1ull << 42,
    PSF_BRIEF_FREEZE = 1ull << 43,
    PSF_AI_TURNING = 1ull << 45, // the AI's facing and circling actions turn the person; its steering clears it
    PSF_HIT_REACTING = 1ull << 46,
    PSF_GLIDE_USED = 1ull << 47,
    PSF_DEATH_DONE = 1ull << 48,
    PSF_ENERGY_REGEN_OVERRIDE = 1ull << 49,
    PSF_STUN_REQUESTED = 1ull << 52,
    PSF_LASER_HIT = 1ull << 53,
    PSF_SUPER_ARMOUR = 1ull << 54,
    PSF_DOUBLE_JUMPED = 1ull << 55,
    PSF_BONES_MANIPULATED = 1ull << 57,
    PSF_HEAD_TURNING = 1ull << 58,
    PSF_NO_GRAVITY = 1ull << 61,
    PSF_BLEND_ANIM = 1ull << 62,
    PSF_INTANGIBLE = 1ull << 63,
};

// Player block: the bits of mnFlags as the player reads and writes them.
enum : u64 {
    PSF_FACING_LOCKED = PSF_CONTROL_LOCKED,    // SetAngle does nothing
    PSF_INTERACT_WHILE_LOCKED = PSF_ATTACHED,  // interaction allowed while the player has no control
    PSF_INPUT_BLOCKED = PSF_DAMAGE_IMMUNE,     // the player's input is blocked
    PSF_TURN_TO_MOVEMENT = PSF_SMOOTH_MOTION,  // the body turns towards its movement
    PSF_NO_PLAYER_CONTROL = 1ull << 44,        // the player has no control this frame
};

// The flag word of a person just made live.
constexpr u64 kPersonCreateFlags = PSF_RAYCAST | PSF_FORCE_RAYCAST | PSF_GROUND_PROJECT | PSF_HIT_FLASH |
                                   PSF_STRAFE | PSF_SMOOTH_MOTION | PSF_MIRROR | PSF_HEAD_TURNING;
static_assert(kPersonCreateFlags == 0x0400000082401844ull);

class PersonSim : public KestrelObject {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("personsim");
    typedef float (*MoveConstraintFn)(PersonSim* person, const V_t* target);
    // Brings the AI reader's map sector, ground plane and edges up to date for the person's position.
    typedef void (*AiReaderSectorFn)(void* reader, const V_t* pos);

    PersonSim();
    ~PersonSim() override;
    bool IsKestrelType(int typeId) const override;
    // The class table "person" (person_script.cpp), made on the first call.
    VM::VMObject* GetKestrelClass() override;

    void Create(const V_t* pos, float angle, const PersonSimDesc* desc, const CharacterDesc* cdesc,
                int animTable, int characterArg, int noAttachments, int physical, int zoneBody, int player,
                VM::VMObject* voLookupTable, KestrelObject* owner, int extra);
    void Destroy();
    void ChangeDesc(const PersonSimDesc* desc);
    void Loaded();
    void ChangeAnimTable(int id);
    // The voice-over lookup table a script hands over: held locked until replaced or the person ends.
    void ChangeVOLookupTable(VM::VMObject* table) { HoldVOLookupTable(table); }
    void HoldVOLookupTable(VM::VMObject* table);
    void PushedByAI(const V_t* v);
    void GetConstrainedVectorPerSecond(const V_t* v, float dt, V_t& out);

    // Builds the Character of cdesc (none for null), replacing the one there is.
    void SetCharacter(const CharacterDesc* cdesc, int characterArg);
    // The frame update; dt in seconds.
    void Update(float dt);
    // State changes: a direct change is ExitState() then EnterState(new); a State function may instead
    // write mnRequestedState and let Update make the change.
    void EnterState(int state);
    void ExitState();
    // The first half of a direct change: leaves the current state. False when the person is being torn
    // down or its Exit ended it (or ended it and made it live again): the caller stops there.
    bool LeaveState();
    void ExitSubState();
    static void SubStateAnimCB(Character* character, void* user, SkelAnim* anim);

    // One row per state: Enter, Exit, State (each may be empty) and the debug name.
    typedef void (PersonSim::*StateFn)();
    struct StateRow {
        StateFn enter, exit, state;
        const char* name;
    };
    static StateRow maFuncTable[PS_NUM_STATES]; // writable, so that tests can run rows of their own

    // The states' functions, in table order.
    void EnterIdle();
    void StateIdle();
    void EnterSpawn();
    void ExitSpawn();
    void StateSpawn();
    void EnterRun();
    void ExitRun();
    void StateRun();
    void EnterAir();
    void ExitAir();
    void StateAir();
    void EnterJump();
    void ExitJump();
    void StateJump();
    void EnterGlide();
    void ExitGlide();
    void StateGlide();
    void EnterLand();
    void ExitLand();
    void StateLand();
    void EnterInteract();
    void ExitInteract();
    void StateInteract();
    void EnterHit();
    void ExitHit();
    void StateHit();
    void EnterProne();
    void ExitProne();
    void StateProne();
    void EnterKnockback();
    void ExitKnockback();
    void StateKnockback();
    void EnterUserAnim();
    void ExitUserAnim();
    void StateUserAnim();
    void EnterDead();
    void ExitDead();
    void StateDead();
    void EnterAlert();
    void ExitAlert();
    void StateAlert();
    void EnterPushBoxFreeForm();
    void ExitPushBoxFreeForm();
    void StatePushBoxFreeForm();
    void EnterLedge();
    void ExitLedge();
    void StateLedge();
    void EnterThrow();
    void ExitThrow();
    void StateThrow();
    void EnterStunned();
    void ExitStunned();
    void StateStunned();
    void EnterWallJump();
    void ExitWallJump();
    void StateWallJump();
    void EnterAttack();
    void ExitAttack();
    void StateAttack();
    void EnterCutscene();
    void ExitCutscene();
    void StateCutscene();
    void EnterWebShot();
    void ExitWebShot();
    void StateWebShot();
    void EnterBlock();
    void ExitBlock();
    void StateBlock();
    void EnterTechBlock();
    void ExitTechBlock();
    void StateTechBlock();
    void EnterStruggle();
    void ExitStruggle();
    void StateStruggle();
    // Combat and movement-ability hooks the frame update and creation call.
    void InitAttackState();
    void InitPushBoxFreeForm();
    // Builds the matrices from the position and the facing.
    void CalcPlayerMtx();
    void InitPhysical(int physical);

    // ---- presence: physical presence, ground rays and zones ------------------------------------------
    void SetPhysical(int on);
    // Ends the physical container, the zone body and its zone list (teardown).
    void ReleasePhysical();
    void SetEvents(int on);
    void SetName(int id);
    // Ground rays; the body the last ray hit, or null.
    hkpRigidBody* DoRayCast(int updateGround);
    int IsInWorld_RayCast();
    void SetGroundNormal(const V_t* normal, float height);
    int IsInAir();
    hkpRigidBody* GetRigidBody();
    int IsInZone(int zoneId);
    ZoneList* GetZoneList() { return mpZoneList; }
    int IsWalkOnly();
    int IntersectSegmentCapsules(const V_t* a, const V_t* b, float* t, int* zone, V_t* normal);
    float GetBallRadius();
    void SetWind(WindZoneComponent* wind) { mpWindZone = wind; }

    // ---- presence: movement, facing, jumps and teleport --------------------------------------------
    int SetMoveDirection(const V_t* dir);
    void SetAngle(float angle, int);
    int DoJump();
    int DoJumpToDest(const V_t* dest, float height, int containerId);
    // The arc of a jump to dest rising `height` above the start: its start velocity and duration.
    // False when there is none (no time in the air, no pull down, or numbers that are not finite).
    bool JumpToDestArc(const V_t& dest, float height, V_t* velocity, float* duration) const;
    int Beam(const V_t* pos, float angle, int toIdle);
    const Mtx_t* GetMarkerMtx(int markerId);
    void GetHeadPosition(V_t* out);
    void GetBodyPosition(V_t* out);

    // ---- presence: weapons, accessories and animation requests -------------------------------------
    void SetWeapon(int slot, ComponentContainer* weapon, int lock);
    void SetWeaponOwner(ComponentContainer* c);
    void UpdateAccessories(float dt);
    int PlayAnim(int move, float duration, void (*cb)(Character*, void*, const SkelAnim*), void* data);
    int PlayMaskOverrideAnim(int move, const CharacterBlendMaskDesc* mask,
                             void (*cb)(Character*, void*, const SkelAnim*), void* data);
    void PlayRandomIdleAnim();
    int PlayUserAnim(int anim, int inAnim, int outAnim, int loops, int overwrite, float blend);
    int CancelUserAnim();
    int UseInteractComponent(InteractComponent* ic, int key);
    void EndInteractComponent();
    void SetCutsceneMode(int on);
    void PlayVO(int tag);
    void StopVO();
    void SetDontPlayVO(int on);
    int IsDead() const;
    void Lock() { ++mnLockCount; }
    void Unlock() { --mnLockCount; }
    // Whether a user animation may start in the current state.
    bool IsUserAnimRefused() const;
    // Steering of the glide state (movement abilities).
    void SetGlideDirection(const V_t* dir);
    // Returns the person to idle, then calls cb(data) (hits and damage).
    void ForceToIdle(void (*cb)(void*), void* data);

    bool TstFlag(u64 f) const { return (mnFlags & f) != 0; }
    void SetFlag(u64 f) { mnFlags |= f; }
    void ClrFlag(u64 f) { mnFlags &= ~f; }
    bool IsPlayer() const { return mnPlayer > 0; }
    bool IsPlayer(int i) const { return mnPlayer == i; }
    bool IsBeingDestroyed() const { return TstFlag(PSF_BEING_DESTROYED); }

    static void NoteTrackCB(KeyNote* note, void* user);

    // State machine.
    s32 mbCreated = 0;
    s32 mnState = -1, mnPrevState = -1, mnRequestedState = -1;
    // The record it was made with or changed to, copied: a mission may unload the file it came from
    // while the person uses it.
    PersonSimDesc mDesc{};
    const PersonSimDesc* mpDesc = nullptr;
    FMOD::Event* mpRegenSound = nullptr;
    FMOD::Event* mpHitSound = nullptr;
    LocoMotion* mpLocoMotion = nullptr;

    // Motion and pose.
    V_t mvPos{}, mvVelocity{};
    f32 mfAngle = 0, mfAttachAngle = 0;
    V_t mvMoveDir{};
    f32 mfSideAmount = 0, mfSmoothSideAmount = 0;
    f32 mfGroundY = 0, mfPelvisGroundY = 0;
    V_t mvGroundNormal{}, mvGroundVelocity{};
    s32 mnMoveDirClass = 0; // 0 forward, 1 backward, 2 left, 3 right
    s32 mnMoveDirWord = 0;
    Mtx_t mMtx{}, mRenderMtx{}, mPelvisMtx{};
    V_t mvCenterPos{};
    f32 mfScale = 1;
    s32 mbPushedByAI = 0;
    V_t mvPushedByAIVel{};
    f32 mfPushedByAITime = 0;
    s32 mbStopHorizontal = 0;

    // Flags and identity.
    u64 mnFlags = 0;
    s32 mnCheatFlags = 0;
    s32 mnName = 0;
    hkpRigidBody* mpZoneBody = nullptr;
    ComponentContainer* mpPhysicalContainer = nullptr;
    s32 mnAnimTable = 0;
    const CharacterDesc* mpCharacterDesc = nullptr;
    Character* mpCharacter = nullptr;
    Character* mpOldCharacter = nullptr;
    s32 mnOldCharacterFrames = 0;
    MoveConstraintFn mpfnMoveConstraint = nullptr;
    const Mtx_t* mpMarker61Mtx = nullptr;
    const Mtx_t* mpMarker62Mtx = nullptr;
    ComponentContainer* mpPersonContainer = nullptr;
    TriggerListener* mpDamageListener = nullptr;
    TriggerListener* mpPoiListener = nullptr;
    TriggerComponent* mapPoiTriggers[8] = {};
    s32 mnNumPoiTriggers = 0;
    f32 mfDamageZoneDamage = 0, mfDamageZonePeriod = 0, mfDamageZoneTimer = 0;
    s8 mnPlayer = 0;
    s8 mbShadowEnabled = 0;
    s8 mnShadowType = 1; // 2 own shadow map, 3 a map owned elsewhere
    s8 mbShadowLit = 0;
    ShadowMap* mpShadowMap = nullptr;
    ComponentContainer* mpBreathContainer = nullptr;
    s32 mnBreathParticles = 0;
    s32 mbBreathRunning = 0;
    f32 mfBreathTime = 0;
    ComponentContainer* mpBodyContainer = nullptr;
    ComponentContainer* mpEyeCenterContainer = nullptr;
    ComponentContainer* mpEyeLeftContainer = nullptr;
    ComponentContainer* mpEyeRightContainer = nullptr;
    ComponentContainer* mpAttributeEffect = nullptr;
    f32 mfAttributeEffectValue = 0;
    ComponentContainer* mpTechBlockIcon = nullptr;
    ComponentContainer* mapWeapons[5] = {}; // left hand, right hand, left foot, right foot, head

    // Sub-state, health, energy and services.
    s32 mnSubState = 0, mbSubStateWaitAnim = 0;
    f32 mfSubStateTime = 0, mfFrameTime = 0;
    void* mpAiReader = nullptr; // the person's AI object, set with its sector update; null for players
    AiReaderSectorFn mpfnAiReaderSector = nullptr;
    s32 mnMood = 0;
    s32 mnLockCount = 0;
    f32 mfHealth = 1, mfMaxHealth = 1, mfRegenDelay = 0, mfRegenTime = 0;
    s32 mnRegenStep = 100; // 100 waiting, 101 starting, 102 regenerating, 103 full, 104 finished
    f32 mfFreezePoseFraction = 0;
    s32 mnType = 0;
    f32 mfSpeedFactor = 1;
    f32 mfFreezeTime = 0;
    f32 mfMaxEnergy = 0, mfEnergy = 0, mfEnergyRegenRate = 0;
    s32 mbEnableRegenerate = 0;
    ZoneList* mpZoneList = nullptr;
    PlayerInput* mpPlayerInput = nullptr;
    f32 mfForcedGroundTime = 0;
    LightState* mpLightState = nullptr;
    VM::VMObject* mpHealthChangedCB = nullptr;
    VM::VMObject* mpEnergyChangedCB = nullptr;
    VM::VMObject* mpDeathCB = nullptr;
    VM::VMObject* mpVOLookupTable = nullptr;
    VM::VMObject* mpLoadedCB = nullptr;
    VM::VMObject* mpXPAttackCB = nullptr;
    VM::VMObject* mpXPHitCB = nullptr;
    KestrelObject* mpOwner = nullptr;
    f32 mfLowestVelY = 0;
    s32 mnDeathType = 0, mnLastDamageType = 0;
    SurfacePropertiesComponent* mpGroundSurface = nullptr;
    ComponentContainer* mpGroundSurfaceOwner = nullptr; // compared when a container goes, never called
    MaterialPropertiesComponent* mpMaterialProperties = nullptr;
    s32 mnLeftFootBone = -1, mnRightFootBone = -1, mnPelvisBone = -1;
    s32 mnAmbientSound = 0;
    FMOD::Event* mpAmbientSound = nullptr;
    WindZoneComponent* mpWindZone = nullptr;
    MirrorZoneComponent* mpMirrorZone = nullptr;
    f32 mfWallJumpLockTime = 0, mfHitInvulnerableTime = 0;
    f32 mfDamageMultiplier = 1, mfDamageFactor = 1;
    const Mtx_t* mpAttachMtx = nullptr;
    ComponentContainer* mpRideContainer = nullptr; // the container ridden, locked while ridden
    V_t mvPrevAttachedPos{};
    void* mpSoundBankZone = nullptr;
    s32 mnCurrentAnim = 0;
    ComponentContainer* mpHintContainer = nullptr;
    f32 mfHintHeight = 0;
    f32 mfBlockRecoveryTime = 999999.875f;
    f32 mfStability = 1;

    // ---- presence: movement, weapons and request fields ---------------------------------------------
    f32 mfPrevAngle = 0;
    u32 mnAbilityFlags = 0; // 0x400: may move while hanging on a ledge
    Component* mapHandWeaponMesh[2] = {}; // "mesh" component of the left- and right-hand weapon
    struct AccessoryRecord {
        ComponentContainer* container;
        s32 archetype, marker, bone;
    };
    static constexpr int kMaxAccessories = 6;
    AccessoryRecord maAccessories[kMaxAccessories] = {};
    s16 mnNumAccessories = 0;

    // State-private scratch of the states follows, one block per group of states.

    // ---- Hits and damage, and the ledge state ------------------------------------------------------
    // Result of a hit (HitByAttack) and of a block test (DoBlock).
    enum AttackResult : s32 {
        AR_BLOCKED = 0,    // by a block, a shield or a tech-block counter
        AR_HIT = 1,        // also an ignored hit
        AR_DEFLECTED = 2,  // only DoBlock gives it
        AR_NO_EFFECT = 3,  // protected, or immune to a damage-over-time attribute
        AR_INTANGIBLE = 4, // the hit passes through
    };
    // How GrabLedge takes the ledge: 0 and 2 grab and hang, 1 grabs downward from the top, 3 plays a
    // failed pull-up from the ground.
    enum LedgeMode : s32 { LEDGE_GRAB = 0, LEDGE_DOWNGRAB = 1, LEDGE_GRAB_AIR = 2, LEDGE_PULLUP_FAIL = 3 };

    // One pending attached object; its record stays in place until its creation callback has run or
    // it is cancelled. A free slot has no owner.
    struct AttachObjectRequest {
        PersonSim* owner;
        s32 archetype;
        s32 marker; // skeleton marker, Crc32("player_matrix") for the render matrix, 0 for a bone
        s32 bone;
        f32 damageMultiplier;
        VM::VMObject* callback;
    };
    static constexpr int kMaxAttachRequests = 6;

    // Applies one hit from an attack; hitPos and attacker may be null. Returns an AttackResult.
    int HitByAttack(const V_t* hitDir, float damage, const AttackAttributesTable* attributes, int attackType,
                    int hitType, int noReaction, V_t* hitPos, PersonSim* attacker, int deflectable);
    // Products of the matching "attackoutcome" entries' factors (1 when none matches).
    float GetDamageFactor(int attackType, int attribute);
    float GetAttributeFactor(int attackType, int attribute, int* found);
    // The hit or death animation for a hit from hitDir: 0 none, 1 for the dominant direction, 2 another.
    int GetHitAnim(const V_t* hitDir, int hitType, int& animMask, int& hitAnim, float& hitDist, V_t& outDir,
                   int animType);
    // Enters the hit state (or a hit sub-state): 1 entered, 0 refused.
    int DoHit(int hitAnim, int animMask, float hitDist, const V_t* hitDir, int playVO, int faceHit,
              int knockdown, int blockable, int interrupt);
    void SetHealth(float health, float shakeStrength, float shakeTime);
    void AddHealth(float amount);
    void SetEnergy(float energy);
    void Damage(float amount, int attackType, float shakeStrength, float shakeTime);
    void Kill(int deathType);
    int CheckForDeath();
    void Freeze();
    void Unfreeze();
    float DoFreezeBlock();
    int IsFreezeOnAttackImpact();
    static void FreezeAnimCB(Character* character, void* person, const SkelAnim* anim);
    void CreateAttributeEffect(int attribute, int attach, float damageMultiplier);
    static void SetAttackPhantomDmgMult(ComponentContainer* container, float multiplier);
    void SetDamageZone(float damage, float period);
    // The facing that looks against a direction, in (-pi, pi].
    static float FacingAgainst(const V_t& direction);
    // Asks for a stun (or restarts the running one) of that time, animation and pull toward pullPos.
    void RequestStun(float time, int anim, float pull, const V_t* pullPos);
    // Sends the non-attached attribute effect "destroy" and forgets it.
    void DropAttributeEffect();
    // Creation callback of an attach request: the request becomes an accessory record.
    static void AttachObjectCB(void* request, ComponentContainer* c);

    int GrabLedge(LedgeComponent* ledge, const V_t* point, const V_t* direction, LedgeMode mode);
    void UpdateLedgePosition();
    static void LedgeAnimCB(Character* character, void* person, const SkelAnim* anim);
    void SetLedge(LedgeComponent* ledge) { mpLedge = ledge; }
    LedgeComponent* GetLedge() const { return mpLedge; }

    // Members of the struggle and the push box that hits call.
    bool StruggleTakesHit() const; // a struggle is held and its tug has not begun (or has ended)
    void SetStruggleStatus(int status);
    void ForcePushBoxFreeFormExit();

    // A hit road that runs script callbacks holds one of these; the person's end (its destruction or
    // Destroy) makes it report the person gone, so the road stops without touching it.
    struct LiveFrame {
        explicit LiveFrame(PersonSim* p);
        ~LiveFrame();
        LiveFrame(const LiveFrame&) = delete;
        LiveFrame& operator=(const LiveFrame&) = delete;
        // The same life: a pooled person ended and handed out again is another person.
        bool Alive() const { return person && person->IsSameLife(life); }
        PersonSim* person;
        LiveFrame* prev;
        u32 life;
    };
    struct LiveFrameList {
        LiveFrameList() = default;
        LiveFrameList(const LiveFrameList&) = delete;
        LiveFrameList& operator=(const LiveFrameList&) = delete;
        ~LiveFrameList(); // the person is going: every frame forgets it
        LiveFrame* top = nullptr;
    };
    LiveFrameList mLiveFrames;

    // Deferred idle callback of ForceToIdle, called by the push-box state once it has let go.
    void (*mpDeferredIdleCB)(void*) = nullptr;
    void* mpDeferredIdleData = nullptr;
    // Attached objects: pending requests (a free slot has no owner) and the objects that exist.
    AttachObjectRequest maAttachRequests[kMaxAttachRequests] = {};
    s16 mnNumAttachRequests = 0;
    s32 mabAccessoryTagged[kMaxAccessories] = {};
    // Ledge state.
    LedgeComponent* mpLedge = nullptr;
    f32 mfLedgeAnimTime = 0, mfLedgeAnimDuration = 0, mfLedgeMoveDist = 0, mfLedgeAngle = 0;
    f32 mfLedgePathTime = 0, mfLedgeStickAngle = 0, mfLedgeStickAmount = 0, mfLedgePullUpTime = 0;
    s16 mnLedgeStep = 0, mnLedgeShimmyDir = 0;
    V_t mvLedgeMove{}, mvLedgeGrabFrom{}, mvLedgeGrabTo{}, mvLedgeLocalPos{};
    V_t mvLedgePullStart{}, mvLedgePullEnd{}, mvLedgeNormal{}, mvLedgeTangent{};
    // ---- end of hits and ledge --------------------------------------------------------------------

    // --- Frame update, person containers and the bone manipulator ---
    // One step of health regeneration (mnRegenStep 100 waiting .. 104 finished).
    void UpdateRegeneration(float dt);
    // Replaces the person container by a new one of the descriptor's archetype, wired to the person.
    void CreatePersonContainer();
    // Loops the sound while it is not 0; the same key again changes nothing.
    void SetAmbientSound(unsigned int sound);
    // Moves every carried container after the person's matrices are final; m is &mRenderMtx.
    void UpdateContainers(const Mtx_t* m);
    // The same for a scaled person: attachment points move with the scaled body.
    void UpdateAndScaleContainers(const Mtx_t* m, float s);
    // Finds the manipulated bones of the Character (at creation and when the Character changes).
    void PrepareBoneManipulators();
    // Chooses the point of interest to look at and installs or removes the bone callback.
    void UpdateManipulatedBones(float dt);
    static void ManipulateBone(int bone, void* person, const Q_t* parentQ, const Q_t* prevQ, SkelBone* out);

    static constexpr int kMaxInterests = 8;
    struct ManipulatedBone {
        s8 mnBone = -1, mnParentBone = -1, mbActive = 0;
        Mtx_t mRestMtx{}; // the bone's rest transform relative to its parent
    };
    struct Interest {
        PointOfInterestComponent* mpPoi;
        s8 mbAvailable;
        f32 mfTime;
    };
    ManipulatedBone maManipulatedBones[1];
    Interest maInterests[kMaxInterests] = {};
    s32 mnNumInterests = 0;
    Interest* mpCurrentInterest = nullptr;
    // Counts the lives of the pooled person: callbacks run by the update may end it (or end it and
    // make it live again), after which the update stops.
    u32 mnLife = 0;
    bool IsSameLife(u32 life) const;
    void UpdateBreath(float dt);
    void UpdateAttached(float dt);
    void UpdateFootsteps();

    // --- Attachments: riding a matrix, attached objects, the hint and the damage listener ---
    // (the request records and AttachObjectCB are with hits, above)
    static constexpr int kMaxAttached = 6;
    // Rides the container's world matrix, or the matrix, from the next frame update on. A container
    // ridden is locked until the ride ends, so it stays wherever it takes the person (a car driven out
    // of the cells that list it).
    void DoAttach(ComponentContainer* target, int rotate, int move, int physicsOff, const V_t* offset,
                  int keepPos);
    void DoAttach(const Mtx_t* target, int rotate, int move, int physicsOff, const V_t* offset, int keepPos);
    void DoDetach();
    // The ridden container goes all the same (deleted by force): the ride ends without its lock.
    void ForgetRide(ComponentContainer* going);
    // The ground's surface and the container it belongs to, read while the surface lives.
    void SetGroundSurface(SurfacePropertiesComponent* s);
    // Queues an attached object of the archetype on a marker ("player_matrix": the render matrix) or a
    // bone; false (reported) when six requests are pending or six objects are carried.
    bool AddAttachRequest(int archetype, int marker, int bone, float damageMultiplier, VM::VMObject* callback,
                          int lock);
    void AttachObjectToBone(const char* boneName, int archetype, int lock);
    void RemoveAttachedObject(int markerKey, int archetype);
    static void HintCreationCB(void* person, ComponentContainer* c);
    static void CreateTechBlockIconCB(void* person, ComponentContainer* c);
    static void DamageCBEnter(TriggerComponent* trigger, void* person);
    static void DamageCBExit(TriggerComponent* trigger, void* person);
    // Drops the hint marker and a hint still being made.
    void CancelHint();
    s32 mnAISectorID = 0;     // the AI map sector the person was last found in (0 none)
    s32 mbVOLookupHeld = 0;   // mpVOLookupTable is locked by the person

    // ---- Combat: attack choice, the attack state, blocks, tech blocks, knockback and shields --------
    static constexpr int kMaxAttackers = 8;
    static constexpr int kMaxAttackCandidates = 30;
    // Bits of mnAttackFlags.
    enum : u32 {
        ATK_OVERLAY = 0x20,          // played in the action sub-state over the person's state
        ATK_ENERGY_PAID = 0x40,
        ATK_STEERED = 0x80,          // the player steers the aim this frame
        ATK_EFFECTS_ON = 0x100,
        ATK_COUNTER_WINDOW = 0x200,
        ATK_COUNTER_OFFERED = 0x400, // to a player target, once per attack
        ATK_COUNTERED_BY_TARGET = 0x800,
        ATK_BUTTONS_HELD = 0x2000,
        ATK_COUNTER_ICON = 0x4000,
    };
    static constexpr u32 kAttackTechBlock = ATK_COUNTER_ICON;
    typedef void (*AttackFinishedFn)(void* data, const AttackDefinition* def);
    typedef void (*CounterTargetFn)(void* data, void* attacker, int kind);
    typedef void (*NewTargetFn)(void* data, void** rejected, int count);
    typedef void (*AttackedFn)(void* owner, PersonSim* attacker, void* target);
    typedef int (*CounterAttackFn)(void* data, PersonSim* victim);

    // Starts an attack from the chain's step; the definition started, or null.
    const AttackDefinition* DoAttack(const AttackListNode* node, void** targets, int& targetKind,
                                     AttackFinishedFn finished, void* data);
    AttackDefinition* PickAnAttack(const Attack* alternatives, void* target, int targetKind);
    AttackDefinition* PickDefaultAttack(const Attack* alternatives);
    int CheckNextCombo();
    void CheckForCounter();
    void TestSlowMotionNotes();
    // In the attack state or sub-state and striking (attack sub-state 5).
    int IsAttacking();
    int IsAttackInAir();
    // In the attack state or sub-state at all.
    bool InAttack() const { return mnState == PS_ATTACK || mnSubState == PSS_ATTACK; }
    bool IsBlocking() const { return mnState == PS_BLOCK || mnSubState == PSS_BLOCK; }
    void CleanUpAttack();
    // The motion blur of the slow-motion finishing blow: when the blow's slow motion ends, the blur that
    // was on before it (a blast's) is given back, unless another owner has set the blur since.
    static constexpr float kSlowMotionBlur = 0.4f;
    void SetSlowMotionBlur();
    void ClearSlowMotionBlur();
    // The ducker whose source is the attack sounds' group (0x40), forced on while a slow motion lasts.
    static constexpr u32 kSlowMotionDucker = 0x40;
    static void SetSlowMotionDucker(bool on);
    void SetupAttackDirection(int initial);
    void SetupAirAttackDirection();
    void BlendAttackDirection(float heading);
    void TestCollisionMessage();
    static void AttackAnimCB(Character* c, void* person, const SkelAnim* anim);
    void SetPhantomData(ComponentContainer* weapon, float damage,
                        const AttackDefinition::AttackDefinitionDesc* desc, ComponentContainer* target);
    void SetPhantomTarget(void* target, int kind);
    void StopAirDash();
    // Removes this person from the attacker list of its person target.
    void LeaveAttackTarget();
    // Records an attacker of this person (at most 8) and tells the attacked callback.
    void AddAttacker(PersonSim* attacker);
    void RemoveAttacker(PersonSim* attacker);

    float DoBlock(int attackType, AttackResult& result, const V_t* hitDir, int, int unblockable,
                  int deflectable);
    int TryBlock();
    void CancelBlock();
    void ExitBlockSubState();
    int DoTechBlock(const V_t* forward, const V_t* from);
    static void DodgeAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void TechBlockAnimCB(Character* c, void* person, const SkelAnim* anim);

    int DoKnockback(const V_t* dir, float dist, int force);
    static void KnockbackAnimCB(Character* c, void* person, const SkelAnim* anim);
    void StabilityHit(float amount);
    void StabilityRegen();
    // Raises the shield of a "shield" weapon type in the slot.
    void CreateShield(int weaponType, int slot);
    void DestroyShield();

    static inline s32 mbCounterAttacksEnabled = 1; // "enablecounters"

    // Attack state.
    f32 mfAttackTimer = 0;     // seconds left in the current phase
    f32 mfAttackPhaseTime = 0; // the current phase's animation length
    f32 mfAttackMoveSpeed = 0; // along the movement direction; 0 when the attack does not move
    f32 mfAttackHeading = 0;
    f32 mfAttackTravelDist = 0;
    f32 mfAttackAnimSpeed = 1; // "setattackspeed"
    f32 mfSavedAnimSpeed = 1;
    u8 mbSlowMotionBlur = 0; // the motion blur on the picture is this attack's slow motion's
    f32 mfBlurBeforeSlowMotion = 0; // the blur it replaced
    s32 mnAttackSubState = 0; // 0 start .. 13 air dash: 5 striking, 10 and 11 countered
    s32 mnAttackNextSubState = 0;
    V_t mvAttackVelocity{};
    V_t mvAttackDir{};
    V_t mvAttackStartPos{};
    u32 mnAttackType = 0;
    AttackDefinition* mpAttackDef = nullptr; // null when not attacking
    const AttackListNode* mpAttackNode = nullptr;
    AttackFinishedFn mpfnAttackFinished = nullptr;
    void* mpAttackFinishedData = nullptr;
    CounterTargetFn mpfnCounterTarget = nullptr;
    void* mpCounterTargetData = nullptr;
    NewTargetFn mpfnNewTarget = nullptr;
    void* mpNewTargetData = nullptr;
    FMOD::Event* mpAttackSoundEvent = nullptr;
    FMOD::Event* mpInSoundEvent = nullptr;
    s32 mbAttackFinished = 0;
    void* mpAttackTarget = nullptr; // a PersonSim (kind "person"), a ComponentContainer (kind 0) or null
    s32 mnAttackTargetKind = -1;
    // Every kind other than "person" and -1 (none) names a container target (the AI's melee action hands
    // "object"): its aiming reads the container, which is forgotten when the container goes.
    static bool IsContainerTargetKind(s32 kind) {
        return kind != -1 && u32(kind) != Cinder::Crc32("person").Value();
    }
    PersonSim* mapAttackers[kMaxAttackers] = {};
    s32 mnNumAttackers = 0;
    AttackedFn mpfnAttacked = nullptr;
    void** mppAttackTargets = nullptr;
    int* mpAttackTargetKinds = nullptr;
    f32 mfAimPitch = 0, mfAimPitchGoal = 0;
    u32 mnAttackFlags = 0;
    // Block and tech block.
    f32 mfBlockTime = 0;
    V_t mvDodgeVelocity{};
    f32 mfDodgeTimer = 0;
    f32 mfBlockSavedAnimSpeed = 1;
    s8 mnBlockMode = 0; // 0 holding the block, 1 dodge starting, 2 dodging
    s8 mbCanDeflect = 0;
    s8 mbDodgeArmed = 0;
    CounterAttackFn mpfnCounterAttack = nullptr;
    void* mpCounterAttackData = nullptr;
    PersonRef mCounterVictim; // a pooled person may be gone by the counter
    V_t mvTechBlockFrom{};
    u32 mnTechBlockAnim = 0;
    f32 mfTechBlockTimer = 0;
    s8 mnTechBlockStage = 0; // 0 facing, 1 counter asked, 2 counter playing, 3 waiting
    // Knockback and shields.
    s32 mnShieldFlags = 0; // 2: a shield is carried
    V_t mvKnockbackVelocity{};
    s32 mnKnockbackStage = 0, mnKnockbackNextStage = 0;
    f32 mfKnockbackDist = 0, mfKnockbackTimer = 0, mfKnockbackDeathTime = 0;
    s32 mnSavedUpdateFrequency = 0;
    VM::VMObject* mpShieldBreakCB = nullptr;
    s32 mnShieldSlot = 0;

    // --- Locomotion, hit and action states: their entries, callbacks and scratch ---
    typedef void (*AnimStartedCB)(Character* character, void* person, const SkelAnim* anim);
    // Animation-started callbacks of the states.
    static void SpawnAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void EnterRunAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void ExitRunAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void EnterJumpAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void LandAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void HitAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void ProneAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void DeadAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void StunnedAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void InteractAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void UserAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void AlertAnimCB(Character* c, void* person, const SkelAnim* anim);
    static void ThrowAnimCB(Character* c, void* person, const SkelAnim* anim);
    // 1 while a double jump may be made: strictly between 30 % and 70 % of the flight.
    int IsInDoubleJumpRange();
    // The air state's guards against hovering: back to idle, or landing near the ground.
    void DoAirSafetyChecks();
    // The ground material's landing particles for a landing at that vertical speed.
    void LandParticles(float speed);
    // A masked hit reaction on top of the current state; 1 when started.
    int DoHitSubState(int anim, int maskKey, int playVO);
    // Throws the object of instance objectId (0: none) at target; 1 when the throw state was entered.
    int DoThrow(const V_t* target, float angleDegrees, int objectId);
    // Launches one held object toward mvThrowTarget at mfThrowAngle.
    void ThrowObject(ComponentContainer* object);

    // Idle, spawn, run.
    f32 mfIdlePrevAngle = 0;
    f32 mfRunAnimTime = 0;
    s32 mnRunPhase = 0; // 0 decide, 1 intro, 2 walk, 3 run, 4 stop, 5 outro, 6 stand, 7 wait
    s32 mnRunLastType = 0;
    s32 mnSpawnPhase = 100; // 100 waiting for the spawn animation, 200 playing
    f32 mfSpawnTime = 0, mfSpawnInvDuration = 0;
    // Jump.
    s32 mbJumpToDest = 0;
    V_t mvJumpDest{};
    f32 mfJumpDestHeight = 0;
    f32 mfJumpTime = 0, mfJumpDuration = 0, mfJumpLastY = 0;
    s8 mbDoubleJumped = 0, mbDoubleJumpRequested = 0;
    s8 mnJumpPhase = 0;  // 0 rising, 1 falling
    V_t mvJumpPushDir{}; // launch push left by the wall jump and the web shot
    f32 mfJumpPushSpeed = 0;
    f32 mfJumpVertSpeed = 0; // replaces the descriptor's jump speed when not 0
    f32 mfJumpIntroTime = -1;
    V_t mvJumpPush{};
    // Air, land.
    f32 mfAirNearGroundTime = 0, mfAirStuckTime = 0;
    s32 mbFallVOPlayed = 0;
    f32 mfLandTime = 0;
    s32 mnLandKind = -1; // -1 none, 0 standing, 1 walking, 2 running
    // Web shot as the jump and land states see it: the target in use and the web-shot flags (below).
    GrappleTargetComponent* mpWebShotTarget = nullptr;
    u32 mnWebShotFlags = 0;

    // Hit requests (filled by hit processing) and the hit, prone, stunned and dead states.
    s32 mnHitAnim = 0, mnHitAnimMask = 0;
    f32 mfHitDist = 0;
    V_t mvHitDir{};
    s32 mbHitKnockdown = 0, mbHitBlockable = 1;
    f32 mfKnockdownTime = 0;
    s32 mnDeathAnim = 0;
    f32 mfDeathDist = 0;
    V_t mvDeathDir{};
    s32 mnStunStep = 100, mnStunAnim = 0;
    f32 mfStunTime = 0, mfStunAnimParam = 0;
    V_t mvStunPullPos{};
    f32 mfStunPull = 0;
    f32 mfHitTime = 0;
    s8 mnHitPhase = 0, mnHitNextPhase = 0;     // 0 start, 1 reacting, 2 waiting for the animation
    s8 mnPronePhase = 0, mnProneNextPhase = 0; // 0 lying, 1 get up, 2 getting up, 3 waiting
    f32 mfDeadTime = 0;
    s32 mnDeadPhase = 0; // 0 waiting, 1 dying, 2 done, 10 ragdoll falling, 11 ragdoll at rest
    u32 mnDeadFlags = 0; // bit 0 ragdoll death, bit 1 death effect made
    static constexpr u32 kDeadRagdoll = 1, kDeadEffectMade = 2;

    // Interaction request (filled by UseInteractComponent) and the interact state.
    s32 mnInteractInAnim = 0, mnInteractLoopAnim = 0, mnInteractOutAnim = 0;
    s32 mnInteractLoops = 0; // -1: until the interaction is ended
    f32 mfInteractAngle = 0;
    InteractComponent* mpInteract = nullptr;
    f32 mfInteractTime = 0;
    s32 mnInteractStep = 0;
    s32 mbInteractHeld = 0;
    u16 mbInteractLoopOpen = 0, mbInteractOutSent = 0;
    // User animation request (filled by PlayUserAnim and the script class) and its state.
    s32 mnUserAnim = 0, mnUserAnimIn = 0, mnUserAnimOut = 0, mnUserAnimLoops = 0;
    s32 mnUserAnimStep = 0;
    f32 mfUserAnimTime = 0;
    s32 mbUserAnimStop = 0;
    f32 mfUserAnimBlend = 0; // blend rate per second
    f32 mfUserAnimBlendProgress = 0;
    VM::VMObject* mpPlayAnimCB = nullptr;  // told when the user animation ends
    VM::VMObject* mpBlendAnimCB = nullptr; // told when a blended user animation has blended in
    // Alert.
    s32 mnAlertStep = 0, mbAlertEnd = 0;
    f32 mfAlertTime = 0;
    // Throw.
    ComponentContainer* mpThrowObjectL = nullptr;
    ComponentContainer* mpThrowObjectR = nullptr;
    s32 mbThrownL = 0, mbThrownR = 0;
    s32 mnThrowObject = 0;
    s32 mnThrowStep = 0; // 0 start, 1 started, 2 throwing
    f32 mfThrowTime = 0, mfThrowAngle = 0;
    V_t mvThrowTarget{};

    // ---- movement abilities: glide, wall jump and the free-form push box --------------------------
    // Glide (state 5): 1 when the person glides or has just started to.
    int DoGlide();
    int IsGliding() const;
    static void GlideAnimCB(Character* c, void* person, const SkelAnim* anim);
    // The drift the wind zone the person is in gives the glide.
    void UpdateGlideWind(float dt);
    // Wall jump (state 18); the wall is forgotten on landing.
    void ClearWallJumpVectorInfo();
    static void WallJumpAnimCB(Character* c, void* person, const SkelAnim* anim);
    void PlayWallJumpMove(int move, s16 next);

    f32 mfGlideAnimTime = 0;
    s32 mnGlideStep = 0, mnGlideNextStep = 0; // 0 start, 1 entering, 2 gliding, 3 stopping, 4 leaving, 5 waiting
    s32 mnGlideLoopMove = 45;
    V_t mvGlideWindVelocity{};
    f32 mfGlideWindAccel = 0;
    f32 mfGlideTimeLeft = 0;
    s32 mbGlideSteerLock = 0;
    // Free-form push box (state 14): 0 when already pushing or in the air.
    int DoPushBoxFreeForm(PushBoxFreeFormComponent* box, void (*endCB)(void*), void* data);
    int IsPushingFreeFormBox() const;
    int StopPushingFreeFormBox();
    static void PushBoxFreeFormAnimCB(Character* c, void* person, const SkelAnim* anim);
    void AttachToPushFrame();
    void DetachFromPushFrame();
    void PlayPushMove(int move, s8 next);
    enum PushState : s8 {
        PUSH_APPROACH = 0,
        PUSH_GRAB_START = 1,
        PUSH_GRAB = 2,
        PUSH_PUSH = 3,
        PUSH_RELEASE_START = 4,
        PUSH_RELEASE = 5,
        PUSH_WAIT = 6,
    };

    s16 mnWallJumpNextPhase = 0, mnWallJumpPhase = 0; // 100 start .. 500 falling off
    s32 mbWallJumpRequest = 0;
    f32 mfWallJumpTimer = 0, mfWallJumpStallTime = 0;
    V_t mvWallJumpNormal{}, mvLastWallJumpNormal{};
    PushBoxFreeFormComponent* mpPushBox = nullptr; // the box in use; cleared by the box when it goes
    Mtx_t* mpPushFrame = nullptr;                  // the box's interaction frame
    f32 mfPushTimer = 0, mfPushFrameAngle = 0;
    s8 mnPushState = 0, mnPushNextState = 0, mbPushAttached = 0, mbPushForceExit = 0;
    void (*mpfnPushEndCB)(void*) = nullptr;
    void* mpPushEndCBData = nullptr;

    // ---- web shot (state 21): the line, its target, the zip, the pull and the swing ------------------
    enum WebShotStep : s32 {
        WEB_FIRE = 0,
        WEB_ATTACH = 1,
        WEB_ZIP = 2,
        WEB_SWING = 3,
        WEB_PULL_HOLD = 4,
        WEB_PULLED = 5,
        WEB_RETRACT = 6,
        WEB_DONE = 7,
    };
    // Bits of mnWebShotFlags; firing and retracting are the two activity bits the player reads.
    enum : u32 {
        WEB_FIRING = 0x01,
        WEB_RETRACTING = 0x02,
        WEB_BOOSTED = 0x04,
        WEB_COASTING = 0x08,
        WEB_DESCENDING = 0x10,
        WEB_GROWTH_ARMED = 0x20,
    };
    void StopWebShot();
    // One frame of the web shot's steps; 0 once it is done. Run by the player state.
    int UpdateWebShot();
    void UpdateFireWebShot();
    int IsWebshotSwing() const;
    int IsWebshotPull() const;
    void SetWebShotInputDir(int dir) { mnWebShotInputDir = dir; }
    void RenderWebShot();
    static void WebRenderCB(void* person);
    // The line's ribbons: for each of `faces` ribbons, two vertices (lower, upper) for each of the n + 1
    // points of the curve through the control points (start control, hand, far end, end control).
    static void BuildWebRibbons(const V_t ctrl[4], int n, int faces, float radius, std::vector<V_t>& out);
    void WebShotSwingSpeedUp();
    // The hand in the frame of m (marker 65; the body's middle for a character without it).
    V_t WebHand(const Mtx_t& m);
    // The line lets go (steps 1 to 3 of a release).
    void ReleaseWebShot();
    void SetUpWebSwing();
    void UpdateWebSwing();
    // The target is going: the shot lets go of it at once.
    void GrappleTargetDestroyed(GrappleTargetComponent* target);
    // The precomputed fall from amplitude a on a rope of length l (the swing's table).
    static float WebSwingFall(float a, float l);

    s32 mnWebShotStep = 0;
    V_t mvWebTip{}, mvWebTipGoal{};
    s32 mnWebShotInputDir = 0;
    f32 mfWebStartLengthSq = 0, mfWebRopeLength = 0;
    f32 mfWebZipBound = -1;    // the zip's hand is to come nearer than this (-1: not moving yet)
    f32 mfWebZipHeldShort = 0; // how long it has not
    f32 mfSwingLimit = 0, mfSwingAmplitude = 0, mfSwingSpeed = 0, mfSwingExtraSpeed = 0;
    f32 mfSwingDeficit = 0, mfSwingRefAngle = 0;
    f32 mafSwingPeak[3] = {};
    f32 mfSwingLargest = 0, mfSwingAngle = 0;
    V_t mvWebStartCtrl{}, mvWebStart{}, mvWebEnd{}, mvWebEndCtrl{};

    // ---- struggle (state 24) ---------------------------------------------------------------------------
    void SetStruggleProgress(int input, float dt);
    int CancelStruggle();
    int ShouldDisplayStruggleButton() const { return mnStruggleStatus == 0; }
    void StruggleDestroyed();
    static void StruggleAnimCB(Character* c, void* person, const SkelAnim* anim);
    // Plays a struggle animation by key; 1 when it will start.
    int PlayStruggleAnim(int key);
    s8 mnStrugglePhase = 0, mnStruggleNextPhase = 0, mnStruggleStatus = 0, mbStrugglePressed = 0;
    StruggleComponent* mpStruggleComponent = nullptr;
    f32 mfStruggleAnimTimer = 0, mfStruggleProgress = 0;
    f32 mfStruggleLoseDamage = 0, mfStruggleDamageRate = 0, mfStruggleDecay = 0, mfStruggleGain = 0;
    f32 mfStruggleLastInput = 0;
    s32 mnStruggleAnimIn = 0, mnStruggleAnimLoop = 0, mnStruggleAnimWon = 0, mnStruggleAnimLost = 0;
    s32 mnStruggleProgressActive = 0;
    const V_t* mpStrugglePos = nullptr;

    // Player block: what the player writes into its person and the person commands it issues beside
    // those above. The commands belong to the person's states, combat and abilities.
    int DoWebShot();
    int DoStruggle(StruggleComponent* struggle);
    int IsStruggling() const;
    int IsWallJumping();
    void SetDoWallJump(int on);
    void SetShadowType(int type);

    Player* mpPlayer = nullptr;    // the player steering this person
    s32 mnStickQuadrant = 0;       // of the player's stick
    s32 mbSteeringFrozen = 0;      // glide steering ignored
    s32 mbForcedDirection = 0;     // the move of this frame was imposed
    s8 mnPlayerFlag = 0;           // 1 for a player's person

    // ---- read and written by the motion model and its contact listener ---------------------------------
    // The facing direction (cos a, 0, sin a) and the side axis on the person's left (sin a, 0, -cos a).
    V_t GetFacingDir() const;
    V_t GetSideDir() const;
    // Person services the contact listener calls.
    int DoWallJump(V_t* normal);
    void StopGlide();
    // Drops the script class of persons (the manager's teardown).
    static void DestroyKestrelClass();
    f32 mfGlideSpeedFactor = 0;   // share of the glide's forward speed, 0 to 1
    // --- Drawing: the render bins' callbacks and the switches of what is drawn ---
    f32 mfBlobOffsetX = 0, mfBlobOffsetZ = 0; // the blob shadow's offset in the render frame
    // Files this frame's draw callbacks into the render bins and decides, for the next frame, whether
    // the person is out of view.
    void Render();
    static void RenderCB(PersonSim* p);       // blob shadow and the Character
    static void RenderMirrorCB(PersonSim* p); // the reflection in the mirror zone
    static void RenderCreateShadowMapCB(PersonSim* p);
    static void RenderCBForCustomizationUI(PersonSim* p); // the Character alone (previews)
    // Hides (1) or shows the person, its right-hand weapon and its accessories.
    void SetDontRender(int on);
    float GetAlpha() const;
    void SetAlpha(float alpha);
    void SetMirror(MirrorZoneComponent* zone) { mpMirrorZone = zone; }
    void SetBreathParticles(int archetype);
    // The blob shadow's quad in the render frame: centre x and z, height (with the descriptor's
    // offset), half sizes along x and z, and alpha.
    struct BlobShadow {
        f32 x, z, y, halfX, halfZ, alpha;
    };
    void CalcBlobShadow(BlobShadow* out) const;
};

// Updates a container tree that the component factories do not reach (accessories, previews).
void UpdateAttachedObjectComponent(ComponentContainer* c, float dt);
