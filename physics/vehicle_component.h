// "vehicle": a four-wheeled car on the physics kit's vehicle. The chassis is a rigid body made from
// the container's streamed collision shape once that is ready (and the vehicle is on); the driving
// player's buttons and stick feed the kit's analog driver status each frame ("btn_two" accelerates,
// "btn_one" brakes and reverses, "btn_b" is the handbrake, the stick's x steers); the chassis feels
// no world gravity but is pulled to the ground along its normal; the container follows the chassis.
// Wheels are drawn with one mesh, the tyre marks as strips. Scripts can reset it, stop it, set its
// top and cruising speeds and play its engine sound (script class "vehiclecomponent").
#pragma once
#include "core/math_types.h"
#include "core/quat.h"
#include "physics/physical_base_component.h"

class IcsStr;
class Mesh3dStr;
struct Input;
class hkpVehicleInstance;
namespace FMOD {
class Event;
}

struct VehicleParams {
    V_t centerofmass;        // chassis space
    u32 isactive;            // on when no saved state exists
    u32 spare;
    u32 startmessage;        // turns it on
    u32 stopmessage;         // turns it off
    u32 player;              // "player1" to "player4"
    f32 vehiclemass;
    f32 maxsteeringangle;    // degrees
    f32 topspeed;
    u32 gears;               // 1 to 4
    f32 chassisfriction;
    u32 collisionfilter;     // 0: layer 18, group 0
    u32 wheelmesh;           // 0: no wheels drawn
    f32 wheelradius, wheelwidth, wheelmass, wheelfriction;
    f32 frontaxlez, fronthalftrack, rearaxlez, rearhalftrack, hardpointheight;
    f32 suspensionlength, suspensionstrength;
    f32 verticaloffset;      // chassis mass centre to the container's origin, along up
    f32 tyremarkcolour[4];   // red, green, blue, alpha (0 to 1)
};
static_assert(sizeof(VehicleParams) == 124, "the vehicle block is 124 bytes");

struct VehicleTweakSettings {
    f32 deadZone = 0.0f, initialSlope = 0.7f, slopeChangePoint = 0.8f;
    s32 autoReverse = 1;
    f32 chassisMass = 750.0f, chassisFriction = 0.8f, brakeTorque = 1500.0f, groundPullGain = 1.0f;
    f32 frictionEqualizer = 0.5f;
    f32 suspensionLength = 0.35f, suspensionStrength = 50.0f, suspensionDamping = 3.0f;
    f32 wheelRadius = 0.4f, wheelWidth = 0.2f, wheelMass = 10.0f, wheelFriction = 1.5f;
    f32 torqueRollFactor = 0.625f, torquePitchFactor = 0.5f, torqueYawFactor = 0.35f;
    f32 chassisUnitInertiaYaw = 1.0f, chassisUnitInertiaRoll = 1.0f, chassisUnitInertiaPitch = 1.0f;
    f32 normalSpinDamping = 1.5f, collisionSpinDamping = 4.0f, collisionThreshold = 1.0f;
    f32 extraTorqueFactor = -0.5f;
};
static_assert(sizeof(VehicleTweakSettings) == 26 * 4, "the tuning block has 26 fields");

class VehicleComponent : public PhysicalBaseComponent {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("vehicle");
    static constexpr u32 kScriptType = Cinder::Crc32("vehiclecomponent");
    static constexpr float kExtraGravity = -5.0f;
    static constexpr u32 kWheelFilter = 47; // "layer_wheel", group 0
    static constexpr u32 kGroundPullFilter = 45; // "layer_vision", group 0
    // Ground the pull follows: no steeper than 60 degrees from level.
    static constexpr float kRoadSlopeCos = 0.5f;
    // A chassis pitched more than 30 degrees from the ground under it (reared against a face) turns no
    // further and turns back at 2 radians a second for each radian past the limit; one at rest leaning
    // more than that, short of lying, turns back at 2 radians a second for each radian of its tilt.
    static constexpr float kTiltLimit = 0.5235988f;
    static constexpr float kRightingRate = 2.0f;
    // Flipped: the up axis's height below this (on its side or roof). Lying (on its side, rocking a
    // little, or further over): below the second; a car at rest short of that is turned back.
    static constexpr float kFlippedUpY = 0.01f;
    static constexpr float kLyingUpY = 0.25f;

    VehicleComponent(int name, ComponentContainer* container, const void* params);
    ~VehicleComponent() override;
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    bool IsKestrelObject() override { return true; }
    hkpRigidBody* GetRigidBody() const override;

    static void DestroyKestrelClass();
    static void RenderCB(void* vehicle);

    float GetFrontWheelTurningAngle() const { return mfFrontWheelAngle; }
    const Q_t* GetWheelRotation() const { return maWheelRotation; }
    void TurnOn() { mbOn = 1; }
    void TurnOff();
    void CreateVehicle();
    void BuildVehicle(hkpVehicleInstance* vehicle);
    void InitTweakSettings();
    void StartEngineSound(int engineSound, int skidSound);
    void StopEngineSound() { StopSounds(); }
    void UpdateEngineSound(const V_t& position, const V_t& velocity, float rpm, float load);
    float GetVelocity() const;
    bool IsVehicleOnGround(float dt) const;

    // Script work, shared by the script functions and tests. The reset angle is in radians.
    void RequestReset(const V_t* position, float angle, bool move, float heightOffset, bool zeroVelocity);
    void Stop(bool immediate);
    void SetMaxVelocity(float topSpeed);
    void SetMinVelocity(float cruiseSpeed) { mfCruiseSpeed = cruiseSpeed; }
    bool IsFlipped() const;

    // State seen by tests.
    bool IsOn() const { return mbOn != 0; }
    const VehicleParams& Params() const { return mParams; }
    const VehicleTweakSettings& Tweak() const { return mTweak; }
    hkpVehicleInstance* Vehicle() const { return mpVehicle; }
    Input* GetInput() const { return mpInput; }
    void SetInput(Input* in) { mpInput = in; }
    int PlayerNumber() const { return mvPlayer; }
    float Throttle() const { return mfThrottle; }
    float Steering() const { return mfSteering; }
    float GroundPullTimer() const { return mfGroundPullTimer; }
    float ResetCooldown() const { return mfResetCooldown; }
    bool ResetPending() const { return mbResetPending != 0; }
    bool PlayerControl() const { return mbPlayerControl != 0; }
    bool HandbrakeForced() const { return mbHandbrakeForced != 0; }
    float SmoothedRpm() const { return mfSmoothedRpm; }
    FMOD::Event* EngineEvent() const { return mpEngineEvent; }
    FMOD::Event* SkidEvent() const { return mpSkidEvent; }
    int SkidSound() const { return mvSkidSound; }
    // The gear ratios the build gives the transmission for a gear count, and the ratio the primary
    // transmission ratio is worked out from.
    static int GearRatios(u32 gears, float* out4, float* top);

  private:
    void StopSounds();
    void RefreshSkidSound(const V_t& position, const V_t& velocity);
    // Holds the chassis within the tilt limit of the ground normal.
    void KeepUpright(hkpRigidBody* chassis, const V_t& ground);

    VehicleParams mParams{};
    VehicleTweakSettings mTweak{};
    s8 mbOn = 0;
    s8 mvPlayer = 0;
    s8 mbWheelMeshesSettled = 0;
    s8 mbResetPending = 0;
    s8 mbPlayerControl = 1;
    s8 mbHandbrakeForced = 0;
    s8 mbResetZeroVelocity = 0;
    s8 mbResetMoves = 0;
    f32 mfSmoothedRpm = 0;
    int mvEngineSound = 0, mvSkidSound = 0;
    FMOD::Event* mpEngineEvent = nullptr;
    FMOD::Event* mpSkidEvent = nullptr;
    f32 mfSteering = 0, mfThrottle = 0;
    f32 mfResetCooldown = 0, mfResetHeightOffset = 0, mfGroundPullTimer = 0;
    V_t mvResetForward{}, mvResetPosition{};
    Q_t maWheelRotation[4];
    f32 mfFrontWheelAngle = 0;
    f32 mfCruiseSpeed = 0;
    Input* mpInput = nullptr;
    IcsStr* mpIcs = nullptr;
    hkpVehicleInstance* mpVehicle = nullptr;
    Mesh3dStr* mapWheelMesh[4] = {};
    V_t mvTraced{}; // where the vehicle was last reported
};

void VehicleComponentFactoryForceLink();
