/*
 * Drives a raycast car on top of Bullet: pedal and stick input becomes steering, gear, torque,
 * braking and air forces on a chassis body. Setup must succeed before a step does anything; it
 * fills in absent components and builds the Bullet vehicle, whose suspension rays go through the
 * kit's world. Each step works from the wheel state left by the step before (spin for engine
 * speed, suspension load for grip), hands every wheel a force and a brake, lets Bullet update,
 * then copies the wheels back. Tyre marks and drawing read that copied or Bullet-held state
 * between steps.
 */
#include "host/physkit/hk_vehicle.h"

#include <algorithm>
#include <cmath>

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include "host/physkit/bt_bridge.h"
#include "host/physkit/hk_collide.h"
#include "host/physkit/hk_world.h"

namespace {
constexpr hkReal kPi = 3.14159265f;
constexpr hkReal kMarkSpacing = 0.4f;     // a tyre mark point per this much travel
constexpr hkReal kMarkLift = 0.02f;       // marks float this far over the ground
constexpr hkReal kEngineDrag = 0.05f;     // off-throttle engine braking, of the resistance factor
constexpr hkReal kReverseSpeed = 0.5f;    // auto reverse engages or leaves below this forward speed
constexpr hkReal kSpinSpeed2 = 100.0f;    // squared ground speed of a wheel spinning at a standstill
constexpr hkReal kLeastWheelRadius = 0.01f; // a wheel of no radius turns as one of this

// Gives up one reference and clears the pointer, so a second call on the same pointer does
// nothing.
template <class T> void Release(T*& p) {
    if (p) p->removeReference();
    p = nullptr;
}

// The nearest rigid body along a ray other than the chassis, through the world's filter.
struct WheelRayCollector : hkpRayHitCollector {
    // Starting the best fraction at 1 means a body touched exactly at the ray's end does not count
    // as a hit.
    const hkpCollidable* m_skip = nullptr;
    const hkpCollidable* m_best = nullptr;
    hkVector4 m_normal;
    hkReal m_fraction = 1;
    void addRayHit(const hkpCdBody& cdBody, const hkpShapeRayCastCollectorOutput& hit) override {
        const hkpCollidable* root = cdBody.getRootCollidable();
        // Hits may arrive in any order, so each is compared with the nearest so far; of two at the
        // same fraction the first one stays.
        if (!root || root == m_skip || hit.m_hitFraction >= m_fraction) return;
        // Collidables not owned by a rigid body are passed over without shortening the ray, so
        // ground behind them is still found. The cast of the owner in CastWheelRay relies on this
        // test.
        if (!dynamic_cast<hkpRigidBody*>(root->getOwner())) return;
        m_best = root;
        m_fraction = hit.m_hitFraction;
        m_normal = hit.m_normal;
        // The early-out fraction follows the best hit, so that the cast can skip anything farther
        // away.
        m_earlyOutHitFraction = hit.m_hitFraction;
    }
};

// Returns null when there is no chassis, the chassis is in no world, or nothing was hit; fraction
// and normal are then left as the caller set them. The body returned is not given an extra
// reference.
hkpRigidBody* CastWheelRay(const hkpRigidBody* chassis, hkUint32 filter, const btVector3& from,
                           const btVector3& to, hkReal* fraction, hkVector4* normal) {
    hkpWorld* world = chassis ? chassis->getWorld() : nullptr;
    if (!world) return nullptr;
    hkpWorldRayCastInput in;
    in.m_from = toHk(from);
    in.m_to = toHk(to);
    in.m_filterInfo = filter;
    WheelRayCollector collector;
    // The ray starts at a hardpoint on the car, often inside its own hull, so the chassis has to
    // be left out or it would count as ground.
    collector.m_skip = chassis->getCollidable();
    world->castRay(in, collector);
    if (!collector.m_best) return nullptr;
    *fraction = collector.m_fraction;
    *normal = collector.m_normal;
    return static_cast<hkpRigidBody*>(collector.m_best->getOwner());
}
} // namespace

// Bullet's suspension rays, cast through the kit's world and filter.
class hkVehicleRaycaster : public btVehicleRaycaster {
  public:
    // The owner is held by plain pointer; the vehicle instance makes this object in init and
    // deletes it in its destructor.
    explicit hkVehicleRaycaster(const hkpVehicleInstance* owner) : m_owner(owner) {}
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
        // The filter is read at every cast, so a change to the wheel collide component takes
        // effect at the next step.
        const hkUint32 filter = m_owner->m_wheelCollide ? m_owner->m_wheelCollide->m_wheelCollisionFilterInfo : 0;
        hkReal fraction = 1;
        hkVector4 normal;
        hkpRigidBody* body = CastWheelRay(m_owner->getChassis(), filter, from, to, &fraction, &normal);
        if (!body) return nullptr;
        result.m_hitPointInWorld = from.lerp(to, fraction);
        result.m_hitNormalInWorld = toBt(normal).normalized();
        result.m_distFraction = fraction;
        // Bullet's vehicle just tests this pointer for null and uses its own fixed body as the
        // ground, so a kit body may be returned here although it is not a Bullet body.
        return body;
    }

  private:
    const hkpVehicleInstance* m_owner;
};

// ---- components -------------------------------------------------------------------------------------

hkReal hkpVehicleDefaultAnalogDriverInput::filter(hkReal x) const {
    // Maps a stick position to -1..1 through a dead zone and two straight segments, working on the
    // magnitude and putting the sign back at the end. A non-finite input counts as a centred
    // stick.
    if (!std::isfinite(x)) return 0;
    const hkReal a = std::min(std::fabs(x), hkReal(1));
    // A dead zone of 1 or more swallows the whole range, and leaving here also keeps the next
    // division away from zero.
    if (a <= m_deadZone || m_deadZone >= 1) return 0;
    // Rescales what lies beyond the dead zone to 0..1, so output starts from zero at its edge:
    // with a dead zone of 0.2, a stick at 0.6 gives 0.5.
    const hkReal u = (a - m_deadZone) / (1 - m_deadZone);
    const hkReal knee = std::clamp(m_slopeChangePointX, hkReal(0), hkReal(1));
    const hkReal kneeOut = std::clamp(knee * m_initialSlope, hkReal(0), hkReal(1));
    // The second segment runs from the knee to full output at full deflection. With knee 0.5 and
    // slope 0.5, u of 0.5 gives 0.25 and u of 0.75 gives 0.25 + 0.25 * 0.75 / 0.5 = 0.625. A knee
    // at 1 leaves one segment and avoids dividing by zero.
    hkReal out = u <= knee || knee >= 1 ? u * m_initialSlope : kneeOut + (u - knee) * (1 - kneeOut) / (1 - knee);
    out = std::clamp(out, hkReal(0), hkReal(1));
    return x < 0 ? -out : out;
}

// Share of the maximum torque at an engine speed: straight lines from the factor at minimum rpm up
// to 1 at the optimum, then to the factor at maximum. With 0.8 at 1000 rpm and the optimum at
// 5000, 3000 rpm gives 0.9. At the maximum and above it drops to 0, which acts as a rev limiter.
// The spans are held to at least 1 rpm so equal settings do not divide by zero.
hkReal hkpVehicleDefaultEngine::torqueFactor(hkReal rpm) const {
    if (rpm >= m_maxRPM) return 0;
    if (rpm <= m_minRPM) return m_torqueFactorAtMinRPM;
    if (rpm <= m_optRPM)
        return m_torqueFactorAtMinRPM + (1 - m_torqueFactorAtMinRPM) * (rpm - m_minRPM) / std::max(m_optRPM - m_minRPM, hkReal(1));
    return 1 + (m_torqueFactorAtMaxRPM - 1) * (rpm - m_optRPM) / std::max(m_maxRPM - m_optRPM, hkReal(1));
}

// Same three-point curve as torqueFactor, but without the cut-off: above the maximum rpm the last
// factor holds, so engine braking continues while over-revving.
hkReal hkpVehicleDefaultEngine::resistanceFactor(hkReal rpm) const {
    if (rpm <= m_minRPM) return m_resistanceFactorAtMinRPM;
    if (rpm <= m_optRPM)
        return m_resistanceFactorAtMinRPM + (m_resistanceFactorAtOptRPM - m_resistanceFactorAtMinRPM) *
                                                (rpm - m_minRPM) / std::max(m_optRPM - m_minRPM, hkReal(1));
    const hkReal t = std::min((rpm - m_optRPM) / std::max(m_maxRPM - m_optRPM, hkReal(1)), hkReal(1));
    return m_resistanceFactorAtOptRPM + (m_resistanceFactorAtMaxRPM - m_resistanceFactorAtOptRPM) * t;
}

hkReal hkpVehicleDefaultTransmission::calculatePrimaryTransmissionRatio(hkReal vehicleTopSpeed, hkReal wheelRadius,
                                                                        hkReal maxEngineRpm, hkReal topGearRatio) {
    // engine rpm = wheel rpm x gear x primary, the wheel turning at top speed / radius
    const hkReal r = maxEngineRpm * wheelRadius * 2 * kPi / (60 * vehicleTopSpeed * topGearRatio);
    // Tested after the division, because a zero divisor just yields infinity or NaN here. The
    // negated comparisons turn NaN inputs away too. As an example, 6000 rpm, radius 0.35, top
    // speed 50 and top gear 1 give about 4.4.
    if (!(vehicleTopSpeed > 0) || !(wheelRadius > 0) || !(topGearRatio > 0) || !std::isfinite(r)) return 0;
    return r;
}

// ---- wheel collide and tyre marks -------------------------------------------------------------------

void hkpVehicleRayCastWheelCollide::collideWheels(hkReal, const hkpVehicleInstance* vehicle,
                                                   CollisionDetectionWheelOutput* outputs) const {
    // The caller provides one output per wheel of the vehicle.
    if (!vehicle || !outputs) return;
    const hkpRigidBody* chassis = vehicle->getChassis();
    const hkpVehicleDefaultSuspension* susp = vehicle->m_suspension;
    const hkpVehicleData* data = vehicle->m_data;
    for (int i = 0; i < vehicle->getNumWheels(); ++i) {
        CollisionDetectionWheelOutput& out = outputs[i];
        // Every output is reset first, so a wheel without parameters or without ground reports no
        // contact rather than an old one.
        out = CollisionDetectionWheelOutput();
        if (!chassis || !susp || !data || i >= int(susp->m_wheelParams.size()) || i >= int(data->m_wheelParams.size()))
            continue;
        const hkTransform t = chassis->getTransform();
        const btTransform bt = toBt(t);
        const auto& wp = susp->m_wheelParams[size_t(i)];
        // The hardpoint is used in the chassis's own frame here, whereas init shifts it by the
        // mass centre because Bullet's body frame sits there.
        const btVector3 from = bt * toBt(wp.m_hardpointChassisSpace);
        const btVector3 dir = bt.getBasis() * toBt(wp.m_directionChassisSpace).normalized();
        // The ray reaches to the bottom of the wheel at full suspension length: length 0.3 and
        // radius 0.35 give a ray of 0.65, and a hit at fraction 0.8 lies 0.52 from the hardpoint.
        const btVector3 to = from + dir * (wp.m_length + data->m_wheelParams[size_t(i)].m_radius);
        hkReal fraction = 1;
        hkVector4 normal;
        out.m_contactBody = CastWheelRay(chassis, m_wheelCollisionFilterInfo, from, to, &fraction, &normal);
        if (!out.m_contactBody) continue;
        out.m_hitFraction = fraction;
        out.m_contactNormal = normal;
        out.m_contactPoint = toHk(from.lerp(to, fraction));
    }
}

// At least one slot is kept, since the ring arithmetic divides by the number of points.
hkpTyremarksWheel::hkpTyremarksWheel(int numPoints) : m_tyremarkPoints(size_t(std::max(numPoints, 1))) {}

// Index 0 is the oldest slot and n - 1 the newest, because m_currentPosition is the slot to be
// written next. The double modulo makes negative indices wrap: with 4 slots and position 1, both 3
// and -1 give slot 0.
const hkpTyremarkPoint& hkpTyremarksWheel::getTyremarkPoint(int i) const {
    const int n = getNumPoints();
    return m_tyremarkPoints[size_t(((m_currentPosition + i) % n + n) % n)];
}

// Adds to a ring of points whose newest entry slides along with the wheel until it is far enough
// from its predecessor to be left in place. With spacing 0.4 and a skid sampled at 0, 0.3, 0.5 and
// 0.6, the point at 0 stays, 0.3 is overwritten by 0.5, which then stays, and 0.6 becomes the new
// sliding point.
void hkpTyremarksWheel::addTyremarkPoint(const hkpTyremarkPoint& point, hkReal spacing) {
    const int n = getNumPoints();
    hkpTyremarkPoint& last = m_tyremarkPoints[size_t((m_currentPosition + n - 1) % n)];
    const bool marked = point.getTyremarkStrength() > 0;
    // Before the first call the slots hold no real points, so m_started keeps them from counting
    // as an earlier mark.
    const bool lastMarked = m_started && last.getTyremarkStrength() > 0;
    if (m_started && !marked && !lastMarked) { // a gap stays one point wherever the wheel goes
        last = point;
        return;
    }
    // A new slot is taken when the newest point has been left behind or when marking starts or
    // stops. The unmarked point written at a stop separates one skid from the next in the ring.
    if (n < 2 || !m_started || marked != lastMarked || m_newestLeft) {
        m_tyremarkPoints[size_t(m_currentPosition)] = point;
        m_currentPosition = (m_currentPosition + 1) % n;
        m_started = true;
        m_newestLeft = marked && !lastMarked; // a mark's first point stays where the skid began
        if (!marked || m_newestLeft || n < 2) return;
    } else
        last = point; // the newest point follows the wheel
    // and is left behind once it is a spacing from the point before it
    const hkpTyremarkPoint& before = m_tyremarkPoints[size_t((m_currentPosition + n - 2) % n)];
    // Just the first three components are measured, as the fourth carries the mark's strength and
    // would distort the distance.
    hkVector4 d;
    d.setSub4(point.m_pointLeft, before.m_pointLeft);
    m_newestLeft = d.length3() >= spacing;
}

// Makes one ring per wheel of the data; the references created here are dropped in the destructor.
hkpTyremarksInfo::hkpTyremarksInfo(const hkpVehicleData& data, int numPoints) {
    for (int i = 0; i < data.m_numWheels; ++i)
        m_tyremarksWheel.push_back(new hkpTyremarksWheel(numPoints));
}

hkpTyremarksInfo::~hkpTyremarksInfo() {
    for (hkpTyremarksWheel* w : m_tyremarksWheel)
        w->removeReference();
}

void hkpTyremarksInfo::updateTyremarksInfo(hkReal, const hkpVehicleInstance* vehicle) {
    if (!vehicle || !vehicle->m_data) return;
    // The rings were counted when this object was built and the vehicle's wheels in init, so the
    // smaller count is the one both can serve.
    const int n = std::min(int(m_tyremarksWheel.size()), vehicle->getNumWheels());
    for (int i = 0; i < n; ++i) {
        const hkpVehicleInstance::WheelInfo& w = vehicle->m_wheelsInfo[size_t(i)];
        hkpTyremarkPoint p;
        hkReal strength = 0;
        // Strength runs from 0 at the lower energy to 255 at the upper: limits of 10 and 110 and
        // an energy of 60 give 127.5. Limits that are equal or reversed produce no marks, which
        // also avoids a zero divisor. A wheel off the ground still adds a point, of strength 0,
        // and so ends its mark.
        if (w.m_inContact && m_maxTyremarkEnergy > m_minTyremarkEnergy)
            strength = std::clamp((w.m_skidEnergyDensity - m_minTyremarkEnergy) / (m_maxTyremarkEnergy - m_minTyremarkEnergy),
                                  hkReal(0), hkReal(1)) * 255;
        const hkReal half = vehicle->m_data->m_wheelParams[size_t(i)].m_width * 0.5f;
        for (int k = 0; k < 3; ++k) {
            // Lifting the point along the ground normal keeps the mark from lying in the same
            // plane as the ground; the two edges then lie half a wheel width either way along the
            // axle.
            const hkReal c = w.m_contactPoint(k) + w.m_contactNormal(k) * kMarkLift;
            p.m_pointLeft(k) = c - w.m_axleWorld(k) * half;
            p.m_pointRight(k) = c + w.m_axleWorld(k) * half;
        }
        p.m_pointLeft(3) = strength;
        p.m_pointRight(3) = strength;
        m_tyremarksWheel[size_t(i)]->addTyremarkPoint(p, kMarkSpacing);
    }
}

// ---- the vehicle ------------------------------------------------------------------------------------

hkpVehicleInstance::hkpVehicleInstance(hkpRigidBody* chassis) : hkpUnaryAction(chassis) {}

// The Bullet vehicle goes before the raycaster it points to. One reference on each component is
// given up, whether it was set from outside or made by init.
hkpVehicleInstance::~hkpVehicleInstance() {
    delete m_vehicle;
    delete m_raycaster;
    delete static_cast<btRaycastVehicle::btVehicleTuning*>(m_tuning);
    Release(m_data);
    Release(m_driverInput);
    Release(m_steering);
    Release(m_engine);
    Release(m_transmission);
    Release(m_brake);
    Release(m_suspension);
    Release(m_aerodynamics);
    Release(m_velocityDamper);
    Release(m_wheelCollide);
    Release(m_tyreMarks);
    Release(m_deviceStatus);
}

// Builds the Bullet vehicle once; later calls return true and change nothing. Wheel count,
// hardpoints, springs and friction are read here, so components must be set up beforehand. Without
// a chassis that has a Bullet body it reports an error and returns false, leaving the instance
// without a vehicle, and applyAction then does nothing.
bool hkpVehicleInstance::init() {
    if (m_vehicle) return true;
    hkpRigidBody* chassis = getChassis();
    btRigidBody* bt = chassis ? chassis->getBulletBody() : nullptr;
    if (!bt) {
        hkReportError("hkpVehicleInstance::init: no chassis");
        return false;
    }
    if (!m_data) m_data = new hkpVehicleData();
    if (!m_driverInput) m_driverInput = new hkpVehicleDefaultAnalogDriverInput();
    if (!m_steering) m_steering = new hkpVehicleDefaultSteering();
    if (!m_engine) m_engine = new hkpVehicleDefaultEngine();
    if (!m_transmission) m_transmission = new hkpVehicleDefaultTransmission();
    if (!m_brake) m_brake = new hkpVehicleDefaultBrake();
    if (!m_suspension) m_suspension = new hkpVehicleDefaultSuspension();
    if (!m_aerodynamics) m_aerodynamics = new hkpVehicleDefaultAerodynamics();
    if (!m_velocityDamper) m_velocityDamper = new hkpVehicleDefaultVelocityDamper();
    if (!m_wheelCollide) m_wheelCollide = new hkpVehicleRayCastWheelCollide();
    if (!m_deviceStatus) m_deviceStatus = new hkpVehicleDriverInputAnalogStatus();
    // applyAction clamps the gear index to the last gear, which needs at least one to exist; a
    // lone ratio of 1 is neutral in the sums.
    if (m_transmission->m_gearsRatio.empty()) m_transmission->m_gearsRatio.push_back(1);
    // A wheel needs an entry in all three parameter arrays, so the shortest decides: four wheels
    // with two spring entries make two wheels. A negative count becomes zero.
    const int n = std::max(0, std::min({int(m_data->m_numWheels), int(m_data->m_wheelParams.size()),
                                        int(m_suspension->m_wheelParams.size()),
                                        int(m_suspension->m_wheelSpringParams.size())}));
    m_wheelsInfo.assign(size_t(n), WheelInfo());

    // The chassis's inertia: its mass times the unit inertias (pitch about right, yaw about up,
    // roll about forward; the chassis frame has them on x, y and z).
    const hkReal mass = chassis->getMass();
    // The floor of 0.01 keeps a zero or negative unit inertia from making the inverse infinite or
    // negative.
    const hkReal ix = mass * std::max(m_data->m_chassisUnitInertiaPitch, hkReal(0.01f));
    const hkReal iy = mass * std::max(m_data->m_chassisUnitInertiaYaw, hkReal(0.01f));
    const hkReal iz = mass * std::max(m_data->m_chassisUnitInertiaRoll, hkReal(0.01f));
    hkMatrix3 inv;
    inv.setDiagonal(1 / ix, 1 / iy, 1 / iz);
    // Fixed and keyframed bodies are not turned by forces, so their inertia is left alone.
    if (chassis->getMotionType() != hkpMotion::MOTION_FIXED && chassis->getMotionType() != hkpMotion::MOTION_KEYFRAMED)
        chassis->setInertiaInvLocal(inv);

    auto* tuning = new btRaycastVehicle::btVehicleTuning();
    m_tuning = tuning;
    m_raycaster = new hkVehicleRaycaster(this);
    m_vehicle = new btRaycastVehicle(*tuning, bt, m_raycaster);
    m_vehicle->setCoordinateSystem(0, 1, 2); // right x, up y, forward z
    const hkVector4 com = chassis->getCenterOfMassLocal();
    for (int i = 0; i < n; ++i) {
        const auto& sp = m_suspension->m_wheelParams[size_t(i)];
        const auto& spring = m_suspension->m_wheelSpringParams[size_t(i)];
        const auto& wp = m_data->m_wheelParams[size_t(i)];
        // One tuning object is rewritten for each wheel; this works because addWheel copies the
        // values into the wheel.
        tuning->m_suspensionStiffness = spring.m_strength;
        tuning->m_suspensionCompression = spring.m_dampingCompression;
        tuning->m_suspensionDamping = spring.m_dampingRelaxation;
        // Bullet wants the travel in centimetres: a suspension length of 0.3 becomes 30, letting
        // the spring use its whole length.
        tuning->m_maxSuspensionTravelCm = sp.m_length * 100;
        tuning->m_frictionSlip = wp.m_friction;
        // High enough that Bullet's cap on the suspension force does not come into play at
        // ordinary loads.
        tuning->m_maxSuspensionForce = 1e9f;
        // Bullet's chassis frame is the mass centre's
        const btVector3 hard = toBt(sp.m_hardpointChassisSpace) - toBt(com);
        // Bullet turns a wheel by its travel over its radius
        btWheelInfo& info = m_vehicle->addWheel(
            hard, toBt(sp.m_directionChassisSpace).normalized(), btVector3(-1, 0, 0), sp.m_length,
            std::max(wp.m_radius, kLeastWheelRadius), *tuning, wp.m_axle == 0);
        // The roll factor is turned round for Bullet: 0.25 gives an influence of 0.75, and 1 or
        // more gives none.
        info.m_rollInfluence = std::clamp(1 - m_data->m_torqueRollFactor, hkReal(0), hkReal(1));
    }
    // The wheels start at rest length and without contact, so their grip is zero in the first step
    // and no drive or braking passes until Bullet has cast its rays.
    m_vehicle->resetSuspension();
    return true;
}

void hkpVehicleInstance::entityRemovedCallback(hkpEntity* entity) {
    // The world removes the action with its chassis; the Bullet vehicle holds nothing of the world.
}

// Magnitude of the velocity in any direction, so reversing or falling also gives a positive
// figure; 10 m/s reads as 36.
hkReal hkpVehicleInstance::calcKMPH() const {
    const hkpRigidBody* c = getChassis();
    return c ? c->getLinearVelocity().length3() * 3.6f : 0;
}

void hkpVehicleInstance::applyAction(const hkStepInfo& stepInfo) {
    const hkReal dt = stepInfo.m_deltaTime;
    hkpRigidBody* chassis = getChassis();
    btRigidBody* bt = chassis ? chassis->getBulletBody() : nullptr;
    // The negated comparison also stops a NaN time step.
    if (!m_vehicle || !bt || !(dt > 0) || chassis->isFixedOrKeyframed()) return;
    const int n = int(m_wheelsInfo.size());
    const btMatrix3x3& basis = bt->getWorldTransform().getBasis();
    const btVector3 up = basis * btVector3(0, 1, 0);
    const btVector3 forward = basis * btVector3(0, 0, 1);
    const btVector3 v = bt->getLinearVelocity();
    const hkReal speed = v.length();
    const hkReal forwardSpeed = v.dot(forward);

    // driver input
    const hkpVehicleDriverInputAnalogStatus& status = *m_deviceStatus;
    const hkReal steer = m_driverInput->filter(status.m_positionX);
    const hkReal pedal = std::isfinite(status.m_positionY) ? std::clamp(status.m_positionY, hkReal(-1), hkReal(1)) : 0;
    // One axis carries both pedals: -0.7 is 0.7 of accelerator, 0.7 is 0.7 of brake.
    hkReal accelerator = std::max(-pedal, hkReal(0)), brake = std::max(pedal, hkReal(0));
    // Braking at low forward speed switches to reverse, and accelerating switches back once the
    // car is no longer rolling back faster than 0.5. Until then the accelerator pedal slows the
    // car. With neither auto reverse nor the button, reverse ends at once.
    if (m_driverInput->m_autoReverse || status.m_reverseButtonPressed) {
        if (!m_isReversing && brake > 0 && forwardSpeed < kReverseSpeed) m_isReversing = true;
        else if (m_isReversing && accelerator > 0 && forwardSpeed > -kReverseSpeed) m_isReversing = false;
    } else
        m_isReversing = false;
    // In reverse the pedals trade roles, so holding the brake pedal drives the car backwards.
    if (m_isReversing) std::swap(accelerator, brake);

    // steering: full angle up to its speed, then shrinking in proportion
    hkReal angle = steer * m_steering->m_maxSteeringAngle;
    // With full angle up to speed 20, a car at 40 gets half the angle.
    if (speed > m_steering->m_maxSpeedFullSteeringAngle && speed > 0)
        angle *= m_steering->m_maxSpeedFullSteeringAngle / speed;
    m_mainSteeringAngle = angle;

    // engine and gears, from the driven wheels' spin of the last step
    const auto& gears = m_transmission->m_gearsRatio;
    m_currentGear = std::clamp(m_currentGear, 0, int(gears.size()) - 1);
    hkReal spin = 0, driven = 0;
    for (int i = 0; i < n && i < int(m_transmission->m_wheelsTorqueRatio.size()); ++i)
        if (m_transmission->m_wheelsTorqueRatio[size_t(i)] > 0) {
            // The absolute value makes wheels turning backwards raise the engine speed just as
            // forward ones do.
            spin += std::fabs(m_wheelsInfo[size_t(i)].m_spinVelocity);
            driven += 1;
        }
    if (driven > 0) spin /= driven;
    const hkReal gear = m_isReversing ? m_transmission->m_reverseGearRatio : gears[size_t(m_currentGear)];
    const hkReal ratio = gear * m_transmission->m_primaryTransmissionRatio;
    // Converts radians per second to rpm and goes through the gearing: 50 rad/s is about 477 rpm,
    // and a ratio of 4.4 makes it about 2100. The minimum rpm serves as idle for a standing car.
    m_rpm = std::max(m_engine->m_minRPM, spin * 60 / (2 * kPi) * ratio);
    if (!m_isReversing) {
        // At most one gear is changed per step, and the ratio above was already taken, so the new
        // gear first acts in the next step.
        if (m_rpm > m_transmission->m_upshiftRPM && m_currentGear + 1 < int(gears.size())) ++m_currentGear;
        else if (m_rpm < m_transmission->m_downshiftRPM && m_currentGear > 0) --m_currentGear;
    }
    const hkReal drive = accelerator * m_engine->m_maxTorque * m_engine->torqueFactor(m_rpm);
    // Engine braking grows with engine speed and as the accelerator is let go: at no throttle,
    // maximum torque 400, resistance 1 and half the maximum rpm it is 0.05 * 400 * 0.5 = 10.
    hkReal drag = (1 - accelerator) * kEngineDrag * m_engine->resistanceFactor(m_rpm) * m_engine->m_maxTorque *
                  std::min(m_rpm / std::max(m_engine->m_maxRPM, hkReal(1)), hkReal(1));
    if (speed < 0.5f && accelerator <= 0) drag = 0; // no engine braking at a standstill
    m_torque = drive - drag;
    // The drive pushes the way the gear goes; the engine's drag holds back the way the car rolls,
    // whatever the gear (a car rolling backwards in a forward gear slows down too), fading out as
    // the rolling speed along the car comes to nothing.
    const hkReal rolling = std::clamp(forwardSpeed / hkReal(0.5f), hkReal(-1), hkReal(1));
    // With a drag of 10 and the car rolling back at 0.25, rolling is -0.5 and the drag adds 5 in
    // the forward direction.
    const hkReal push = (m_isReversing ? -drive : drive) - drag * rolling;

    for (int i = 0; i < n; ++i) {
        const hkReal radius = std::max(m_data->m_wheelParams[size_t(i)].m_radius, kLeastWheelRadius);
        // Wheels beyond the end of a component's array do not steer, drive or brake, so short
        // arrays are allowed.
        const bool steers = i < int(m_steering->m_doesWheelSteer.size()) && m_steering->m_doesWheelSteer[size_t(i)];
        m_vehicle->setSteeringValue(steers ? -angle : 0, i); // Bullet turns left for positive values
        hkReal force = 0;
        if (i < int(m_transmission->m_wheelsTorqueRatio.size()))
            force = push * ratio * m_transmission->m_wheelsTorqueRatio[size_t(i)] / radius;
        // The wheel's grip bounds what it passes on (Bullet lets half again through its forward
        // test before it slides): what the engine asks beyond it spins the wheel, and a blocked
        // wheel slides; both are the slip of the skid energy.
        const btWheelInfo& bw = m_vehicle->getWheelInfo(i);
        // The load is the suspension force from Bullet's last update; a wheel in the air has no
        // grip.
        const hkReal grip = bw.m_raycastInfo.m_isInContact ? bw.m_wheelsSuspensionForce * bw.m_frictionSlip : 0;
        hkReal& slip = m_wheelsInfo[size_t(i)].m_slip;
        slip = 0;
        hkReal brakeImpulse = 0;
        if (i < int(m_brake->m_wheelBrakingProperties.size())) {
            const auto& bp = m_brake->m_wheelBrakingProperties[size_t(i)];
            // The handbrake, or the pedal past its threshold, blocks the wheel: it brakes with all
            // its grip and counts as fully slipping. Below the threshold the braking follows the
            // pedal, capped by the same grip.
            if ((status.m_handbrakeButtonPressed && bp.m_isConnectedToHandbrake) || brake >= bp.m_minPedalInputToBlock) {
                brakeImpulse = grip * dt;
                slip = 1;
            } else if (brake > 0)
                brakeImpulse = std::min(brake * bp.m_maxBreakingTorque / radius, grip) * dt;
        }
        // Bullet ignores a wheel's brake while its engine force is not zero, so the drive has to
        // be dropped for braking to work.
        if (brakeImpulse > 0 || slip > 0) force = 0;
        if (std::fabs(force) > grip) {
            // Slip is the share of the force the ground cannot take: asking 6000 of a grip of 4000
            // gives a third, and 4000 is passed on.
            slip = (std::fabs(force) - grip) / std::fabs(force);
            force = force < 0 ? -grip : grip;
        }
        // Bullet multiplies the engine force by the time step itself but takes the brake as an
        // impulse, which is why just the brake values above carry dt.
        m_vehicle->applyEngineForce(force, i);
        m_vehicle->setBrake(brakeImpulse, i);
        WheelInfo& given = m_wheelsInfo[size_t(i)];
        given.m_raySteering = steers ? -angle : 0;
        given.m_rayEngineForce = force;
        given.m_rayBrake = brakeImpulse;
    }

    // aerodynamics: drag against the travel, lift along the chassis's up axis, extra gravity
    const hkReal q = 0.5f * m_aerodynamics->m_airDensity * m_aerodynamics->m_frontalArea;
    btVector3 force = -v * (q * m_aerodynamics->m_dragCoefficient * speed);
    force += up * (q * m_aerodynamics->m_liftCoefficient * speed * speed);
    force += toBt(m_aerodynamics->m_extraGravity) * chassis->getMass();
    // Wakes the chassis, as a sleeping body would not respond to the pedals.
    bt->activate(true);
    // A non-finite sum is dropped whole, since one such impulse would spoil the body's velocity
    // for good.
    if (finite3(force)) bt->applyCentralImpulse(force * dt);

    // spin damping
    btVector3 w = bt->getAngularVelocity();
    // Spin at or above the threshold, as after a crash, gets the collision damping instead of the
    // normal one.
    const hkReal damping = w.length() < m_velocityDamper->m_collisionThreshold ? m_velocityDamper->m_normalSpinDamping
                                                                                : m_velocityDamper->m_collisionSpinDamping;
    // The floor at zero lets strong damping stop the spin but not reverse it. Damping 2 over a
    // sixtieth of a second keeps about 0.967 of it.
    w *= std::max(hkReal(0), 1 - damping * dt);
    bt->setAngularVelocity(w);

    // Bullet casts the suspension rays and applies springs, drive and brakes here, so the wheel
    // settings must already be in place. The read-back follows so the next step finds this step's
    // spin.
    m_vehicle->updateVehicle(dt);
    updateWheelInfo(dt);
}

void hkpVehicleInstance::applyAfterStep(const hkStepInfo&) {}

// Copies Bullet's wheels into m_wheelsInfo. It reads the slip that applyAction stored for the same
// step, so it must run after the wheel loop there.
void hkpVehicleInstance::updateWheelInfo(hkReal dt) {
    const btRigidBody* bt = getChassis()->getBulletBody();
    for (int i = 0; i < int(m_wheelsInfo.size()) && i < m_vehicle->getNumWheels(); ++i) {
        const btWheelInfo& w = m_vehicle->getWheelInfo(i);
        WheelInfo& out = m_wheelsInfo[size_t(i)];
        out.m_steeringOrientationChassisSpace.setAxisAngle(hkVector4(0, 1, 0), w.m_steering);
        out.m_spinAngle = w.m_rotation;
        out.m_spinVelocity = dt > 0 ? w.m_deltaRotation / dt : 0;
        out.m_suspensionLength = w.m_raycastInfo.m_suspensionLength;
        out.m_inContact = w.m_raycastInfo.m_isInContact;
        out.m_contactPoint = toHk(w.m_raycastInfo.m_contactPointWS);
        out.m_contactNormal = toHk(w.m_raycastInfo.m_contactNormalWS);
        out.m_axleWorld = toHk(w.m_raycastInfo.m_wheelAxleWS);
        out.m_skidEnergyDensity = 0;
        if (out.m_inContact) {
            // Bullet wants the point as an offset from the mass centre, in world axes.
            const btVector3 rel = w.m_raycastInfo.m_contactPointWS - bt->getCenterOfMassPosition();
            const btVector3 pv = bt->getVelocityInLocalPoint(rel);
            // Bullet's skid info is 1 for a wheel that holds and smaller the more it slides. A
            // slide of 0.2 at 10 m/s gives 20, while a fully slipping wheel on a standing car
            // gives 100.
            const hkReal slide = std::clamp(1 - hkReal(w.m_skidInfo), hkReal(0), hkReal(1));
            // sliding over the ground, or spinning on it (a spinning wheel's speed over the ground
            // is at least that of a slow run)
            out.m_skidEnergyDensity = std::max(slide * pv.length2(), out.m_slip * std::max(pv.length2(), kSpinSpeed2));
        }
    }
}

void hkpVehicleInstance::calcCurrentPositionAndRotation(const hkpRigidBody*, const hkpVehicleDefaultSuspension*,
                                                        int wheelNo, hkVector4& posOut, hkQuaternion& rotOut) const {
    // An unknown wheel, or a vehicle before init, gets the origin and no rotation. The pose comes
    // from this instance's own Bullet vehicle; the chassis and suspension arguments are not used.
    if (!m_vehicle || wheelNo < 0 || wheelNo >= m_vehicle->getNumWheels()) {
        posOut.setZero4();
        rotOut.setIdentity();
        return;
    }
    // Bullet's wheel transform update clears the wheel's contact until the next step: the wheel's
    // ray state is kept as the step left it (a draw between steps must not take the grip away).
    btWheelInfo& wheel = m_vehicle->getWheelInfo(wheelNo);
    const btWheelInfo::RaycastInfo kept = wheel.m_raycastInfo;
    m_vehicle->updateWheelTransform(wheelNo, false);
    const btTransform t = wheel.m_worldTransform;
    wheel.m_raycastInfo = kept;
    // This is the wheel's centre in world space, with steering and spin included in the rotation.
    posOut = toHk(t.getOrigin());
    btQuaternion q;
    t.getBasis().getRotation(q);
    rotOut = toHk(q);
}
