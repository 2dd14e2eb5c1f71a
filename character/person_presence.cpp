// The person's presence in the physics world: its physical container, the motion body, the keyframed
// zone sphere that carries its zone list, the ground found by rays under it and the physical questions
// asked of it.
#include <cmath>

#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "objects/zone_list.h"
#include "physics/havok_physics.h"
#include "physics/surface_properties_component.h"

// Ties the person to the physics world. InitPhysical creates the container, the motion body and
// the zone sphere, and ReleasePhysical gives back the container, sphere and zone list; in between,
// PSF_EVENTS_OFF records whether the sphere is out of the world. DoRayCast refreshes ground
// height, normal, velocity and the surface that IsWalkOnly asks. That surface is stored here
// together with its container, and both become null when there is no surface.
void PersonSim::SetGroundSurface(SurfacePropertiesComponent* s) {
    mpGroundSurface = s;
    mpGroundSurfaceOwner = s ? s->GetContainer() : nullptr;
}

namespace {
constexpr int kPhysicalArchetype = 0x09DB5CDD;
constexpr float kZoneBodyRadius = 0.4f;
constexpr float kWorldRayLength = 2000.0f;
constexpr int kLodNoPelvisRay = 3;

u32 RayFilter() {
    return HavokPhysics::GetCollisionFilter(LAYER_PLAYER, 0);
}

// The velocity of the body at a point: its linear velocity plus ω × (point - centre of mass).
V_t PointVelocity(const hkpRigidBody* body, const V_t& at) {
    const hkVector4 v = body->getLinearVelocity();
    V_t out{{v(0), v(1), v(2)}};
    const hkVector4 w = body->getAngularVelocity();
    // A body that does not turn needs no cross product. Spinning at 1 rad/s about y, a point 2 m
    // along x from the centre gains -2 m/s along z.
    if (w(0) != 0 || w(1) != 0 || w(2) != 0) {
        const hkVector4 c = body->getCenterOfMassInWorld();
        const float rx = at.x - c(0), ry = at.y - c(1), rz = at.z - c(2);
        out.x += w(1) * rz - w(2) * ry;
        out.y += w(2) * rx - w(0) * rz;
        out.z += w(0) * ry - w(1) * rx;
    }
    return out;
}

} // namespace

void PersonSim::InitPhysical(int physical) {
    if (mpPhysicalContainer) mpPhysicalContainer->Release();
    mpPhysicalContainer = ComponentContainerMgr::CreateContainer(&mMtx, kPhysicalArchetype, 1, 0, 0, nullptr);
    if (mpLocoMotion) mpLocoMotion->InitPhysical(physical, mpDesc->collideswithplayer);

    hkpWorld* world = HavokPhysics::GetWorld();
    // The sphere is made once: a second call renews the container but keeps an existing body.
    if (!TstFlag(PSF_ZONE_BODY) || mpZoneBody || !world) return;
    auto* sphere = new hkpSphereShape(kZoneBodyRadius);
    const V_t at{{mvPos.x, mvPos.y + mpDesc->proxyradius, mvPos.z}};
    const Q_t none{0, 0, 0, 1};
    const u32 layer = IsPlayer() ? LAYER_TRIGGER_PLAYER : LAYER_TRIGGER_AI;
    mpZoneBody = HavokPhysics::CreateRigidBody(sphere, &at, &none, HavokPhysics::GetCollisionFilter(layer, 0),
                                               hkpMotion::MOTION_KEYFRAMED, nullptr, nullptr, nullptr);
    // The body holds its own reference to the shape, so the one from new is given up here.
    sphere->removeReference();
    if (!mpZoneBody) return;
    HavokPhysics::SetObjectName(mpZoneBody, mnName);
    mpZoneList = new ZoneList(mpZoneBody, this);
    world->addEntity(mpZoneBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    // Matches the addEntity above; with the flag still set, SetEvents would add the body a second
    // time.
    ClrFlag(PSF_EVENTS_OFF);
}

void PersonSim::SetPhysical(int on) {
    if (on)
        SetFlag(PSF_PHYSICAL);
    else
        ClrFlag(PSF_PHYSICAL);
    if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
}

void PersonSim::SetEvents(int on) {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!mpZoneBody || !world) return;
    // The flag guards against adding or removing the body twice, so repeating a call does nothing.
    if (on && TstFlag(PSF_EVENTS_OFF)) {
        world->addEntity(mpZoneBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        ClrFlag(PSF_EVENTS_OFF);
    } else if (!on && !TstFlag(PSF_EVENTS_OFF)) {
        world->removeEntity(mpZoneBody);
        SetFlag(PSF_EVENTS_OFF);
    }
}

void PersonSim::SetName(int id) {
    mnName = id;
    if (mpZoneBody) HavokPhysics::SetObjectName(mpZoneBody, id);
}

hkpRigidBody* PersonSim::DoRayCast(int updateGround) {
    const float radius = mpDesc->proxyradius;
    // With maxgrounddist 2 and radius 0.5 the ray is 3.5 long and ends 3 below the feet.
    const float length = 1 + mpDesc->maxgrounddist + radius;
    const V_t from{{mvPos.x, mvPos.y + radius, mvPos.z}};
    const V_t to{{from.x, from.y - length, from.z}};
    float fraction = 0;
    V_t normal{};
    hkpRigidBody* hit = nullptr;
    if (HavokPhysics::DoRayCast(&from, &to, RayFilter(), &fraction, &normal, &hit)) {
        if (updateGround) {
            // At mvPos.y 10, with those numbers, a fraction of 0.2 gives 10.5 - 0.7 = 9.8.
            mfGroundY = from.y - fraction * length;
            mvGroundNormal = normal;
        }
        // Velocity and surface are refreshed even when updateGround is 0.
        mvGroundVelocity = PointVelocity(hit, mvPos);
        SetGroundSurface(HavokPhysics::GetObjectSurfaceComponent(hit));
    } else {
        if (updateGround) {
            // On a miss the ground may sink to the end of the ray but is not raised, so a lower
            // value from before stays.
            if (to.y < mfGroundY) mfGroundY = to.y;
            mvGroundNormal = V_t{{0, 1, 0}};
        }
        mvGroundVelocity = V_t{};
        SetGroundSurface(nullptr);
    }

    // The pelvis ray of a user animation: from the feet themselves, for the pose's ground.
    if (updateGround && mpCharacter && mpCharacter->mnLod < kLodNoPelvisRay && mnPelvisBone >= 0 &&
        mnState == PS_USERANIM) {
        const V_t pelvisTo{{mvPos.x, mvPos.y - length, mvPos.z}};
        hkpRigidBody* pelvisHit = nullptr;
        if (HavokPhysics::DoRayCast(&mvPos, &pelvisTo, RayFilter(), &fraction, &normal, &pelvisHit)) {
            // mfGroundY keeps the first ray's height, while normal, surface and returned body now
            // come from this one.
            mfPelvisGroundY = mvPos.y - fraction * length;
            mvGroundNormal = normal;
            SetGroundSurface(HavokPhysics::GetObjectSurfaceComponent(pelvisHit));
            return pelvisHit;
        }
    }
    return hit;
}

int PersonSim::IsInWorld_RayCast() {
    const V_t from{{mvPos.x, mvPos.y + mpDesc->proxyradius, mvPos.z}};
    const V_t to{{from.x, from.y - kWorldRayLength, from.z}};
    if (HavokPhysics::DoRayCast(&from, &to, RayFilter(), nullptr, nullptr, nullptr)) return 1;
    // Nothing was hit below; a person without active physics still counts as in the world.
    return TstFlag(PSF_PHYSICS_ACTIVE) ? 0 : 1;
}

void PersonSim::SetGroundNormal(const V_t* normal, float height) {
    // DoRayCast writes these same fields, so values from outside are taken just under this flag.
    if (!TstFlag(PSF_NO_RAYCAST)) return;
    mvGroundNormal = *normal;
    mfGroundY = mfPelvisGroundY = height;
    mvGroundVelocity = V_t{};
}

// Without a motion body the answer is 0, the same as on the ground.
int PersonSim::IsInAir() {
    if (TstFlag(PSF_FORCED_GROUND | PSF_ATTACHED)) return 0;
    return mpLocoMotion && mpLocoMotion->IsInAir(0.2f, 0.25f) ? 1 : 0;
}

hkpRigidBody* PersonSim::GetRigidBody() {
    return mpLocoMotion ? mpLocoMotion->GetRigidBody() : nullptr;
}

int PersonSim::IsInZone(int zoneId) {
    return mpZoneList ? mpZoneList->IsInZone(zoneId) : 0;
}

int PersonSim::IsWalkOnly() {
    return mpGroundSurface && mpGroundSurface->Params()->iswalkonly != 0;
}

int PersonSim::IntersectSegmentCapsules(const V_t* a, const V_t* b, float* t, int* zone, V_t* normal) {
    if (!mpCharacter) return 0;
    // The capsules are placed by mRenderMtx, so the test includes the sideways turn of the drawn
    // body.
    return mpCharacter->IntersectSegmentCapsules(&mRenderMtx, a, b, t, zone, normal);
}

float PersonSim::GetBallRadius() {
    return mpDesc->proxyradius;
}

// May be called repeatedly: the pointers are cleared after their release, and InitPhysical can
// then build anew.
void PersonSim::ReleasePhysical() {
    if (mpPhysicalContainer) mpPhysicalContainer->Release();
    mpPhysicalContainer = nullptr;
    if (mpZoneBody) {
        hkpWorld* world = HavokPhysics::GetWorld();
        // A body that SetEvents already took out must not be removed again.
        if (world && !TstFlag(PSF_EVENTS_OFF)) world->removeEntity(mpZoneBody);
        mpZoneBody->removeReference();
        mpZoneBody = nullptr;
    }
    delete mpZoneList;
    mpZoneList = nullptr;
}
