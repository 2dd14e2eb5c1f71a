// The explosion component: the blast's trigger, its probe (health damage and pushes) and its decal.
#include "combat/explosion_component.h"

#include <algorithm>
#include <cmath>

#include "combat/health_component.h"
#include "core/components/component_container.h"
#include "host/os/os.h"
#include "objects/level_component.h"
#include "physics/havok_physics.h"
#include "physics/physical_base_component.h"
#include "physics/surface_properties_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "render/decal_mgr.h"

namespace {

#define EXPLOSION_ROW(field, type) LEVEL_ROW(ExplosionParams, field, type)
const ComponentStructDescEntry kExplosionRows[6] = {
    EXPLOSION_ROW(startOn, CFT_WORD), EXPLOSION_ROW(pushes, CFT_WORD),           EXPLOSION_ROW(turnOnMessage, CFT_WORD),
    EXPLOSION_ROW(damage, CFT_FLOAT), EXPLOSION_ROW(fullDamageRadius, CFT_FLOAT), EXPLOSION_ROW(decalType, CFT_WORD),
};
#undef EXPLOSION_ROW

constexpr u32 kGrenadeProperty = Cinder::Crc32("grenade");
constexpr float kDecalDrop = 2.0f;
constexpr float kDecalSize = 1.5f;

// Gives the rigid body behind one side of a contact, or null. The owner is an untyped pointer, so
// the cast holds only once the handle type says entity; a phantom, such as the probe itself, fails
// that test.
hkpRigidBody* BodyOf(const hkpCdBody* b) {
    const hkpCollidable* c = b ? b->getRootCollidable() : nullptr;
    if (!c || c->getType() != HK_BROADPHASE_HANDLE_ENTITY || !c->getOwner()) return nullptr;
    return static_cast<hkpRigidBody*>(c->getOwner());
}

bool Pushable(const hkpRigidBody* body) {
    const auto t = body->getMotionType();
    return t == hkpMotion::MOTION_DYNAMIC || t == hkpMotion::MOTION_SPHERE_INERTIA ||
           t == hkpMotion::MOTION_BOX_INERTIA;
}

} // namespace

ExplosionComponent::ExplosionComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

void ExplosionComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 6, kExplosionRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void ExplosionComponent::Init() {
    for (f32* v : {&mParams.damage, &mParams.fullDamageRadius})
        CheckFinite(v, 0, "ExplosionComponent", "a number", mpContainer ? mpContainer->GetName() : 0);
    mpTrigger = mpContainer ? static_cast<TriggerComponent*>(mpContainer->GetComponentByType(int(TriggerComponent::kTypeId)))
                            : nullptr;
    if (!mpTrigger)
        OSReport("ExplosionComponent: %08x has no trigger; the explosion cannot go off\n",
                 unsigned(mpContainer ? mpContainer->GetName() : 0));
    else {
        mpTrigger->AddCollisionFilter(TriggerMgr::ParseCollisionFilterStr("explosion"));
        mpTrigger->CommitCollisionFilter();
    }
    // Only the flag is set: no trigger, push or decal. With mfTimer at its initial 0 the next
    // Update would switch it off again; the full blast for startOn comes from TurnOn in
    // PersistenceReset.
    mbOn = int(mParams.startOn != 0);
}

float ExplosionComponent::GetTriggerRadius() const {
    return mpTrigger ? mpTrigger->GetRadius() : 0.0f;
}

// Works on squared distances, so no root is needed. With a trigger radius of 5 and a full radius
// of 3, R2 is 25 and r2 is 9: distSq 17 gives 1 - 8/16 = 0.5. Inside r2 the raw value exceeds 1
// and beyond R2 it is negative, hence the clamp.
float ExplosionComponent::FallOff(float distSq) const {
    const float R2 = GetTriggerRadius() * GetTriggerRadius();
    // The full-damage radius is at most the trigger's: past it the fall-off would turn negative.
    const float r2 = std::min(mParams.fullDamageRadius * mParams.fullDamageRadius, R2);
    // Equal radii would divide by zero. The result is then 1 at any distance, also without a
    // trigger, where both are 0.
    if (R2 == r2) return 1.0f;
    return std::clamp(1.0f - (distSq - r2) / (R2 - r2), 0.0f, 1.0f);
}

float ExplosionComponent::CalcExplosionDamage(float distSq) const {
    if (!mbOn) return 0.0f;
    return mParams.damage * FallOff(distSq);
}

// Runs trigger, probe and decal in that order. The first two can reach code that ends the object,
// so a Gone test stands after each before mpContainer is used again. Does nothing without a
// trigger.
void ExplosionComponent::TurnOn() {
    if (!mpTrigger || !mpContainer) return;
    ComponentContainer::Hold hold(mpContainer);
    // Set before the trigger and the probe run: CalcExplosionDamage returns 0 while this is 0, and
    // PushPass reaches it through HealthComponent::HitByExplosion.
    mbOn = 1;
    mfTimer = kLiveTime;
    if (mpContainer->GetCompMtx()) {
        const Mtx_t* m = mpContainer->GetCompMtx();
        OSHost_Trace("explosion: %08x goes off at %.2f %.2f %.2f\n", unsigned(mpContainer->GetName()),
                     double(m->m[3][0]), double(m->m[3][1]), double(m->m[3][2]));
    }
    // The trigger's listeners hear it at once: a hurt person's scripts may end this object.
    if (mpTrigger->IsOn()) {
        // Going off again while live: the listeners hear it afresh.
        mpTrigger->TurnOff();
        if (LevelSend::Gone(mpContainer)) return;
    }
    mpTrigger->TurnOn();
    if (LevelSend::Gone(mpContainer)) return;
    PushPass();
    if (LevelSend::Gone(mpContainer)) return;
    LayDecal();
}

void ExplosionComponent::TurnOff() {
    mbOn = 0;
    if (mpTrigger) mpTrigger->TurnOff();
}

void ExplosionComponent::PushPass() {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!world) return;
    const Mtx_t* m = mpContainer->GetCompMtx();
    // The floor keeps the sphere from having no size when the trigger's radius is 0.
    auto* sphere = new hkpSphereShape(std::max(GetTriggerRadius(), 0.01f));
    hkTransform t;
    t.setIdentity();
    t.setTranslation(hkVector4(m->m[3][0], m->m[3][1], m->m[3][2]));
    // The probe collides as debris does: with the world's solid and dynamic bodies.
    auto* probe = new hkpSimpleShapePhantom(sphere, t, HavokPhysics::GetCollisionFilter(LAYER_DEBRIS, 0));
    // The phantom gathers its overlapping bodies on being added, so the query must come after
    // this. It leaves the world before its reference is dropped, and the sphere's reference goes
    // last.
    world->addPhantom(probe);
    {
        DynamicPusherCollector collector(this);
        probe->getClosestPoints(collector);
    }
    world->removePhantom(probe);
    probe->removeReference();
    sphere->removeReference();
}

void ExplosionComponent::DynamicPusherCollector::addCdPoint(const hkpCdPoint& point) {
    // Either side of the pair may be the probe; BodyOf gives null for it, so the other side is
    // tried.
    hkpRigidBody* body = BodyOf(point.m_cdBodyB);
    if (!body) body = BodyOf(point.m_cdBodyA);
    if (!body || !mpExplosion) return;
    // The kit may report several points of one body: each body is hit once.
    if (std::find(mDone.begin(), mDone.end(), body) != mDone.end()) return;
    mDone.push_back(body);
    mpExplosion->HitBody(body);
}

// Damage and push are separate: a body without health can be pushed, and a fixed one can be
// damaged. Damage goes by the distance between the containers' origins, not by the contact, so a
// large object touched at its edge may take 0.
void ExplosionComponent::HitBody(hkpRigidBody* body) {
    if (PhysicalBaseComponent* pc = HavokPhysics::GetObjectComponent(body))
        if (ComponentContainer* c = pc->GetContainer()) {
            ComponentContainer::Hold hold(c);
            if (auto* h = static_cast<HealthComponent*>(c->GetComponentByType(int(HealthComponent::kTypeId))))
                h->HitByExplosion(this);
        }
    if (!mParams.pushes || !Pushable(body) || HavokPhysics::GetObjectProperty(body, kGrenadeProperty)) return;
    const Mtx_t* local = mpContainer->GetLocalMtx();
    const hkVector4 c(local->m[3][0], local->m[3][1], local->m[3][2]);
    const hkVector4 at = body->getPosition();
    float dx = at(0) - c(0), dy = at(1) - c(1), dz = at(2) - c(2);
    const float f = FallOff(dx * dx + dy * dy + dz * dz);
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The sideways part points away from the centre and the vertical part is the lift alone. For a
    // body at (3, 0, 4) from the centre with f = 0.5, len is 5 and s is 5 * 0.5 / 5 = 0.5, so the
    // impulse is (1.5, 1, 2). At distance 0 only the lift is left.
    const float s = len > 0 ? kPushStrength * f / len : 0.0f;
    const hkVector4 impulse(dx * s, kLift * f, dz * s);
    body->activate();
    // The impulse acts at the blast's centre, not at the body's own, so it can spin the body as
    // well as move it.
    body->applyPointImpulse(impulse, c);
    OSHost_Trace("explosion: pushes a body at %.2f %.2f %.2f by %.2f %.2f %.2f\n", double(at(0)), double(at(1)),
                 double(at(2)), double(impulse(0)), double(impulse(1)), double(impulse(2)));
}

void ExplosionComponent::LayDecal() {
    if (!mParams.decalType) return;
    const Mtx_t* m = mpContainer->GetCompMtx();
    const V_t from{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    const V_t to{{from.x, from.y - kDecalDrop, from.z}};
    float fraction = 0;
    V_t normal{};
    hkpRigidBody* body = nullptr;
    if (!HavokPhysics::DoRayCast(&from, &to, HavokPhysics::GetCollisionFilter(LAYER_EXPLOSION, 0), &fraction,
                                 &normal, &body) ||
        !body) {
        OSHost_Trace("explosion: %08x finds no ground below for its mark\n", unsigned(mpContainer->GetName()));
        return;
    }
    const SurfacePropertiesComponent* surface = HavokPhysics::GetObjectSurfaceComponent(body);
    if (!surface || !surface->IsBloodReceiver()) {
        OSHost_Trace("explosion: %08x: the ground below takes no mark\n", unsigned(mpContainer->GetName()));
        return;
    }
    // fraction is the part of the ray travelled: 0.25 of the 2 unit drop puts the mark 0.5 below
    // the centre.
    const V_t at{{from.x, from.y - kDecalDrop * fraction, from.z}};
    const int decal = DecalMgr::AddDecal(&at, &normal, nullptr, kDecalSize, mParams.decalType, 0, 0, 0, 0);
    OSHost_Trace("explosion: %08x lays its mark %08x at %.2f %.2f %.2f (%d)\n", unsigned(mpContainer->GetName()),
                 unsigned(mParams.decalType), double(at.x), double(at.y), double(at.z), decal);
}

// Push and decal are already done in TurnOn; this only limits how long the trigger and the damage
// stay live. A frame longer than 0.2 s ends them at once.
void ExplosionComponent::Update(float dt) {
    Component::Update(dt);
    if (!mbOn) return;
    mfTimer -= dt;
    if (mfTimer <= 0) TurnOff();
}

// An unset turnOnMessage is 0, so message 0 is dropped rather than matched with it.
void ExplosionComponent::Message(int msg) {
    if (msg && u32(msg) == mParams.turnOnMessage) TurnOn();
}

void ExplosionComponent::PersistenceReset() {
    if (mParams.startOn)
        TurnOn();
    else
        TurnOff();
}

namespace {
LevelFactory<ExplosionComponent> gExplosionCompFact(ExplosionComponent::kTypeId, sizeof(ExplosionParams),
                                                    kExplosionRows, 6);
} // namespace

void ExplosionComponentFactoryForceLink() {}
