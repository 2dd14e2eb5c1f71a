// Physics kit: the vehicle kit. A vehicle instance is an action on its chassis body whose component
// slots (data, driver input, steering, engine, transmission, brake, suspension, aerodynamics,
// velocity damper, wheel collide, tyre marks, device status) the caller fills before init().
//
// On the host the suspension, the wheels' grip and their spin are Bullet's raycast vehicle; the
// driver input, steering, engine, gears, brakes, aerodynamics, spin damping, skid energies and tyre
// marks are worked out here around it, before each step (docs/physics-kit.md, "Vehicles").
// Not modelled: the friction equalizer, the torque roll/pitch/yaw and extra torque factors and the
// clutch; the chassis unit inertias set the chassis's inertia (mass times each) at init().
#pragma once
#include "host/physkit/hk_action.h"

class hkpVehicleInstance;
class btRaycastVehicle;
class hkVehicleRaycaster;

// Wheel settings and the vehicle's frame.
struct hkpVehicleData : hkReferencedObject {
    struct WheelComponentParams {
        hkReal m_radius = 0.4f, m_mass = 10, m_width = 0.2f, m_friction = 1.5f;
        hkReal m_viscosityFriction = 0.25f, m_maxFriction = 3, m_slipAngle = 0;
        hkReal m_forceFeedbackMultiplier = 0.1f, m_maxContactBodyAcceleration = 19.6f;
        hkInt32 m_axle = 0;
    };
    hkVector4 m_gravity{0, -9.8f, 0};
    hkInt32 m_numWheels = 4;
    hkRotation m_chassisOrientation; // columns: up, forward, right
    hkReal m_torqueRollFactor = 0.625f, m_torquePitchFactor = 0.5f, m_torqueYawFactor = 0.35f;
    hkReal m_extraTorqueFactor = -0.5f, m_maxVelocityForPositionalFriction = 0;
    hkReal m_chassisUnitInertiaYaw = 1, m_chassisUnitInertiaRoll = 1, m_chassisUnitInertiaPitch = 1;
    hkReal m_frictionEqualizer = 0.5f;
    hkArray<WheelComponentParams> m_wheelParams;
    hkpVehicleData() {
        m_chassisOrientation.setIdentity();
        m_wheelParams.resize(4);
    }
};

// The analog controls: x steers (positive: right), y is the pedal (negative: accelerator, positive:
// brake; swapped while reversing under auto reverse).
struct hkpVehicleDriverInputAnalogStatus : hkReferencedObject {
    hkReal m_positionX = 0, m_positionY = 0;
    bool m_handbrakeButtonPressed = false;
    bool m_reverseButtonPressed = false;
};

struct hkpVehicleDefaultAnalogDriverInput : hkReferencedObject {
    hkReal m_slopeChangePointX = 0.8f, m_initialSlope = 0.7f, m_deadZone = 0;
    bool m_autoReverse = true;
    // The stick's response: 0 inside the dead zone, the initial slope up to the change point, then
    // straight up to full at 1; the sign kept.
    hkReal filter(hkReal x) const;
};

struct hkpVehicleDefaultSteering : hkReferencedObject {
    hkReal m_maxSteeringAngle = 0.5f;
    hkReal m_maxSpeedFullSteeringAngle = 25; // faster, the angle shrinks in proportion
    hkArray<bool> m_doesWheelSteer = hkArray<bool>(4, false);
};

struct hkpVehicleDefaultEngine : hkReferencedObject {
    hkReal m_maxTorque = 500, m_minRPM = 1000, m_optRPM = 4000, m_maxRPM = 6000;
    hkReal m_torqueFactorAtMinRPM = 0.8f, m_torqueFactorAtMaxRPM = 0.8f;
    hkReal m_resistanceFactorAtMinRPM = 0.05f, m_resistanceFactorAtOptRPM = 0.1f;
    hkReal m_resistanceFactorAtMaxRPM = 0.3f, m_clutchSlipRPM = 2000;
    // Torque factor of the curve at an rpm: min factor at min, 1 at the optimum, max factor at max,
    // 0 beyond max.
    hkReal torqueFactor(hkReal rpm) const;
    hkReal resistanceFactor(hkReal rpm) const;
};

struct hkpVehicleDefaultTransmission : hkReferencedObject {
    hkReal m_downshiftRPM = 3500, m_upshiftRPM = 6500, m_primaryTransmissionRatio = 1;
    hkReal m_clutchDelayTime = 0, m_reverseGearRatio = 1;
    hkArray<hkReal> m_gearsRatio;
    hkArray<hkReal> m_wheelsTorqueRatio = hkArray<hkReal>(4, 0.25f);
    // The primary ratio that gives the engine its maximum rpm at the top speed in the top gear; 0
    // for a top speed, radius or gear ratio that is not above 0 (or not finite).
    static hkReal calculatePrimaryTransmissionRatio(hkReal vehicleTopSpeed, hkReal wheelRadius,
                                                    hkReal maxEngineRpm, hkReal topGearRatio);
};

struct hkpVehicleDefaultBrake : hkReferencedObject {
    struct WheelBrakingProperties {
        hkReal m_maxBreakingTorque = 1500, m_minPedalInputToBlock = 0.9f;
        bool m_isConnectedToHandbrake = false;
    };
    hkArray<WheelBrakingProperties> m_wheelBrakingProperties = hkArray<WheelBrakingProperties>(4);
    hkReal m_wheelsMinTimeToBlock = 1000;
};

struct hkpVehicleDefaultSuspension : hkReferencedObject {
    struct SuspensionWheelParameters {
        hkVector4 m_hardpointChassisSpace; // the chassis body's frame (its origin, not its mass centre)
        hkVector4 m_directionChassisSpace{0, -1, 0};
        hkReal m_length = 0.35f;
    };
    struct WheelSpringSuspensionParameters {
        hkReal m_strength = 50, m_dampingCompression = 3, m_dampingRelaxation = 3; // per chassis mass
    };
    hkArray<SuspensionWheelParameters> m_wheelParams = hkArray<SuspensionWheelParameters>(4);
    hkArray<WheelSpringSuspensionParameters> m_wheelSpringParams = hkArray<WheelSpringSuspensionParameters>(4);
};

struct hkpVehicleDefaultAerodynamics : hkReferencedObject {
    hkReal m_airDensity = 1.3f, m_frontalArea = 1, m_dragCoefficient = 0.7f, m_liftCoefficient = -0.3f;
    hkVector4 m_extraGravity{0, 0, 0}; // acceleration added to the chassis
};

struct hkpVehicleDefaultVelocityDamper : hkReferencedObject {
    // Spin below the threshold is damped by the normal rate per second, faster spin by the collision rate.
    hkReal m_normalSpinDamping = 0, m_collisionSpinDamping = 0, m_collisionThreshold = 1;
};

// Casts one ray per wheel along its suspension (the chassis itself is never hit).
class hkpVehicleRayCastWheelCollide : public hkReferencedObject {
  public:
    struct CollisionDetectionWheelOutput {
        hkpRigidBody* m_contactBody = nullptr; // null: the wheel is in the air
        hkVector4 m_contactPoint, m_contactNormal;
        hkReal m_hitFraction = 1;
    };
    // One output per wheel.
    void collideWheels(hkReal deltaTime, const hkpVehicleInstance* vehicle,
                       CollisionDetectionWheelOutput* outputs) const;
    // The host casts through the world and needs no phantom: null (callers skip adding it).
    hkpPhantom* getPhantom() const { return m_phantom; }

    hkUint32 m_wheelCollisionFilterInfo = 0;
    hkpPhantom* m_phantom = nullptr;
};

// One point of a wheel's mark: its two edges on the ground; the strength (0 to 255) in w of the left.
struct hkpTyremarkPoint {
    hkVector4 m_pointLeft, m_pointRight;
    hkReal getTyremarkStrength() const { return m_pointLeft(3); }
    const hkVector4& getPointLeft() const { return m_pointLeft; }
    const hkVector4& getPointRight() const { return m_pointRight; }
};

// A ring of the newest points of one wheel's mark, oldest first.
class hkpTyremarksWheel : public hkReferencedObject {
  public:
    explicit hkpTyremarksWheel(int numPoints);
    int getNumPoints() const { return int(m_tyremarkPoints.size()); }
    const hkpTyremarkPoint& getTyremarkPoint(int i) const;
    // The newest point of a mark follows the wheel and is left behind once it is `spacing` from the
    // point before it; a mark's first point stays where it began; a run of zero-strength points
    // (a gap) is one point.
    void addTyremarkPoint(const hkpTyremarkPoint& point, hkReal spacing);

    hkArray<hkpTyremarkPoint> m_tyremarkPoints;
    int m_currentPosition = 0; // index of the oldest
    bool m_started = false;
    bool m_newestLeft = false; // the newest point stays: the next one is added after it
};

class hkpTyremarksInfo : public hkReferencedObject {
  public:
    hkpTyremarksInfo(const hkpVehicleData& data, int numPoints);
    ~hkpTyremarksInfo() override;
    // Strength from each wheel's skid energy density: 0 at the minimum energy or below, 255 at the
    // maximum or above; a wheel in the air leaves a zero-strength point (a gap).
    void updateTyremarksInfo(hkReal deltaTime, const hkpVehicleInstance* vehicle);
    hkReal m_minTyremarkEnergy = 0, m_maxTyremarkEnergy = 0;
    hkArray<hkpTyremarksWheel*> m_tyremarksWheel;
};

class hkpVehicleInstance : public hkpUnaryAction {
  public:
    struct WheelInfo {
        hkQuaternion m_steeringOrientationChassisSpace; // about the chassis's up axis
        hkReal m_spinVelocity = 0, m_spinAngle = 0;
        hkReal m_skidEnergyDensity = 0; // sliding or spinning: the lost grip times the contact's squared speed
        hkReal m_slip = 0; // 1 for a blocked wheel, else the share of the drive its grip could not pass on
        hkReal m_suspensionLength = 0;
        bool m_inContact = false;
        hkVector4 m_contactPoint, m_contactNormal{0, 1, 0};
        hkVector4 m_axleWorld{-1, 0, 0}; // the wheel's axle, world space
        // What the last step gave the raycast vehicle's wheel: its steering value (positive: left),
        // engine force and brake impulse.
        hkReal m_raySteering = 0, m_rayEngineForce = 0, m_rayBrake = 0;
    };

    explicit hkpVehicleInstance(hkpRigidBody* chassis);
    ~hkpVehicleInstance() override; // releases the components it holds

    // Checks the components and builds the wheels; true when the vehicle can run. Components not
    // given are made with their defaults.
    bool init();
    void applyAction(const hkStepInfo& stepInfo) override;
    void applyAfterStep(const hkStepInfo& stepInfo) override;
    void entityRemovedCallback(hkpEntity* entity) override;

    hkpRigidBody* getChassis() const { return static_cast<hkpRigidBody*>(m_entity); }
    hkReal calcRPM() const { return m_rpm; }
    hkReal calcKMPH() const;
    // A wheel's centre and rotation (steering and spin) in world space, for drawing.
    void calcCurrentPositionAndRotation(const hkpRigidBody* chassis, const hkpVehicleDefaultSuspension* suspension,
                                        int wheelNo, hkVector4& posOut, hkQuaternion& rotOut) const;
    int getNumWheels() const { return int(m_wheelsInfo.size()); }
    bool isInitialized() const { return m_vehicle != nullptr; }

    hkpVehicleData* m_data = nullptr;
    hkpVehicleDefaultAnalogDriverInput* m_driverInput = nullptr;
    hkpVehicleDefaultSteering* m_steering = nullptr;
    hkpVehicleDefaultEngine* m_engine = nullptr;
    hkpVehicleDefaultTransmission* m_transmission = nullptr;
    hkpVehicleDefaultBrake* m_brake = nullptr;
    hkpVehicleDefaultSuspension* m_suspension = nullptr;
    hkpVehicleDefaultAerodynamics* m_aerodynamics = nullptr;
    hkpVehicleDefaultVelocityDamper* m_velocityDamper = nullptr;
    hkpVehicleRayCastWheelCollide* m_wheelCollide = nullptr;
    hkpTyremarksInfo* m_tyreMarks = nullptr;
    hkpVehicleDriverInputAnalogStatus* m_deviceStatus = nullptr;

    hkArray<WheelInfo> m_wheelsInfo;
    int m_currentGear = 0;
    bool m_isReversing = false;
    hkReal m_rpm = 0, m_mainSteeringAngle = 0, m_torque = 0;

  private:
    void updateWheelInfo(hkReal dt);
    btRaycastVehicle* m_vehicle = nullptr;
    hkVehicleRaycaster* m_raycaster = nullptr;
    void* m_tuning = nullptr;
};
