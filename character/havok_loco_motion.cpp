/*
 * Turns the velocity a person's state asks for into movement, through a Havok character body when
 * the person is physical and by moving mvPos directly when not. One of the Calc...Acc functions
 * sets mvVelocity, CalcNewPosition adds the pending velocity change and passes the result on, and
 * UpdateMotion copies the body's position and velocity back to the person. CheckSupport refreshes
 * the support state that the ground pull and the air tests read. PSF_PHYSICS_ACTIVE decides
 * between the two ways and is kept in step with the body's presence in the world.
 */
#include "character/havok_loco_motion.h"

#include <cmath>
#include <new>

#include "anim/character.h"
#include "character/person_collision_listener.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "anim/rag_doll.h"
#include "core/crc32.h"
#include "physics/havok_physics.h"
#include "physics/surface_properties_component.h"

namespace {
// The body's radius: one of 0 (its row allows it) is a millimetre, as the physics kit makes no shape of
// radius 0 and the person would fall through everything.
float ProxyRadius(const PersonSimDesc* desc) {
    return desc->proxyradius > 0.001f ? desc->proxyradius : 0.001f;
}
float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
void AddScaled(V_t& a, const V_t& b, float k) {
    a.x += b.x * k, a.y += b.y * k, a.z += b.z * k;
}
V_t FromHk(const hkVector4& v) {
    return V_t{{v(0), v(1), v(2)}};
}
hkVector4 ToHk(const V_t& v) {
    return hkVector4(v.x, v.y, v.z);
}
} // namespace

LocoMotion* CreateHavokLocoMotion(PersonSim* person) {
    return new (std::nothrow) HavokLocoMotion(person);
}

HavokLocoMotion::~HavokLocoMotion() {
    ReleaseBody();
}

// The order matters: the listener is taken off the body before it is deleted, and the body leaves
// its world before the reference is dropped, as mpRigidBody belongs to the character body. The
// pointers end as null, so InitPhysical and the destructor can call this with no body built.
void HavokLocoMotion::ReleaseBody() {
    if (mpListener) {
        if (mpRigidBody) mpRigidBody->removeContactListener(mpListener);
        delete mpListener;
        mpListener = nullptr;
    }
    if (mpCharacterBody) {
        if (hkpWorld* world = mpRigidBody->getWorld()) world->removeEntity(mpRigidBody);
        mpCharacterBody->removeReference();
    }
    mpCharacterBody = nullptr;
    mpRigidBody = nullptr;
}

bool HavokLocoMotion::IsPhysical() const {
    return mpPerson->TstFlag(PSF_PHYSICS_ACTIVE);
}

// mvPos is at the feet, while the body's origin is the centre of its lower sphere, one radius
// higher: feet at y 2 with radius 0.3 put the body at 2.3. UpdateMotion takes the same radius off
// again.
void HavokLocoMotion::PlaceBodyAtPerson() {
    const V_t& p = mpPerson->mvPos;
    mpRigidBody->setPosition(hkVector4(p.x, p.y + ProxyRadius(mpPerson->mpDesc), p.z));
}

void HavokLocoMotion::InitPhysical(int physical, int collidesWithPlayer) {
    ReleaseBody();
    PersonSim* p = mpPerson;
    const PersonSimDesc* desc = p->mpDesc;
    if (physical)
        p->SetFlag(PSF_PHYSICS_ACTIVE | PSF_STATE_PHYSICAL);
    else
        p->ClrFlag(PSF_PHYSICS_ACTIVE | PSF_STATE_PHYSICAL);
    p->ClrFlag(PSF_FORCE_PHYSICAL);

    const float radius = ProxyRadius(desc);
    hkpShape* shape;
    // The capsule's lower centre lies at the body's origin and the other proxylength above it, so
    // length 1.2 and radius 0.3 stand 1.8 tall. A length of 0 or less gives a sphere.
    if (desc->proxylength > 0)
        shape = new hkpCapsuleShape(hkVector4(0, 0, 0), hkVector4(0, desc->proxylength, 0), radius);
    else
        shape = new hkpSphereShape(radius);

    u32 layer = LAYER_AI_NOPLAYER;
    if (p->IsPlayer())
        layer = LAYER_PLAYER;
    else if (collidesWithPlayer)
        layer = LAYER_AI;
    const_cast<PersonSimDesc*>(desc)->rigidbody = 1; // a body is always built

    hkpCharacterRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_collisionFilterInfo = HavokPhysics::GetCollisionFilter(layer, 0);
    info.m_position.set(p->mvPos.x, p->mvPos.y + radius, p->mvPos.z);
    info.m_mass = kMass;
    info.m_friction = 0;
    info.m_maxLinearVelocity = kMaxLinearVelocity;
    info.m_allowedPenetrationDepth = kAllowedPenetration;
    info.m_up.set(0, 1, 0);
    info.m_maxSlope = kMaxSlope;
    info.m_maxForce = 0;
    info.m_unweldingHeightOffsetFactor = kUnweldingHeightOffsetFactor;
    info.m_maxSpeedForSimplexSolver = kMaxSpeedForSimplexSolver;
    info.m_supportDistance = kSupportDistance;
    info.m_hardSupportDistance = kHardSupportDistance;
    mpCharacterBody = new hkpCharacterRigidBody(info);
    // The body holds its own reference to the shape; this drops the one from new.
    shape->removeReference();
    mpRigidBody = mpCharacterBody->getRigidBody();

    HavokPhysics::SetObjectProperty(mpRigidBody, Cinder::Crc32("person").Value(), p);
    HavokPhysics::SetObjectProperty(mpRigidBody, Cinder::Crc32("owner").Value(), p);
    HavokPhysics::SetObjectName(mpRigidBody, p->mnName);
    // The motion integrates gravity into the velocity it hands the body each frame (CalcAirAcc): the
    // world's gravity must not act on the body a second time.
    mpRigidBody->setGravityFactor(0);

    mpListener = new (std::nothrow) PersonCollisionListener(p);
    if (mpListener) mpRigidBody->addContactListener(mpListener);

    if (p->mpPersonContainer)
        HavokPhysics::SetObjectSurfaceComponent(
            mpRigidBody, SurfacePropertiesComponent::FromComponentContainer(p->mpPersonContainer));
    if (physical) {
        // The body is in the world exactly while the in-world flag is set: without a world it stays out.
        if (hkpWorld* world = HavokPhysics::GetWorld())
            world->addEntity(mpRigidBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        else
            p->ClrFlag(PSF_PHYSICS_ACTIVE);
    }
    if (p->mpPhysicalContainer)
        HavokPhysics::SetObjectSurfaceComponent(
            mpRigidBody, SurfacePropertiesComponent::FromComponentContainer(p->mpPhysicalContainer));
}

void HavokLocoMotion::SetPhysicalInternal(int on) {
    if (on)
        mpPerson->SetFlag(PSF_STATE_PHYSICAL);
    else
        mpPerson->ClrFlag(PSF_STATE_PHYSICAL);
    ProcessPhysicalStateChange();
}

void HavokLocoMotion::ForcePhysicalInternal(int on) {
    if (on)
        mpPerson->SetFlag(PSF_FORCE_PHYSICAL);
    else
        mpPerson->ClrFlag(PSF_FORCE_PHYSICAL);
    ProcessPhysicalStateChange();
}

// Physics is wanted when PSF_PHYSICAL and PSF_STATE_PHYSICAL are both set, or PSF_FORCE_PHYSICAL
// alone. If that is already the case it returns, so a body is not added to the world twice.
void HavokLocoMotion::ProcessPhysicalStateChange() {
    PersonSim* p = mpPerson;
    const bool want =
        (p->TstFlag(PSF_PHYSICAL) && p->TstFlag(PSF_STATE_PHYSICAL)) || p->TstFlag(PSF_FORCE_PHYSICAL);
    if (want == p->TstFlag(PSF_PHYSICS_ACTIVE)) return;
    if (want) {
        hkpWorld* world = HavokPhysics::GetWorld();
        if (!mpRigidBody || !world) return; // nothing to enter, or nowhere: the person stays out
        p->SetFlag(PSF_PHYSICS_ACTIVE);
        // While out of the world the body did not follow mvPos, so it is moved to the person
        // before it enters.
        PlaceBodyAtPerson();
        world->addEntity(mpRigidBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    } else {
        p->ClrFlag(PSF_PHYSICS_ACTIVE);
        if (mpRigidBody)
            if (hkpWorld* world = mpRigidBody->getWorld()) world->removeEntity(mpRigidBody);
    }
}

const V_t* HavokLocoMotion::GetDirection() {
    mvDirection = mpPerson->GetFacingDir();
    return &mvDirection;
}

const V_t* HavokLocoMotion::GetPosition() {
    if (mpCharacterBody) mvPosition = FromHk(mpCharacterBody->getPosition());
    return &mvPosition;
}

void HavokLocoMotion::SetPosition(V_t* pos) {
    mvPosition = *pos;
    if (mpRigidBody) mpRigidBody->setPosition(ToHk(*pos));
}

void HavokLocoMotion::IncrVelocity(const V_t* vel) {
    AddScaled(mvVelocity, *vel, 1);
}

// Adds up until CalcNewPosition applies the sum and clears it, so several pushes in one frame all
// count.
void HavokLocoMotion::IncrVelChange(const V_t* change) {
    AddScaled(mvVelChange, *change, 1);
}

// A physical person gets a fixed pull, 80 * 0.02 = 1.6 down at a dt of 0.02. Otherwise the pull
// grows with the distance to mfGroundY: 0.5 above it gives -0.8, and below it the sign turns and
// lifts the person.
float HavokLocoMotion::GroundTerm() const {
    const PersonSim* p = mpPerson;
    if (p->TstFlag(PSF_NO_GRAVITY) || mnSupportState == 2) return 0;
    const float dt = p->mfFrameTime;
    if (IsPhysical()) return -kGroundPull * dt;
    return kGroundPull * (p->mfGroundY - p->mvPos.y) * dt;
}

void HavokLocoMotion::CalcIdleAcc() {
    PersonSim* p = mpPerson;
    mvVelocity = p->mvGroundVelocity;
    if (p->TstFlag(PSF_NO_GRAVITY) || mnSupportState == 2) return;
    const V_t up{{0, 1, 0}};
    const float dt = p->mfFrameTime;
    // On walkable ground the physical pull goes along the normal: straight down it would have a
    // part along the slope and make an idle person creep.
    if (Dot(up, p->mvGroundNormal) > kWalkableDot) {
        if (IsPhysical())
            AddScaled(mvVelocity, p->mvGroundNormal, -kGroundPull * dt);
        else
            mvVelocity.y += kGroundPull * (p->mfGroundY - p->mvPos.y) * dt;
    } else {
        mvVelocity.y += GroundTerm();
    }
}

void HavokLocoMotion::CalcClimbIdleAcc() {
    mvVelocity = mpPerson->mvGroundVelocity;
}

// Takes out the part of the move along the ground normal, which must be of unit length. Moving (1,
// 0, 0) on normal (-0.28, 0.96, 0) gives (0.9216, 0.2688, 0), uphill along the slope. The ground
// pull is added afterwards, or the projection would remove most of it.
void HavokLocoMotion::CalcMoveAcc(const V_t* move) {
    PersonSim* p = mpPerson;
    V_t w = *move;
    const V_t up{{0, 1, 0}};
    if (p->TstFlag(PSF_GROUND_PROJECT) && Dot(up, p->mvGroundNormal) > kWalkableDot)
        AddScaled(w, p->mvGroundNormal, -Dot(*move, p->mvGroundNormal));
    w.y += GroundTerm();
    mvVelocity = p->mvGroundVelocity;
    AddScaled(mvVelocity, w, 1);
}

// The vertical speed builds up from the person's last velocity: 3 with a knockbackGravity of -20
// and a dt of 0.05 becomes 2 when vel has no y. The gravity is added, so a negative value pulls
// down.
void HavokLocoMotion::CalcThrownAcc(const V_t* vel) {
    PersonSim* p = mpPerson;
    mvVelocity = *vel;
    if (!p->TstFlag(PSF_NO_GRAVITY))
        mvVelocity.y = vel->y + p->mvVelocity.y + p->mpDesc->knockbackGravity * p->mfFrameTime;
}

// Steers by an acceleration in proportion to the missing speed: facing speed 2, wanted 6 and gain
// 5 give 20, so a dt of 0.02 brings it to 2.4. A null desired leaves just gravity.
void HavokLocoMotion::CalcAirAcc(const V_t* desired) {
    PersonSim* p = mpPerson;
    const PersonSimDesc* desc = p->mpDesc;
    V_t a{};
    if (desired) {
        V_t d = *desired;
        AddScaled(d, p->mvVelocity, -1);
        const V_t side = p->GetSideDir(), dir = p->GetFacingDir();
        const bool standing = p->TstFlag(PSF_STANDING_JUMP);
        const float sideGain = standing ? desc->standsideaccel : desc->movesideaccel;
        const float fwdGain = standing ? desc->standfwdaccel : desc->movefwdaccel;
        AddScaled(a, side, sideGain * Dot(side, d));
        AddScaled(a, dir, fwdGain * Dot(dir, d));
    }
    // Assigned, not added: under gravity the steering has no say in the vertical part.
    if (!p->TstFlag(PSF_NO_GRAVITY)) a.y = -PersonSimDesc_AirGravity(desc, kGravity);
    mvVelocity = p->mvVelocity;
    AddScaled(mvVelocity, a, p->mfFrameTime);
}

void HavokLocoMotion::CalcGlideAcc(const V_t* vel) {
    PersonSim* p = mpPerson;
    const PersonSimDesc* desc = p->mpDesc;
    float speed = desc->fwdvel * p->mfGlideSpeedFactor;
    // A glide that is too slow, or a NaN speed, is raised to minfwdvel: 10 * 0.3 = 3 becomes 4 if
    // that is the minimum.
    if (!(speed > desc->minfwdvel)) speed = desc->minfwdvel;
    mvVelocity = *vel;
    AddScaled(mvVelocity, p->GetFacingDir(), speed);
    mvVelocity.y -= desc->downvel;
}

void HavokLocoMotion::UpdateMotion(float) {
    PersonSim* p = mpPerson;
    if (IsPhysical() && mpCharacterBody) {
        p->mvPos = FromHk(mpCharacterBody->getPosition());
        p->mvPos.y -= ProxyRadius(p->mpDesc);
        p->mvVelocity = FromHk(mpCharacterBody->getLinearVelocity());
        mvLastBodyVelocity = p->mvVelocity;
        return;
    }
    // Without an active body a ragdoll, if there is one, sets the position, and the person's
    // velocity is left as it was.
    RagDoll* ragdoll = p->mpCharacter ? p->mpCharacter->GetRagDoll() : nullptr;
    if (ragdoll)
        ragdoll->GetPos(&p->mvPos);
    else
        p->mvVelocity = mvVelocity;
}

void HavokLocoMotion::CalcNewPosition(float dt) {
    PersonSim* p = mpPerson;
    AddScaled(mvVelocity, mvVelChange, 1);
    mvVelChange = V_t{};
    if (IsPhysical() && mpCharacterBody) {
        // The person keeps the velocity the body last had, not the one now asked for; UpdateMotion
        // reads back the outcome.
        p->mvVelocity = mvLastBodyVelocity;
        mpCharacterBody->setLinearVelocity(ToHk(mvVelocity), dt);
        return;
    }
    AddScaled(p->mvPos, mvVelocity, dt);
}

// The distance counts both ways: with a tolerance of 0.2, being 0.3 below mfGroundY is in the air
// as much as 0.3 above, unless the body is supported.
bool HavokLocoMotion::IsInAir(float, float tolerance) {
    const PersonSim* p = mpPerson;
    if (p->TstFlag(PSF_NO_GRAVITY)) return false;
    return std::fabs(p->mvPos.y - p->mfGroundY) > tolerance && mnSupportState != 2;
}

bool HavokLocoMotion::IsHitGround() {
    if (IsPhysical()) return mnSupportState == 2;
    return mpPerson->mvPos.y - mpPerson->mfGroundY <= 0;
}

// With a dt of 0 or no body the last support state stays in force.
void HavokLocoMotion::CheckSupport(float dt) {
    if (dt == 0 || !mpCharacterBody) return;
    hkpSurfaceInfo ground;
    ground.m_supportedState = hkpSurfaceInfo::SUPPORTED;
    mpCharacterBody->checkSupport(hkStepInfo(0, dt), ground);
    mnSupportState = s32(ground.m_supportedState);
}

void HavokLocoMotion::Freeze() {
    if (mpCharacterBody) mpCharacterBody->setLinearVelocity(hkVector4(0, 0, 0), 0);
}
