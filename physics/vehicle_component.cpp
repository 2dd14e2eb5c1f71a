/*
 * Runs a four-wheeled car in the physics world from a player's input record. Init readies the
 * state from the parameters and asks for the collision shape and wheel meshes; Update builds the
 * vehicle once these have loaded, then turns stick and buttons into driver input, carries out a
 * waiting reset, pulls the chassis to the ground, limits its pitch and copies its pose to the
 * container. Render takes the wheel poses from the physics vehicle. Script functions mostly leave
 * flags and values that a later Update acts on. The vehicle pointer is null until the build, so
 * code outside Update tests it first.
 */
#include "physics/vehicle_component.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/script/script_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "physics/ics_str.h"
#include "render/mesh3d_str.h"
#include "core/vector.h"
#include "core/script/script_args.h"
#include "host/os/os.h"
#include "host/physkit/hk_vehicle.h"
#include "host/physkit/physkit.h"
#include "physics/havok_physics.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"
#include "sound/sound_emitter.h"

using Cinder::Sound::SoundEmitter;

namespace {
// The position in this table gives the player number less one; Init stores it plus one so that 0
// can mean no player.
constexpr u32 kPlayerKeys[4] = {Cinder::Crc32("player1"), Cinder::Crc32("player2"), Cinder::Crc32("player3"),
                                Cinder::Crc32("player4")};
// Ordered from the lowest gear to the highest. A car with fewer gears uses the front of the table,
// so its top gear is the last entry it takes, not the last in the table.
constexpr float kGearRatios[4] = {2.0f, 1.5f, 1.0f, 0.75f};
// Both the engine's limit and the primary transmission ratio are worked out from this figure, in
// BuildVehicle and again in SetMaxVelocity; the places have to agree or the top speed no longer
// matches the engine.
constexpr float kMaxRpm = 5000.0f;

// The row's key is the hash of the member's own spelling, so renaming a member of VehicleParams
// also changes the key its data is found under.
#define VROW(f, t) {Cinder::Crc32(#f), t, offsetof(VehicleParams, f), 0, nullptr, 0}
// The count of 26 is written again in LoadParams and in the factory's Create; a row added here
// needs all three changed together.
const ComponentStructDescEntry kVehicleRows[26] = {
    VROW(centerofmass, CFT_VECTOR),      VROW(isactive, CFT_WORD),          VROW(spare, CFT_WORD),
    VROW(startmessage, CFT_WORD),        VROW(stopmessage, CFT_WORD),       VROW(player, CFT_WORD),
    VROW(vehiclemass, CFT_FLOAT),        VROW(topspeed, CFT_FLOAT),         VROW(maxsteeringangle, CFT_FLOAT),
    VROW(gears, CFT_WORD),               VROW(chassisfriction, CFT_FLOAT),  VROW(collisionfilter, CFT_WORD),
    VROW(wheelmesh, CFT_WORD),           VROW(wheelradius, CFT_FLOAT),      VROW(wheelwidth, CFT_FLOAT),
    VROW(wheelmass, CFT_FLOAT),          VROW(wheelfriction, CFT_FLOAT),    VROW(frontaxlez, CFT_FLOAT),
    VROW(fronthalftrack, CFT_FLOAT),     VROW(rearaxlez, CFT_FLOAT),        VROW(rearhalftrack, CFT_FLOAT),
    VROW(hardpointheight, CFT_FLOAT),    VROW(suspensionlength, CFT_FLOAT), VROW(suspensionstrength, CFT_FLOAT),
    VROW(verticaloffset, CFT_FLOAT),     VROW(tyremarkcolour, CFT_COLOR4),
};
#undef VROW

// Its functions are reached through the class's tables only: a global of a long name would outlive them.
ScriptClassTable sClassTable{false};

V_t ToV(const hkVector4& v) {
    return V_t{{v(0), v(1), v(2)}};
}
hkVector4 ToHk(const V_t& v) {
    return hkVector4(v.x, v.y, v.z, 0);
}
bool Finite(const V_t& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Null when the script call was not made on a vehicle. The script functions below test for that
// and then return nil, 0 or false.
VehicleComponent* This() {
    KestrelObject* o = KestrelObject::GetThis(int(VehicleComponent::kScriptType));
    return o && o->IsKestrelType(int(VehicleComponent::kScriptType)) ? static_cast<VehicleComponent*>(o) : nullptr;
}

float NumberArg(int slot) {
    return ScriptArg::NumberOr(slot, 0.0f);
}
} // namespace

// The parameters are copied byte for byte, so VehicleParams must stay a plain struct that survives
// memcpy. With null params the members keep their defaults.
VehicleComponent::VehicleComponent(int name, ComponentContainer* container, const void* params)
    : PhysicalBaseComponent(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
    for (Q_t& q : maWheelRotation)
        q = Q_t{0, 0, 0, 1};
}

VehicleComponent::~VehicleComponent() {
    StopSounds();
    // Undoes the EnableOcclusion(0) of CreateVehicle, and so only when a vehicle was built.
    if (mpVehicle && mpContainer) mpContainer->EnableOcclusion(1);
    if (mpVehicle) {
        hkpWorld* world = mpVehicle->getWorld();
        hkpRigidBody* chassis = mpVehicle->getChassis();
        // The phantom, the chassis and the action leave the world before the component drops its
        // own reference below, so the world does not go on stepping parts of a car whose component
        // is gone. Each is removed only if it is there, since the kit may hold the vehicle outside
        // a world.
        if (world) {
            if (hkpPhantom* p = mpVehicle->m_wheelCollide ? mpVehicle->m_wheelCollide->getPhantom() : nullptr)
                world->removePhantom(p);
            if (chassis && chassis->getWorld()) world->removeEntity(chassis);
            if (mpVehicle->getWorld()) world->removeAction(mpVehicle);
        }
        mpVehicle->removeReference();
        mpVehicle = nullptr;
    }
    // Still held when the component goes before CreateVehicle could use the shape; a successful
    // build gives it back itself.
    if (mpIcs) mpIcs->Delete(0);
    mpIcs = nullptr;
    // The wheel meshes were taken in Init: given back here.
    for (Mesh3dStr*& m : mapWheelMesh) {
        if (m) m->Delete(0);
        m = nullptr;
    }
}

// This() relies on the kScriptType answer before it casts a script object to this class.
bool VehicleComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptType || u32(typeId) == Component::kTypeId || KestrelObject::IsKestrelType(typeId);
}

// Fills mParams only. The copies in mTweak follow when InitTweakSettings next runs, so parameters
// have to be loaded before Init to reach the chassis mass and the suspension.
void VehicleComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 26, kVehicleRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

// Settings not named here keep the values they have. BuildVehicle takes the suspension and input
// shaping from mTweak but the wheel radius, width, mass and friction straight from mParams, so a
// change to the wheel copies here does not alter the built wheels.
void VehicleComponent::InitTweakSettings() {
    mTweak.deadZone = 0.1f;
    mTweak.initialSlope = 0.3f;
    mTweak.slopeChangePoint = 0.7f;
    mTweak.chassisMass = mParams.vehiclemass;
    mTweak.chassisFriction = mParams.chassisfriction;
    mTweak.suspensionLength = mParams.suspensionlength;
    mTweak.suspensionStrength = mParams.suspensionstrength;
    mTweak.wheelRadius = mParams.wheelradius;
    mTweak.wheelWidth = mParams.wheelwidth;
    mTweak.wheelMass = mParams.wheelmass;
    mTweak.wheelFriction = mParams.wheelfriction;
    mTweak.torqueYawFactor = 0.5f;
    mTweak.chassisUnitInertiaYaw = 2.0f;
}

void VehicleComponent::Init() {
    mvPlayer = 0;
    // A key equal to the third entry gives player 3, whose input record is number 2. A key that
    // matches none leaves 0, and then no input record is looked for.
    for (int i = 0; i < 4; ++i)
        if (mParams.player == kPlayerKeys[i]) mvPlayer = s8(i + 1);
    mpInput = mvPlayer && ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPlayerInput(mvPlayer - 1) : nullptr;
    mbOn = mParams.isactive ? 1 : 0;
    mfSteering = mfThrottle = mfGroundPullTimer = mfResetCooldown = mfResetHeightOffset = 0;
    mbResetPending = mbResetZeroVelocity = mbResetMoves = 0;
    mvResetForward = mvResetPosition = V_t{};
    for (Q_t& q : maWheelRotation)
        q = Q_t{0, 0, 0, 1};
    mfFrontWheelAngle = mfCruiseSpeed = 0;
    // The shape resource is named by the container's rom instance. Without a name mpIcs stays null
    // and Update never tries to build the car.
    if (!mpIcs && mpContainer)
        if (const ::RomInstance* r = mpContainer->GetRomInstance())
            if (u32 name = RomInstance_IcsName(r)) mpIcs = IcsStr::Create(name, 0, 0);
    mbHandbrakeForced = 0;
    mbPlayerControl = 1;
    mbWheelMeshesSettled = 0;
    mvEngineSound = mvSkidSound = 0;
    mpEngineEvent = mpSkidEvent = nullptr;
    mfSmoothedRpm = 0;
    // "Settled" means CreateVehicle need not wait for wheel meshes. That is so at once when no
    // mesh is named or when one of the four could not be made; in both cases the car still gets
    // built and Render leaves the wheels out. Slots already filled are kept, so running Init again
    // does not take a second mesh for them.
    if (mParams.wheelmesh) {
        for (Mesh3dStr*& m : mapWheelMesh)
            if (!m) m = Mesh3dStr::Create(mParams.wheelmesh, 0, 0);
        for (Mesh3dStr* m : mapWheelMesh)
            if (!m) mbWheelMeshesSettled = 1;
    } else
        mbWheelMeshesSettled = 1;
    InitTweakSettings();
    if (mpContainer) {
        mpContainer->EnableMovable();
        OSHost_Trace("vehicle: %08x stands %s\n", unsigned(mpContainer->GetName()), mbOn ? "on" : "off");
    }
}

// The sound names are cleared along with the events. Were mvSkidSound left set, RefreshSkidSound
// would start the skid again at the next slide. A car switched off and on therefore stays silent
// until StartEngineSound is called again.
void VehicleComponent::StopSounds() {
    for (FMOD::Event** e : {&mpEngineEvent, &mpSkidEvent})
        if (*e) SoundEmitter::Stop(e, 1);
    mvEngineSound = 0;
    mpEngineEvent = nullptr;
    mvSkidSound = 0;
    mpSkidEvent = nullptr;
}

// The built vehicle stays in the world; Update just returns early from now on.
void VehicleComponent::TurnOff() {
    mbOn = 0;
    StopSounds();
}

void VehicleComponent::Message(int msg) {
    const u32 key = u32(msg);
    // Key 0 is dropped first because a start or stop message left unset is 0 too and would match
    // it. If both messages have the same key, starting wins.
    if (!key) return;
    if (key == mParams.startmessage)
        mbOn = 1;
    else if (key == mParams.stopmessage)
        TurnOff();
}

// One word, on or off, is the whole saved state. PersistenceLoad must read exactly that one word,
// or whatever follows in the buffer is read out of step.
void* VehicleComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, u32(s32(mbOn)));
}

void* VehicleComponent::PersistenceLoad(void* cursor) {
    if (LoadWord(cursor))
        mbOn = 1;
    else
        TurnOff();
    return cursor;
}

// Returns to the state the parameters ask for, whatever the car was doing or was last saved as.
void VehicleComponent::PersistenceReset() {
    if (mParams.isactive)
        mbOn = 1;
    else
        TurnOff();
}

hkpRigidBody* VehicleComponent::GetRigidBody() const {
    return mpVehicle ? mpVehicle->getChassis() : nullptr;
}

// Fills the first n entries of out4 and leaves the rest unwritten, so callers go by the returned
// count. With 3 gears the ratios are 2, 1.5 and 1 and top is 1; with 0 gears there is one ratio,
// 2, which is also top; with 9 gears the whole table is used and top is 0.75.
int VehicleComponent::GearRatios(u32 gears, float* out4, float* top) {
    // Counts outside 1 to 4 are held to them: the highest gear is always one the table has.
    const int n = int(std::clamp<u32>(gears, 1, 4));
    for (int i = 0; i < n; ++i)
        out4[i] = kGearRatios[i];
    *top = kGearRatios[n - 1];
    return n;
}

// ---- building ---------------------------------------------------------------------------------------

void VehicleComponent::CreateVehicle() {
    // Each of these is a silent wait, not a failure: Update calls again on its next run until the
    // world and the loaded shape are there. An existing vehicle also ends the call, so a car is
    // never built twice.
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!world || !mpContainer || mpVehicle || !mpIcs || !mpIcs->isReady() || !mpIcs->GetShape()) return;
    if (!mbWheelMeshesSettled) {
        for (Mesh3dStr* m : mapWheelMesh)
            if (!m || !m->isReady()) return;
        mbWheelMeshesSettled = 1;
    }
    // Refused before the kit sees it: a chassis of no mass or of numbers that are not numbers, or so
    // heavy that its weight (the ground pull's force) or its inertia is none.
    const float mass = mTweak.chassisMass;
    // The largest of the three unit inertias, and at least 1, stands for the worst axis: a mass of
    // 1000 with a yaw factor of 2 and smaller others tests 2000. Finite factors can still overflow
    // when multiplied, which is why the product is tested and not only the mass.
    const float inertia = mass * std::max({mTweak.chassisUnitInertiaYaw, mTweak.chassisUnitInertiaRoll,
                                           mTweak.chassisUnitInertiaPitch, 1.0f});
    // Written as !(mass > 0) so that a mass that is not a number is refused together with zero and
    // negative ones.
    if (!std::isfinite(mass) || !(mass > 0) || !std::isfinite(mass * world->getGravity().length3()) ||
        !std::isfinite(inertia) || !Finite(mParams.centerofmass)) {
        OSReport("VehicleComponent::CreateVehicle - Error, bad mass or centre of mass\n");
        // Switching off keeps Update from trying again and repeating the report every frame. A
        // start message sets it on again and so leads to one more try.
        mbOn = 0;
        return;
    }
    const Mtx_t* m = mpContainer->GetLocalMtx();
    Q_t q;
    Q_Mtx(&q, m);
    hkpRigidBodyCinfo info;
    info.m_shape = mpIcs->GetShape();
    info.m_mass = mass;
    // Bad friction is replaced, not refused, unlike bad mass: the car can still be built with 0.8.
    info.m_friction = std::isfinite(mTweak.chassisFriction) ? mTweak.chassisFriction : 0.8f;
    // World gravity is switched off for this body because Update applies the weight itself, along
    // the road's normal. With a factor of 1 the car would be pulled twice.
    info.m_gravityFactor = 0.0f;
    info.m_motionType = hkpMotion::MOTION_BOX_INERTIA;
    info.m_inertiaTensor.setIdentity();
    info.m_centerOfMass = ToHk(mParams.centerofmass);
    info.m_collisionFilterInfo = mParams.collisionfilter ? mParams.collisionfilter : 18u;
    info.m_position = hkVector4(m->m[3][0], m->m[3][1], m->m[3][2]);
    info.m_rotation = HavokPhysics::HavokQ_Q(q);
    auto* chassis = new hkpRigidBody(info);
    mpVehicle = new hkpVehicleInstance(chassis);
    // The body points back to the container, not to this component, so code that meets the chassis
    // in the world gets the container as its owner.
    HavokPhysics::SetObjectProperty(chassis, Cinder::Crc32("owner").Value(), mpContainer);
    HavokPhysics::SetObjectName(chassis, mpContainer->GetName());
    world->addEntity(chassis, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    // The reference from new is dropped only after the world has taken its own by addEntity.
    chassis->removeReference();
    // The parts have to be in place and init run before the vehicle becomes an action, since the
    // world steps it from then on.
    BuildVehicle(mpVehicle);
    world->addAction(mpVehicle);
    // It drives out of the cells that list it: the city draws it with its moving objects from now on.
    mpContainer->EnableOcclusion(0);
    OSHost_Trace("vehicle: %08x built at %.2f %.2f %.2f\n", unsigned(mpContainer->GetName()), double(m->m[3][0]),
                 double(m->m[3][1]), double(m->m[3][2]));
    mvTraced = V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    // The shape has been handed to the chassis, so the resource is given back. A null mpIcs also
    // keeps Update from asking for another build.
    mpIcs->Delete(0);
    mpIcs = nullptr;
}

// Assembles the vehicle's parts and fills them in before init at the end. Wheels 0 and 1 are the
// front pair, 2 and 3 the rear pair, and that order is repeated in the axle numbers, the steering
// flags, the torque shares, the handbrake flags and the hardpoint tables; a change of order has to
// be made in all of them.
void VehicleComponent::BuildVehicle(hkpVehicleInstance* v) {
    const hkpWorld* world = HavokPhysics::GetWorld();
    const hkVector4 gravity = world ? world->getGravity() : hkVector4(0, -9.8f, 0);
    auto* data = new hkpVehicleData();
    v->m_data = data;
    v->m_driverInput = new hkpVehicleDefaultAnalogDriverInput();
    v->m_steering = new hkpVehicleDefaultSteering();
    v->m_engine = new hkpVehicleDefaultEngine();
    v->m_transmission = new hkpVehicleDefaultTransmission();
    v->m_brake = new hkpVehicleDefaultBrake();
    v->m_suspension = new hkpVehicleDefaultSuspension();
    v->m_aerodynamics = new hkpVehicleDefaultAerodynamics();
    v->m_velocityDamper = new hkpVehicleDefaultVelocityDamper();
    v->m_wheelCollide = new hkpVehicleRayCastWheelCollide();

    data->m_gravity = gravity;
    // The columns name up as y and forward as z in chassis space, the same axes KeepUpright reads
    // from columns 1 and 2 of the chassis rotation. The third is forward x up, which is -x.
    data->m_chassisOrientation.m_col0.set(0, 1, 0);
    data->m_chassisOrientation.m_col1.set(0, 0, 1);
    data->m_chassisOrientation.m_col2.set(-1, 0, 0);
    data->m_frictionEqualizer = mTweak.frictionEqualizer;
    data->m_torqueRollFactor = mTweak.torqueRollFactor;
    data->m_torquePitchFactor = mTweak.torquePitchFactor;
    data->m_torqueYawFactor = mTweak.torqueYawFactor;
    data->m_chassisUnitInertiaYaw = mTweak.chassisUnitInertiaYaw;
    data->m_chassisUnitInertiaRoll = mTweak.chassisUnitInertiaRoll;
    data->m_chassisUnitInertiaPitch = mTweak.chassisUnitInertiaPitch;
    data->m_extraTorqueFactor = mTweak.extraTorqueFactor;
    data->m_maxVelocityForPositionalFriction = 0.0f;
    data->m_numWheels = 4;
    data->m_wheelParams.assign(4, hkpVehicleData::WheelComponentParams());
    for (int i = 0; i < 4; ++i) {
        auto& w = data->m_wheelParams[size_t(i)];
        w.m_axle = i < 2 ? 0 : 1;
        w.m_friction = mParams.wheelfriction;
        w.m_slipAngle = 0.0f;
        w.m_radius = mParams.wheelradius;
        w.m_width = mParams.wheelwidth;
        w.m_mass = mParams.wheelmass;
        w.m_viscosityFriction = 0.25f;
        // The limits follow from other values: a friction of 1.5 gives at most 3, and gravity of
        // 9.8 gives a contact body acceleration of at most 19.6.
        w.m_maxFriction = 2.0f * mParams.wheelfriction;
        w.m_forceFeedbackMultiplier = 0.1f;
        w.m_maxContactBodyAcceleration = 2.0f * gravity.length3();
    }
    // Made from the vehicle data, so the wheel count and wheel parameters above must be filled in
    // first.
    v->m_tyreMarks = new hkpTyremarksInfo(*data, 32);

    v->m_driverInput->m_slopeChangePointX = mTweak.slopeChangePoint;
    v->m_driverInput->m_initialSlope = mTweak.initialSlope;
    v->m_driverInput->m_deadZone = mTweak.deadZone;
    v->m_driverInput->m_autoReverse = mTweak.autoReverse != 0;

    // The parameter is in degrees and the kit wants radians: 30 becomes about 0.524.
    v->m_steering->m_maxSteeringAngle = mParams.maxsteeringangle * 0.017453292f;
    v->m_steering->m_maxSpeedFullSteeringAngle = 25.0f;
    v->m_steering->m_doesWheelSteer.assign({true, true, false, false});

    hkpVehicleDefaultEngine& e = *v->m_engine;
    e.m_maxTorque = 1000.0f;
    e.m_minRPM = 200.0f, e.m_optRPM = 3000.0f, e.m_maxRPM = kMaxRpm;
    e.m_torqueFactorAtMinRPM = 0.8f, e.m_torqueFactorAtMaxRPM = 0.8f;
    e.m_resistanceFactorAtMinRPM = 0.4f, e.m_resistanceFactorAtOptRPM = 0.45f, e.m_resistanceFactorAtMaxRPM = 0.5f;

    hkpVehicleDefaultTransmission& t = *v->m_transmission;
    // The two shift points lie far enough apart that a shift does not set off its opposite.
    // Shifting up at 3000 from ratio 2 to 1.5 drops the engine to 2250, from 1.5 to 1 to 2000 and
    // from 1 to 0.75 to 2250, each above the 1500 that would shift down again.
    t.m_downshiftRPM = 1500.0f, t.m_upshiftRPM = 3000.0f;
    t.m_clutchDelayTime = 0.0f;
    t.m_reverseGearRatio = 1.0f;
    float ratios[4], top;
    const int n = GearRatios(mParams.gears, ratios, &top);
    t.m_gearsRatio.assign(ratios, ratios + n);
    // Shares of the engine torque that add up to 1: the rear pair gets 0.6 of it and the front
    // pair 0.4.
    t.m_wheelsTorqueRatio.assign({0.2f, 0.2f, 0.3f, 0.3f});
    // Chosen so that the highest gear reaches topspeed at kMaxRpm. It depends on the gear count
    // through top, so a new gear set needs this ratio worked out again.
    t.m_primaryTransmissionRatio =
        hkpVehicleDefaultTransmission::calculatePrimaryTransmissionRatio(mParams.topspeed, mParams.wheelradius, kMaxRpm, top);

    for (int i = 0; i < 4; ++i) {
        auto& b = v->m_brake->m_wheelBrakingProperties[size_t(i)];
        b.m_maxBreakingTorque = mTweak.brakeTorque;
        // The pedal must be at least at 0.9 for the minimum time set below before a wheel locks.
        // At 1000 seconds the foot brake in practice slows the wheels without locking them, and
        // locking is left to the handbrake on the rear pair.
        b.m_minPedalInputToBlock = 0.9f;
        b.m_isConnectedToHandbrake = i >= 2;
    }
    v->m_brake->m_wheelsMinTimeToBlock = 1000.0f;

    // Hardpoints are in chassis space: half the track to either side and the axle's z along the
    // car. The suspension then reaches straight down from each of them.
    const float x[4] = {-mParams.fronthalftrack, mParams.fronthalftrack, -mParams.rearhalftrack, mParams.rearhalftrack};
    const float z[4] = {mParams.frontaxlez, mParams.frontaxlez, mParams.rearaxlez, mParams.rearaxlez};
    for (int i = 0; i < 4; ++i) {
        auto& s = v->m_suspension->m_wheelParams[size_t(i)];
        s.m_length = mTweak.suspensionLength;
        s.m_hardpointChassisSpace.set(x[i], mParams.hardpointheight, z[i], 0);
        s.m_directionChassisSpace.set(0, -1, 0, 0);
        auto& sp = v->m_suspension->m_wheelSpringParams[size_t(i)];
        sp.m_strength = mTweak.suspensionStrength;
        sp.m_dampingCompression = sp.m_dampingRelaxation = mTweak.suspensionDamping;
    }

    v->m_aerodynamics->m_airDensity = 1.3f;
    v->m_aerodynamics->m_frontalArea = 1.0f;
    v->m_aerodynamics->m_dragCoefficient = 0.7f;
    // A negative coefficient turns lift into downforce, which presses the car onto the road as it
    // gets faster.
    v->m_aerodynamics->m_liftCoefficient = -0.3f;
    v->m_aerodynamics->m_extraGravity.set(0, 0, 0, 0);

    v->m_velocityDamper->m_normalSpinDamping = mTweak.normalSpinDamping;
    v->m_velocityDamper->m_collisionSpinDamping = mTweak.collisionSpinDamping;
    v->m_velocityDamper->m_collisionThreshold = mTweak.collisionThreshold;

    v->m_tyreMarks->m_minTyremarkEnergy = 20.0f;
    v->m_tyreMarks->m_maxTyremarkEnergy = 120.0f;
    v->m_wheelCollide->m_wheelCollisionFilterInfo = kWheelFilter;

    // These stick values stand until Update first gets as far as writing the driver's own.
    v->m_deviceStatus = new hkpVehicleDriverInputAnalogStatus();
    v->m_deviceStatus->m_positionX = 0.3f;
    v->m_deviceStatus->m_positionY = -0.4f;
    v->m_deviceStatus->m_handbrakeButtonPressed = false;
    v->m_deviceStatus->m_reverseButtonPressed = false;

    // Comes after the parts are assigned and configured, because init sets the vehicle up from
    // them. The wheel phantom is asked for only afterwards and has to be in the world for the
    // wheel rays to find anything; the destructor takes it out again.
    v->init();
    if (hkpWorld* w = HavokPhysics::GetWorld())
        if (hkpPhantom* p = v->m_wheelCollide->getPhantom()) w->addPhantom(p);
}

// ---- driving ----------------------------------------------------------------------------------------

bool VehicleComponent::IsVehicleOnGround(float dt) const {
    // Casts the wheels afresh and does not rely on the last physics step. One wheel touching is
    // enough. The output array has room for the four wheels BuildVehicle makes; a vehicle with
    // more would need a larger one.
    if (!mpVehicle || !mpVehicle->m_wheelCollide) return false;
    hkpVehicleRayCastWheelCollide::CollisionDetectionWheelOutput out[4];
    const int n = std::min(mpVehicle->getNumWheels(), 4);
    mpVehicle->m_wheelCollide->collideWheels(dt, mpVehicle, out);
    for (int i = 0; i < n; ++i)
        if (out[i].m_contactBody) return true;
    return false;
}

// A speed, so never negative, even in reverse; 0 before the car is built.
float VehicleComponent::GetVelocity() const {
    const hkpRigidBody* c = GetRigidBody();
    return c ? c->getLinearVelocity().length3() : 0.0f;
}

void VehicleComponent::Update(float dt) {
    if (!mbOn) return;
    if (!mpVehicle && mpIcs && mpIcs->isReady()) CreateVehicle();
    // The host assigns players their channels after the mission's objects exist: the driving player's
    // record is looked for again until it is there.
    if (!mpInput && mvPlayer && ControllerMgr::mpInstance) mpInput = ControllerMgr::mpInstance->GetPlayerInput(mvPlayer - 1);
    // Without an input record nothing below runs: no ground pull, no reset and no copying of the
    // pose to the container.
    if (!mpVehicle || !mpInput || !mpContainer) return;
    hkpRigidBody* chassis = mpVehicle->getChassis();
    hkpVehicleDriverInputAnalogStatus* status = mpVehicle->m_deviceStatus;
    if (!chassis || !status) return;
    // A bad or negative step counts as no time, so the timers and the smoothing below cannot run
    // backwards or turn into values that are not numbers.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    // A body at rest may be put to sleep by the world, and a sleeping chassis would not answer the
    // driver.
    chassis->activate();

    const float speed = chassis->getLinearVelocity().length3();
    // With neither button held the throttle loses a fifth of itself per call: 0.5 becomes 0.4,
    // then 0.32. The steps for the buttons are fixed as well, so ten calls take it from 0 to full.
    // None of this is scaled by dt, so the response follows the rate of Update calls. Negative
    // throttle is the driving direction, as the cruise formula below shows.
    float throttleStep = -0.2f * mfThrottle;
    const float stickX = std::isfinite(mpInput->axes[0].current) ? mpInput->axes[0].current : 0.0f;
    // Closes part of the gap to the stick: a gap of 1 at a dt of 0.02 moves the steering by 0.2. A
    // dt above 0.1 would carry it past the stick, and the clamp below then holds it within -1 to
    // 1.
    const float steerStep = (stickX - mfSteering) * 10.0f * dt;
    const u32 held = Input_WorldHeld(mpInput);
    if (mbPlayerControl) {
        if (held & INPUT_BTN_ONE)
            throttleStep = 0.1f;
        else if (held & INPUT_BTN_TWO) {
            throttleStep = -0.1f;
            // Held at 0 here, the timer keeps the pull fully along the road's normal, which lets a
            // fast, driven car cling to slopes. Once this stops, the pull starts to change after
            // one second.
            if (speed >= 10.0f) mfGroundPullTimer = 0.0f;
        }
    }
    mfGroundPullTimer += dt;
    // Replaces the throttle by one that grows with the shortfall: at half the cruise speed it is
    // -0.75, at the cruise speed 0, and at one and a half times it is 1.25, which the clamp cuts
    // to 1. The step worked out above is still added.
    if (mfCruiseSpeed > 0.0f) {
        const float r = speed / mfCruiseSpeed; // the ratio first: a tiny cruise speed squares to 0
        mfThrottle = -(1.0f - r * r);
    }
    // In the air the steering starts from 0 on each call, so it stays within one step of straight
    // and the wheels are nearly centred on landing.
    if (!IsVehicleOnGround(dt)) mfSteering = 0.0f;
    mfThrottle = std::clamp(mfThrottle + throttleStep, -1.0f, 1.0f);
    mfSteering = std::clamp(mfSteering + steerStep, -1.0f, 1.0f);
    status->m_positionY = mfThrottle;
    status->m_positionX = mfSteering;
    status->m_handbrakeButtonPressed = (mbPlayerControl && (held & INPUT_BTN_B)) || mbHandbrakeForced;

    // Held at 0 from below, which makes the exact comparison with 0 valid. A request made during
    // the cooldown is not lost: it stays pending until the second has passed.
    mfResetCooldown = std::max(0.0f, mfResetCooldown - dt);
    if (mbResetPending && mfResetCooldown == 0.0f) {
        if (mbResetZeroVelocity) chassis->setLinearVelocity(hkVector4(0, 0, 0));
        chassis->setAngularVelocity(hkVector4(0, 0, 0));
        V_t v = ToV(chassis->getLinearVelocity());
        if (mbResetMoves) {
            // The height offset counts only when the car is moved. Adding it to the stored
            // position is sound because RequestReset writes that position anew for each request.
            mvResetPosition.y += mfResetHeightOffset;
            chassis->setPosition(ToHk(mvResetPosition));
        }
        // Builds an upright rotation from the heading alone, so any roll or pitch is gone after a
        // reset. Right is up x forward: for a forward of +z it is +x. The heading comes from a
        // turn about y and is level, which keeps the three axes at right angles.
        V_Norm(&mvResetForward);
        const V_t up{{0, 1, 0}};
        V_t right;
        V_Cross(&right, &up, &mvResetForward);
        Mtx_t r{};
        r.m[0][0] = right.x, r.m[0][1] = right.y, r.m[0][2] = right.z;
        r.m[1][1] = 1;
        r.m[2][0] = mvResetForward.x, r.m[2][1] = mvResetForward.y, r.m[2][2] = mvResetForward.z;
        r.m[3][3] = 1;
        Q_t q;
        Q_Mtx(&q, &r);
        chassis->setRotation(HavokPhysics::HavokQ_Q(q));
        // The car keeps its speed but takes the new heading. V_Norm gives the old length and
        // leaves a direction in v, so a velocity of (3, 4, 0) with a forward of +z becomes (0, 4,
        // 5): the rise or fall is kept and the full speed goes along the heading.
        if (!mbResetZeroVelocity) {
            const float s = V_Norm(&v);
            chassis->setLinearVelocity(hkVector4(s * mvResetForward.x, s * v.y, s * mvResetForward.z));
        }
        mfResetCooldown = 1.0f;
        mbResetPending = 0;
    }

    // Ground pull along the surface normal (the chassis feels no world gravity).
    const Mtx_t* w = mpContainer->GetCompMtx();
    const V_t up{{w->m[1][0], w->m[1][1], w->m[1][2]}};
    const V_t pos{{w->m[3][0], w->m[3][1], w->m[3][2]}};
    // The ray follows the car's own up axis, from half a unit above the container's origin to five
    // below it, so on a banked road it still meets the surface under the wheels. The pose used is
    // the one stored by the previous Update.
    const V_t from{{pos.x + 0.5f * up.x, pos.y + 0.5f * up.y, pos.z + 0.5f * up.z}};
    const V_t to{{pos.x - 5.0f * up.x, pos.y - 5.0f * up.y, pos.z - 5.0f * up.z}};
    float fraction = 0;
    V_t n{};
    const bool ground = HavokPhysics::DoRayCast(&from, &to, kGroundPullFilter, &fraction, &n, nullptr) != 0;
    // A face steeper than a road (a wall, the side of a box the car has reared against) is no ground to
    // follow: the pull is straight down there, as over level ground.
    if (ground && n.y < kRoadSlopeCos) n = V_t{{0, 1, 0}};
    if (ground) {
        if (mpVehicle->m_aerodynamics)
            mpVehicle->m_aerodynamics->m_extraGravity.set(kExtraGravity * n.x, kExtraGravity * n.y, kExtraGravity * n.z, 0);
        const hkpWorld* world = HavokPhysics::GetWorld();
        const float g = world ? world->getGravity().length3() : 9.8f;
        const float pull = g * mParams.vehiclemass * mTweak.groundPullGain;
        hkVector4 force(-pull * n.x, -pull * n.y, -pull * n.z);
        // Between one and two seconds the pull turns from the normal to straight down. At 1.25
        // three quarters act along the normal and one quarter downwards; at 2 and beyond it is all
        // downwards. The timer is capped at 2 so that the factor k does not fall below 0.
        if (mfGroundPullTimer > 1.0f) {
            mfGroundPullTimer = std::min(mfGroundPullTimer, 2.0f);
            const float k = 2.0f - mfGroundPullTimer;
            force.set(force(0) * k, force(1) * k - (mfGroundPullTimer - 1.0f) * pull, force(2) * k);
        }
        chassis->applyForce(dt, force);
    }
    KeepUpright(chassis, ground ? n : V_t{{0, 1, 0}});

    // The container follows the chassis.
    Q_t cq;
    Q_HavokQ(&cq, chassis->getRotation());
    Mtx_t pose;
    Mtx_Q(&pose, &cq);
    // The container's origin is set off from the centre of mass along the car's own up axis, not
    // the world's, so the body stays in place on the chassis when the car tilts.
    const V_t com = ToV(chassis->getCenterOfMassInWorld());
    pose.m[3][0] = com.x + mParams.verticaloffset * pose.m[1][0];
    pose.m[3][1] = com.y + mParams.verticaloffset * pose.m[1][1];
    pose.m[3][2] = com.z + mParams.verticaloffset * pose.m[1][2];
    pose.m[3][3] = 1;
    // Both matrices get the pose: Render and the next ground ray read the component matrix, while
    // CreateVehicle reads the local one.
    mpContainer->SetLocalMtx(&pose);
    mpContainer->SetCompMtx(&pose);
    mpContainer->SetFlags(ComponentContainer::MOVABLE);
    // Traces only after more than one unit of level travel since the last trace, compared as
    // squares to avoid a root.
    const float tx = pose.m[3][0] - mvTraced.x, tz = pose.m[3][2] - mvTraced.z;
    if (tx * tx + tz * tz > 1.0f) {
        mvTraced = V_t{{pose.m[3][0], pose.m[3][1], pose.m[3][2]}};
        OSHost_Trace("vehicle: %08x at %.2f %.2f %.2f speed %.2f\n", unsigned(mpContainer->GetName()),
                     double(mvTraced.x), double(mvTraced.y), double(mvTraced.z), double(speed));
    }

    for (int i = 0; i < 4 && i < mpVehicle->getNumWheels(); ++i) {
        const hkpVehicleInstance::WheelInfo& wi = mpVehicle->m_wheelsInfo[size_t(i)];
        Q_t q;
        Q_HavokQ(&q, wi.m_steeringOrientationChassisSpace);
        // For a turn about y, the y part of the quaternion is the sine of half the angle: 0.2474
        // gives about 0.5 radians. The clamp is there because rounding may put the value just past
        // 1, where asin has no answer.
        const float angle = 2.0f * std::asin(std::clamp(q.y, -1.0f, 1.0f));
        if (i == 0) mfFrontWheelAngle = angle;
        Q_t spin, turn;
        Q_YAxis(&spin, wi.m_spinAngle);
        Q_XAxis(&turn, angle);
        Q_MulQ(&maWheelRotation[i], &spin, &turn);
    }
    if (mpVehicle->m_tyreMarks) mpVehicle->m_tyreMarks->updateTyremarksInfo(dt, mpVehicle);

    // The sounds sit where the container now stands (the pose just copied from the chassis).
    const V_t soundAt{{pose.m[3][0], pose.m[3][1], pose.m[3][2]}};
    const V_t velocity = ToV(chassis->getLinearVelocity());
    RefreshSkidSound(soundAt, velocity);
    const float rpm = mpVehicle->calcRPM();
    // The heard engine speed follows the real one at 1500 a second and rests while the two are
    // within 100, so small swings and gear changes do not make the sound jump. At a dt of 0.02 it
    // moves by 30 a call.
    if (rpm - mfSmoothedRpm > 100.0f)
        mfSmoothedRpm += 1500.0f * dt;
    else if (mfSmoothedRpm - rpm > 100.0f)
        mfSmoothedRpm -= 1500.0f * dt;
    // The load is 0.5 when heard and real speed agree. A real speed 1000 above the heard one gives
    // 0.6 and one 1000 below gives 0.4, so revving up sounds strained and slowing down sounds
    // light.
    UpdateEngineSound(soundAt, velocity, mfSmoothedRpm, 0.5f - 0.0001f * (mfSmoothedRpm - rpm));
}

namespace {
// The chassis turns about `axis` (`fallback` where that is no direction) at least at the righting
// rate for the angle `excess`: no further the other way.
void TurnBack(hkpRigidBody* chassis, const hkVector4& axisIn, float excess, const hkVector4& fallback) {
    // Only the spin along the axis is changed; spin about other directions passes through. If the
    // rate times the excess is 0.4, a spin of -1 along the axis is raised to 0.4, while one of 0.6
    // is already fast enough and stays.
    hkVector4 axis = axisIn;
    // The callers pass a cross product, which shrinks to nothing when its two directions are
    // parallel, as with a car exactly upside down. The fallback has to be a real direction, since
    // its length is divided by next.
    if (axis.length3() < 1e-4f) axis = fallback;
    axis.setMul4(1.0f / axis.length3(), axis);
    const hkVector4 w = chassis->getAngularVelocity();
    const float along = w.dot3(axis);
    const float back = std::max(along, VehicleComponent::kRightingRate * excess);
    hkVector4 turn, out;
    turn.setMul4(back - along, axis);
    out.setAdd4(w, turn);
    chassis->setAngularVelocity(out);
}
} // namespace

// The limit is for a car that rears against a tall face and would be left standing on its tail: the
// chassis's pitch against the ground is held to it. A roll is the driving's own: a car thrown over by
// a side kicker lands on its side or roof and stays there (`isflipped`, for the scripts to act on);
// only a car come to rest leaning past the limit short of lying so (on two wheels against a box,
// reared) is turned back onto its wheels.
void VehicleComponent::KeepUpright(hkpRigidBody* chassis, const V_t& ground) {
    hkRotation r;
    r.set(chassis->getRotation());
    const hkVector4 up = r.getColumn(1), forward = r.getColumn(2);
    const hkVector4 g(ground.x, ground.y, ground.z);
    const hkVector4 v = chassis->getLinearVelocity();
    // The angle between the car's up axis and the ground's normal. Rounding can push the product
    // of two unit vectors just past 1, where acos would fail, hence the clamp.
    const float tilt = std::acos(std::clamp(up.dot3(g), -1.0f, 1.0f));
    if (tilt > kTiltLimit && v.dot3(v) < 1.0f && up(1) >= kLyingUpY) {
        // a positive turn about up x ground brings the up axis toward the ground's normal
        const hkVector4 axis(up(1) * g(2) - up(2) * g(1), up(2) * g(0) - up(0) * g(2),
                             up(0) * g(1) - up(1) * g(0));
        TurnBack(chassis, axis, tilt, forward); // back onto its wheels, not only to the limit
        return;
    }
    const float rise = std::clamp(forward.dot3(g), -1.0f, 1.0f);
    const float pitch = std::asin(std::fabs(rise));
    // Within the limit the pitch is left to the driving and no spin is altered.
    if (!(pitch > kTiltLimit)) return;
    // a positive turn about forward x ground brings the forward axis toward the ground's normal
    hkVector4 axis(forward(1) * g(2) - forward(2) * g(1), forward(2) * g(0) - forward(0) * g(2),
                   forward(0) * g(1) - forward(1) * g(0));
    // With the nose up, turning forward toward the normal would raise it further, so the axis is
    // reversed. With the nose down that same turn lifts it, and the axis stands as it is.
    if (rise > 0) axis.setMul4(-1.0f, axis);
    // The excess counts from the limit, so the righting spin fades to nothing as the pitch comes
    // back to it. The side axis serves when the car stands exactly on its nose or tail.
    TurnBack(chassis, axis, pitch - kTiltLimit, r.getColumn(0));
}

void VehicleComponent::RefreshSkidSound(const V_t& position, const V_t& velocity) {
    // No skid sound was asked for, or StopSounds cleared it. Beyond this line the vehicle must
    // exist, which Update has tested before calling.
    if (!mvSkidSound) return;
    float s = 0.0f;
    // The hardest sliding wheel decides: the largest energy density is halved, so 10 gives 5. It
    // stays exactly 0 when no wheel skids, which is what stops the event below.
    for (int i = 0; i < mpVehicle->getNumWheels(); ++i) {
        const float d = mpVehicle->m_wheelsInfo[size_t(i)].m_skidEnergyDensity;
        if (d > 0.0f) s = std::max(s, 0.5f * d);
    }
    if (mpSkidEvent) {
        if (s == 0.0f) {
            SoundEmitter::Stop(&mpSkidEvent, 1);
            mpSkidEvent = nullptr;
        } else
            SoundEmitter::SetParameter(mpSkidEvent, "param00", s);
    } else if (s > 0.0f)
        SoundEmitter::Start(mvSkidSound, &position, &velocity, &mpSkidEvent);
}

void VehicleComponent::UpdateEngineSound(const V_t& position, const V_t& velocity, float rpm, float load) {
    if (mpEngineEvent) {
        SoundEmitter::SetParameter(mpEngineEvent, "rpm", rpm);
        SoundEmitter::SetParameter(mpEngineEvent, "load", load);
        SoundEmitter::SetPosition(&position, &mpEngineEvent);
        SoundEmitter::SetVelocity(&velocity, &mpEngineEvent);
    }
    // The skid event is moved along here because RefreshSkidSound gives it a place only when it
    // starts.
    if (mpSkidEvent) {
        SoundEmitter::SetPosition(&position, &mpSkidEvent);
        SoundEmitter::SetVelocity(&velocity, &mpSkidEvent);
    }
}

// ---- drawing ----------------------------------------------------------------------------------------

int VehicleComponent::Render(int pass) {
    if (!mpContainer) return 0;
    const Mtx_t* w = mpContainer->GetCompMtx();
    const V_t at{{w->m[3][0], w->m[3][1], w->m[3][2]}};
    // Asked for ahead of the wheel mesh tests, so a car without wheel meshes still leaves tyre
    // marks.
    if (mpVehicle) RenderObj_AddCB(9, 0, RenderCB, this, &at, 0.0f);
    int result = 0;
    if (!mParams.wheelmesh || !mbWheelMeshesSettled || !mpVehicle) return 0;
    for (Mesh3dStr* m : mapWheelMesh)
        if (!m) return 0;
    for (int i = 0; i < 4 && i < mpVehicle->getNumWheels(); ++i) {
        hkVector4 p;
        hkQuaternion r;
        // The pose comes from the physics vehicle with the suspension's present travel included,
        // so the wheels ride up and down over bumps.
        mpVehicle->calcCurrentPositionAndRotation(mpVehicle->getChassis(), mpVehicle->m_suspension, i, p, r);
        Q_t q;
        Q_HavokQ(&q, r);
        const V_t v = ToV(p);
        Mtx_t m;
        Mtx_QV(&m, &q, &v);
        // Results 1 and 2 are drawn and others skipped. The return value is that of the last wheel
        // drawn, or 0 when none was.
        const int c = mapWheelMesh[i]->Cull(&m);
        if (c != 1 && c != 2) continue;
        if (pass)
            mapWheelMesh[i]->RenderDelayed(&m, 3, 1);
        else
            mapWheelMesh[i]->RenderNow(&m);
        result = c;
    }
    return result;
}

void VehicleComponent::RenderCB(void* arg) {
    auto* self = static_cast<VehicleComponent*>(arg);
    if (!self || !self->mpVehicle || !self->mpVehicle->m_tyreMarks) return;
    const f32* c = self->mParams.tyremarkcolour;
    for (hkpTyremarksWheel* wheel : self->mpVehicle->m_tyreMarks->m_tyremarksWheel) {
        glEnable(1);
        // Marks do not write depth while they are drawn; the states set here are put back after
        // each wheel.
        glDepthMask(0);
        glDisable(2);
        glBegin(0x98);
        for (int i = 0; i < wheel->getNumPoints(); ++i) {
            const hkpTyremarkPoint& p = wheel->getTyremarkPoint(i);
            const float strength = p.getTyremarkStrength();
            if (strength > 0.0f) {
                // Strength scales the colour's alpha on a range of 255, so 51 gives a fifth of it.
                glColor4f(c[0], c[1], c[2], c[3] * strength / 255.0f);
                const float l[3] = {p.getPointLeft()(0), p.getPointLeft()(1), p.getPointLeft()(2)};
                const float r[3] = {p.getPointRight()(0), p.getPointRight()(1), p.getPointRight()(2)};
                glVertex3fv(l);
                glVertex3fv(r);
            } else {
                // A point without strength ends the band and a new one begins, so two separate
                // skids are not joined across the gap between them.
                glEnd();
                glBegin(0x98);
            }
        }
        glEnd();
        glEnable(2);
        glDepthMask(1);
        glDisable(1);
    }
}

// ---- script functions -------------------------------------------------------------------------------

void VehicleComponent::RequestReset(const V_t* position, float angle, bool move, float heightOffset,
                                    bool zeroVelocity) {
    // Only notes the request; Update carries it out after any cooldown, and a second request
    // before then replaces the first. The chassis's own position is the default, so a move without
    // a position lifts the car on the spot by the height offset.
    if (const hkpRigidBody* c = GetRigidBody()) mvResetPosition = ToV(c->getPosition());
    Mtx_t e;
    // The angle is measured a quarter turn away from the yaw used here: an angle of 1.5708 gives a
    // yaw of 0 and a forward of +z.
    Mtx_EulerY(&e, 1.5707964f - angle);
    mvResetForward = V_t{{e.m[2][0], e.m[2][1], e.m[2][2]}};
    mbResetMoves = move ? 1 : 0;
    if (move && position) mvResetPosition = *position;
    mfResetHeightOffset = heightOffset;
    mbResetZeroVelocity = zeroVelocity ? 1 : 0;
    mbResetPending = 1;
}

void VehicleComponent::Stop(bool immediate) {
    // Immediate takes the motion away at once and sets no handbrake; otherwise the forced
    // handbrake lets the car slide to a halt. Either way the buttons stop working until Init gives
    // control back, while the steering still follows the stick.
    if (immediate) {
        if (hkpRigidBody* c = GetRigidBody()) {
            c->setLinearVelocity(hkVector4(0, 0, 0));
            c->setAngularVelocity(hkVector4(0, 0, 0));
        }
    } else
        mbHandbrakeForced = 1;
    mbPlayerControl = 0;
}

void VehicleComponent::SetMaxVelocity(float topSpeed) {
    // Stored first, so a car not yet built picks it up in BuildVehicle. A built one has its ratio
    // worked out again by the same formula, with the gears and wheel radius unchanged.
    mParams.topspeed = topSpeed;
    if (mpVehicle && mpVehicle->m_transmission) {
        float ratios[4], top;
        GearRatios(mParams.gears, ratios, &top);
        mpVehicle->m_transmission->m_primaryTransmissionRatio =
            hkpVehicleDefaultTransmission::calculatePrimaryTransmissionRatio(topSpeed, mParams.wheelradius, kMaxRpm, top);
    }
}

bool VehicleComponent::IsFlipped() const {
    const hkpRigidBody* c = GetRigidBody();
    if (!c) return false;
    const hkVector4 v = c->getLinearVelocity();
    // A car still moving at 1 or more is not called flipped yet, since it may roll back onto its
    // wheels.
    if (v.dot3(v) >= 1.0f) return false;
    hkRotation r;
    r.set(c->getRotation());
    return r.getColumn(1)(1) < kFlippedUpY;
}

void VehicleComponent::StartEngineSound(int engineSound, int skidSound) {
    mvEngineSound = engineSound;
    const hkpRigidBody* c = GetRigidBody();
    const V_t v = c ? ToV(c->getLinearVelocity()) : V_t{};
    const Mtx_t* w = mpContainer ? mpContainer->GetCompMtx() : nullptr;
    const V_t at = w ? V_t{{w->m[3][0], w->m[3][1], w->m[3][2]}} : V_t{};
    // Works before the car is built as well, with no velocity and the container's place. If the
    // sound does not start, its name is forgotten. The skid sound is only noted here;
    // RefreshSkidSound starts it when a wheel slides.
    if (!SoundEmitter::Start(engineSound, &at, &v, &mpEngineEvent)) {
        mvEngineSound = 0;
        mpEngineEvent = nullptr;
    }
    mvSkidSound = skidSound;
}

namespace {
void DReset(int nargs, int result) {
    VM::ReturnNil(result);
    VehicleComponent* self = This();
    if (!self) return;
    V_t p{};
    float angle = 0;
    // Slot 0 is the object itself, so the arguments start at 1: a table with place and angle,
    // whether to move, the height offset and whether to drop the velocity. Without a table the car
    // is not moved, whatever the second argument says.
    VM::VMObject* table = nargs >= 2 && VM::GetStack(1)->type == VM::TYPE_TABLE ? VM::GetTable(1) : nullptr;
    if (table) DScriptMgr::Table2PosAngle(table, &p, &angle);
    // Stops a bad script value here, before it could reach the chassis's position and rotation.
    if (!Finite(p) || !std::isfinite(angle)) {
        VM::Error("VehicleComponent::DReset - Error, position or angle is not a number");
        return;
    }
    self->RequestReset(table ? &p : nullptr, angle, nargs >= 3 && VM::GetAsBool(2) && table, NumberArg(3),
                       nargs >= 5 && VM::GetAsBool(4));
}
void DStop(int nargs, int result) {
    VM::ReturnNil(result);
    if (VehicleComponent* self = This()) self->Stop(nargs >= 2 && VM::GetAsBool(1));
}
void DGetVelocity(int, int result) {
    VehicleComponent* self = This();
    VM::ReturnNumber(result, self ? self->GetVelocity() : 0.0f);
}
void DSetMaxVelocity(int, int result) {
    VM::ReturnNil(result);
    if (VehicleComponent* self = This()) self->SetMaxVelocity(NumberArg(1));
}
void DSetMinVelocity(int, int result) {
    VM::ReturnNil(result);
    if (VehicleComponent* self = This()) self->SetMinVelocity(NumberArg(1));
}
void DIsFlipped(int, int result) {
    VehicleComponent* self = This();
    VM::ReturnBool(result, self && self->IsFlipped());
}
void DStartEngineSound(int nargs, int result) {
    VM::ReturnNil(result);
    VehicleComponent* self = This();
    if (!self) return;
    // The running events are stopped first; starting over them would overwrite their handles and
    // leave the old sound playing with nothing to stop it.
    self->StopEngineSound();
    self->StartEngineSound(int(DScriptMgr::GetKeyArg(1)), nargs == 3 ? int(DScriptMgr::GetKeyArg(2)) : 0);
}
void DStopEngineSound(int, int result) {
    VM::ReturnNil(result);
    if (VehicleComponent* self = This()) self->StopEngineSound();
}

// The argument counts include the object: the 5 of reset covers slots 0 to 4. The -1 goes with a
// function that takes its skid sound optionally and looks at nargs itself.
const ScriptClassRow kRows[] = {
    {"reset", "vehicle_reset", 5, DReset},
    {"stop", "vehicle_stop", 2, DStop},
    {"getvelocity", "vehicle_getvelocity", 1, DGetVelocity},
    {"setmaxvelocity", "vehicle_setmaxvelocity", 2, DSetMaxVelocity},
    {"setminvelocity", "vehicle_setminvelocity", 2, DSetMinVelocity},
    {"isflipped", "vehicle_isflipped", 1, DIsFlipped},
    {"startenginesound", "vehicle_startenginesound", -1, DStartEngineSound},
    {"stopenginesound", "vehicle_stopenginesound", 2, DStopEngineSound},
};

class VehicleComponentFactory : public ComponentFactory {
  public:
    // Runs during static initialization, so it only announces the factory; the type and its
    // parameter rows are registered later, in Create.
    VehicleComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(VehicleComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(VehicleComponent::kTypeId), int(sizeof(VehicleParams)), kVehicleRows, 26);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new VehicleComponent(name, container, params);
    }
    int GetPriority() override { return 20; }
};
VehicleComponentFactory gVehicleCompFact;
} // namespace

VM::VMObject* VehicleComponent::GetKestrelClass() {
    return sClassTable.Get(kRows);
}

void VehicleComponent::DestroyKestrelClass() {
    sClassTable.Destroy();
}

// Empty on purpose: a call to it from elsewhere makes the linker keep this object file, and with
// it the static factory that nothing else refers to by name.
void VehicleComponentFactoryForceLink() {}
