// One simulated person, the player's hero or a non-player: its position and motion, its animated
// Character, its motion model and its descriptor. Persons are pooled: constructed once, then made live
// by Create and ended by Destroy any number of times.
#pragma once
#include "core/math_types.h"
#include "core/script/kestrel_object.h"
#include "host/os/types.h"

class Character;
class ComponentContainer;
class LocoMotion;
class MaterialPropertiesComponent;
class hkpRigidBody;
struct CharacterDesc;
struct KeyNote;
struct PersonSimDesc;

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

// The flag word of a person just made live.
constexpr u64 kPersonCreateFlags = PSF_RAYCAST | PSF_FORCE_RAYCAST | PSF_GROUND_PROJECT | PSF_HIT_FLASH |
                                   PSF_STRAFE | PSF_SMOOTH_MOTION | PSF_MIRROR | PSF_HEAD_TURNING;
static_assert(kPersonCreateFlags == 0x0400000082401844ull);

class PersonSim : public KestrelObject {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("personsim");
    typedef float (*MoveConstraintFn)(PersonSim* person, const V_t* target);

    PersonSim();
    ~PersonSim() override;
    bool IsKestrelType(int typeId) const override;

    void Create(const V_t* pos, float angle, const PersonSimDesc* desc, const CharacterDesc* cdesc,
                int animTable, int characterArg, int noAttachments, int physical, int zoneBody, int player,
                VM::VMObject* voLookupTable, KestrelObject* owner, int extra);
    void Destroy();
    void ChangeDesc(const PersonSimDesc* desc);
    void Loaded();
    void ChangeAnimTable(int id);
    void ChangeVOLookupTable(VM::VMObject* table) { mpVOLookupTable = table; }
    void PushedByAI(const V_t* v);
    void GetConstrainedVectorPerSecond(const V_t* v, float dt, V_t& out);

    // Builds the Character of cdesc (none for null), replacing the one there is.
    void SetCharacter(const CharacterDesc* cdesc, int characterArg);
    // The motion steps of the frame update; a person without a motion model stands where it is.
    void Update(float dt);
    void EnterState(int state);
    // Builds the matrices from the position and the facing.
    void CalcPlayerMtx();
    void InitPhysical(int physical);

    bool TstFlag(u64 f) const { return (mnFlags & f) != 0; }
    void SetFlag(u64 f) { mnFlags |= f; }
    void ClrFlag(u64 f) { mnFlags &= ~f; }
    bool IsPlayer() const { return mnPlayer > 0; }
    bool IsPlayer(int i) const { return mnPlayer == i; }
    bool IsBeingDestroyed() const { return TstFlag(PSF_BEING_DESTROYED); }

    static void NoteTrackCB(KeyNote* note, void* user);

    s32 mbCreated = 0;
    s32 mnState = -1, mnPrevState = -1, mnRequestedState = -1;
    const PersonSimDesc* mpDesc = nullptr;
    LocoMotion* mpLocoMotion = nullptr;

    V_t mvPos{}, mvVelocity{};
    f32 mfAngle = 0, mfAttachAngle = 0;
    V_t mvMoveDir{};
    f32 mfSideAmount = 0, mfSmoothSideAmount = 0;
    f32 mfGroundY = 0, mfPelvisGroundY = 0;
    V_t mvGroundNormal{}, mvGroundVelocity{};
    Mtx_t mMtx{}, mRenderMtx{};
    f32 mfScale = 1;
    s32 mbPushedByAI = 0;
    V_t mvPushedByAIVel{};
    f32 mfPushedByAITime = 0;

    u64 mnFlags = 0;
    s32 mnCheatFlags = 0;
    s32 mnName = 0;
    s32 mnAnimTable = 0;
    const CharacterDesc* mpCharacterDesc = nullptr;
    Character* mpCharacter = nullptr;
    Character* mpOldCharacter = nullptr;
    s32 mnOldCharacterFrames = 0;
    MoveConstraintFn mpfnMoveConstraint = nullptr;
    s8 mnPlayer = 0;
    s8 mbShadowEnabled = 0;
    s8 mnShadowType = 1;

    s32 mnSubState = 0, mbSubStateWaitAnim = 0;
    f32 mfSubStateTime = 0, mfFrameTime = 0;
    s32 mnLockCount = 0;
    f32 mfHealth = 1, mfMaxHealth = 1, mfRegenDelay = 0, mfRegenTime = 0;
    s32 mnRegenStep = 100;
    s32 mnType = 0;
    f32 mfSpeedFactor = 1;
    f32 mfMaxEnergy = 0, mfEnergy = 0, mfEnergyRegenRate = 0;
    s32 mbEnableRegenerate = 0;
    f32 mfDamageMultiplier = 1, mfDamageFactor = 1;
    VM::VMObject* mpVOLookupTable = nullptr;
    VM::VMObject* mpLoadedCB = nullptr;
    KestrelObject* mpOwner = nullptr;
    const Mtx_t* mpAttachMtx = nullptr;

    // ---- read and written by the motion model and its contact listener ---------------------------------
    // The rigid body of the motion, null without one.
    hkpRigidBody* GetRigidBody();
    // The facing direction (cos a, 0, sin a) and the side axis on the person's left (sin a, 0, -cos a).
    V_t GetFacingDir() const;
    V_t GetSideDir() const;
    // Person services the contact listener calls (stand-ins until their states land).
    int DoWallJump(V_t* normal);
    void Damage(float amount, int type, float shakeA, float shakeB);
    void StopGlide();
    void StopWebShot();
    void StopAirDash();
    int IsAttacking() const;
    // Drops the script class of persons (the manager's teardown).
    static void DestroyKestrelClass();
    static inline s32 mbCounterAttacksEnabled = 0; // read by the attack code; set by scripts
    ComponentContainer* mpPhysicalContainer = nullptr;
    ComponentContainer* mpPersonContainer = nullptr;
    MaterialPropertiesComponent* mpMaterialProperties = nullptr;
    s32 mnAbilityFlags = 0;       // a copy of the player's ability word; 0x8 wall jump
    V_t mvJumpPush{};             // the jump's carried momentum
    f32 mfGlideSpeedFactor = 0;   // share of the glide's forward speed, 0 to 1
    f32 mfAttackTimer = 0;        // seconds left in the attack phase
    f32 mfAttackMoveSpeed = 0;    // 0 when the attack does not move the person
    s32 mnAttackSubState = 0;     // the attack phase: 5 striking, 10 and 11 countering, 13 air dash
};
