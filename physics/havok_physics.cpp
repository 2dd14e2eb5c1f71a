/*
 * Sets up the physics kit's memory once, then builds, steps and releases one world at a time, and
 * offers helpers for layers, bodies, object properties and rays. Init must come first, because kit
 * objects take their blocks from the memory system it installs; Create and Destroy then bracket a
 * world. The state is static: the memory pointers stay for the run, while the world, group filter
 * and ray collector are null outside Create and Destroy, which the functions using them test for.
 * Bodies made here carry a filter info and keyed properties, by which ray hits and collisions lead
 * back to names, components and surfaces.
 */
#include "physics/havok_physics.h"

#include <cmath>
#include <cstring>

#include <algorithm>

#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/havok_data.h"
#include "core/heap.h"
#include "core/heap_internal.h"
#include "core/quat.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "physics/physical_property_component.h"
#include "physics/surface_properties_component.h"

// The heap, memory system and router outlive any world; Destroy leaves them alone.
Heap* HavokPhysics::mpHavokHeap = nullptr;
hkFreeListMemorySystem* HavokPhysics::memorySystem = nullptr;
hkMemoryRouter* HavokPhysics::memoryRouter = nullptr;
// These three belong to the current world: Create sets them and Destroy puts them back to null.
hkpWorld* HavokPhysics::mpWorld = nullptr;
HavokPhysics::MyGroupFilter* HavokPhysics::mpGroupFilter = nullptr;
HavokPhysics::RayHitCollector* HavokPhysics::mpRayHitCollector = nullptr;
// Neither Create nor Destroy resets this, so a partly run second carries over into the next world.
float HavokPhysics::smGcTime = 0.0f;
int HavokPhysics::smGarbageCollections = 0;

// ---- kit memory -------------------------------------------------------------------------------------

void* HavokPhysics::hkTesmarAllocator::blockAlloc(int size) {
    // Before Init has made the heap there is nothing to serve from, so the request gets null
    // instead of going to the host heap.
    if (!mpHavokHeap || size < 0) return nullptr;
    if (void* p = Heap_AllocAlign(mpHavokHeap, u32(size), ALIGN_16)) return p;
    // The kit and Bullet under it cannot take a null block in the middle of a step: a full heap is
    // reported and the block comes from the host heap, which Heap_Free also takes back.
    if (!mbHeapFullReported) {
        OSReport("HavokPhysics - Havok Heap full: %d bytes (and later blocks) taken from the host heap\n",
                 size);
        // The flag is static, so the report appears once per run; the counter below goes on
        // counting each overflow.
        mbHeapFullReported = true;
    }
    ++mnOverflowBlocks;
    if (void* p = HostHeap_Alloc(u32(size), ALIGN_16)) return p;
    OSPanic(__FILE_NAME__, __LINE__, "HavokPhysics - out of memory for a kit block of %d bytes", size);
}

// The size is ignored: one call frees blocks of either heap, and null is accepted.
void HavokPhysics::hkTesmarAllocator::blockFree(void* p, int) {
    if (p) Heap_Free(p);
}

void HavokPhysics::Init(int heapSize, int solverBufferSize) {
    HostCallLog_Add("HavokPhysics::Init(0x%x, 0x%x)", heapSize, solverBufferSize);
    // The heap comes before everything else, since the allocator handed to the kit below refuses
    // requests without it.
    if (!mpHavokHeap) mpHavokHeap = Heap_NewInMem1(HostHeapSize(u32(heapSize)), "Havok Heap", ALIGN_16);
    // The router marks a finished setup. A later call stops here whatever sizes it passes, because
    // replacing the memory system would strand blocks already given out.
    if (memoryRouter) return;
    hkMemorySystem::FrameInfo info(solverBufferSize);
    info.m_solverBufferCapacity = solverBufferSize;
    auto* allocator = new hkTesmarAllocator;
    memorySystem = new hkFreeListMemorySystem;
    // The order matters: the allocator must be in place before mainInit, which may already ask for
    // memory, and hkBaseSystem::init needs the router that mainInit returns.
    memorySystem->setAllocator(allocator);
    hkMemorySystem::replaceInstance(memorySystem);
    memoryRouter = memorySystem->mainInit(info, hkMemorySystem::FLAG_ALL);
    hkBaseSystem::init(memoryRouter, havokErrorReportFunction, nullptr);
}

// Tells about kit memory alone; a world may still be absent when this is true.
bool HavokPhysics::IsInitialised() {
    return memoryRouter != nullptr;
}

// ---- the world --------------------------------------------------------------------------------------

void HavokPhysics::Create(float broadPhaseWorldSize, float gravityY) {
    hkpWorldCinfo info;
    info.setBroadPhaseWorldSize(broadPhaseWorldSize);
    info.m_gravity.set(0, gravityY, 0, 0);
    info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY;
    info.m_fireCollisionCallbacks = true;
    mpWorld = new hkpWorld(info, 70100);
    // The kit on the host has no collision-quality table: keyframed and character bodies collide as
    // fixed and character bodies do.
    RegisterHavokAgents(mpWorld->getCollisionDispatcher());
    // The pointer keeps the reference from creation, which Destroy gives up. The layer matrix is
    // filled in before the world receives the filter, so no pair is judged by an empty matrix.
    mpGroupFilter = new MyGroupFilter;
    InitGroupFilter();
    mpWorld->setCollisionFilter(mpGroupFilter, true, 0, 1);
    // Made without storage and with capacity 0, so it drops every hit until a caller sets mpHits
    // and mvCapacity.
    mpRayHitCollector = new RayHitCollector;
}

void HavokPhysics::RegisterHavokAgents(hkpCollisionDispatcher* dispatcher) {
    if (!dispatcher) return;
    // The first number of a pair is the shape type, the second the alternate it is registered
    // under; swapping them would reverse the mapping.
    static const int kAlternates[][2] = {{1, 18},  {3, 18}, {4, 18}, {5, 18}, {6, 18}, {11, 18}, {12, 18},
                                         {21, 18}, {24, 7}, {9, 7},  {14, 7}, {10, 8}, {18, 27}};
    for (const auto& a : kAlternates)
        dispatcher->registerAlternateShapeType(a[0], a[1]);
    // Every pair of shape types collides on the host kit: no agents to register.
}

void HavokPhysics::Update(float dt) {
    smGcTime += dt;
    // The test is strict and the timer restarts from 0, dropping the excess. With dt = 0.25 the
    // fourth call reaches 1.0 and does nothing; the fifth reaches 1.25 and collects. This runs
    // before the world is tested, so it also happens between missions.
    if (smGcTime > 1.0f) {
        smGcTime = 0.0f;
        ++smGarbageCollections;
        if (hkMemorySystem* m = hkMemorySystem::getInstancePtr()) m->garbageCollect();
    }
    if (dt > 0.0f && mpWorld) mpWorld->stepDeltaTime(dt);
}

// Every pointer is cleared after its release, so a second call does nothing, and Update and the
// ray casts do nothing until the next Create.
void HavokPhysics::Destroy() {
    delete mpRayHitCollector;
    mpRayHitCollector = nullptr;
    if (mpGroupFilter) mpGroupFilter->removeReference();
    mpGroupFilter = nullptr;
    if (mpWorld) mpWorld->removeReference();
    mpWorld = nullptr;
}

// ---- layers and groups ------------------------------------------------------------------------------

int HavokPhysics::GetNewCollisionGroup() {
    if (!mpGroupFilter) return 0;
    // A filter info holds 16 bits of group, and group 0 is "no group": past the last one the groups
    // are handed out again from 1, with a report, never 0.
    int& counter = mpGroupFilter->mvGroupCounter;
    // The counter holds the last group given out. At 65534 a call returns 65535; the next call
    // finds 65535, goes back to 0 and returns 1. Groups handed out after that may still be in use
    // by older bodies.
    if (counter >= 0xFFFF) {
        OSReport("HavokPhysics::GetNewCollisionGroup - Error, the %d collision groups of the world are used "
                 "up; they are handed out again from 1\n",
                 0xFFFF);
        counter = 0;
    }
    return ++counter;
}

// Hashes the layer names one by one on each call, so a caller that needs the result often should
// keep it. An unknown key and the key of layer_none give the same answer.
u32 HavokPhysics::Crc32ToCollisionLayer(u32 nameKey) {
    for (int l = 0; l < kNumCollisionLayers; ++l)
        if (Cinder::Crc32(gapzCollisionLayers[l]).Value() == nameKey) return u32(l);
    return LAYER_NONE;
}

u32 HavokPhysics::CollisionLayerToCrc32(u32 layer) {
    // Callers pass the layer field of any collidable's filter info: only named layers have a name.
    layer &= 63;
    // The mask lets through values up to 63, so this test keeps the index inside the name table.
    // Filter info 0x50003 (group 5, layer 3) is masked to 3 and gives the key of layer 3.
    if (layer >= u32(kNumCollisionLayers)) return 0;
    return Cinder::Crc32(gapzCollisionLayers[layer]).Value();
}

void HavokPhysics::InitGroupFilter() {
    if (mpGroupFilter) mpGroupFilter->SetLayerMatrix();
}

// ---- bodies -----------------------------------------------------------------------------------------

hkQuaternion HavokPhysics::HavokQ_Q(const Q_t& q) {
    // Dividing by the length lets callers pass unnormalised rotations: (0, 0, 3, 4) has length 5
    // and becomes (0, 0, -0.6, 0.8).
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated comparison so that NaN fails it as well as zero; the second test
    // catches a length that overflowed to infinity. Such input gives a default-constructed
    // quaternion instead of dividing.
    if (!(len > 0.0f) || !std::isfinite(len)) return hkQuaternion();
    return hkQuaternion(-q.x / len, -q.y / len, -q.z / len, q.w / len);
}

hkpRigidBody* HavokPhysics::CreateRigidBody(hkpShape* shape, const V_t* position, const Q_t* rotation,
                                            u32 filterInfo, hkpMotion::MotionType motionType,
                                            PhysicalPropertyComponent* properties, const V_t* inertiaDiagonal,
                                            const V_t* centreOfMass) {
    // Position, rotation, centre of mass and properties may each be null; without the first three,
    // the kit's own defaults in the info stand.
    hkpRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_collisionFilterInfo = filterInfo;
    if (position) info.m_position.set(position->x, position->y, position->z, 0.0f);
    info.m_motionType = motionType;
    if (rotation) info.m_rotation = HavokQ_Q(*rotation);
    if (properties) {
        const PhysicalPropertyParams& p = *properties->Params();
        info.m_mass = p.mass;
        info.m_friction = p.friction;
        info.m_restitution = p.restitution;
        info.m_linearDamping = p.lineardamping;
        info.m_angularDamping = p.angulardamping;
        if (p.gravityFactor != 1.0f) info.m_gravityFactor = p.gravityFactor;
        // Exactly 1 turns deactivation off; any other value leaves the kit's default.
        if (p.neverdeactivate == 1) {
            info.m_enableDeactivation = false;
            info.m_solverDeactivation = hkpRigidBodyCinfo::SOLVER_DEACTIVATION_OFF;
        }
        info.m_qualityType = p.coll_quality == Cinder::Crc32("quality_bullet").Value()
                                 ? HK_COLLIDABLE_QUALITY_BULLET
                                 : HK_COLLIDABLE_QUALITY_INVALID;
    } else {
        info.m_mass = 1.0f;
        info.m_friction = 0.5f;
        info.m_restitution = 0.4f;
        info.m_linearDamping = 0.0f;
        info.m_angularDamping = 0.05f;
    }
    if (centreOfMass) info.m_centerOfMass.set(centreOfMass->x, centreOfMass->y, centreOfMass->z, 0.0f);
    // The fallback is the identity, not a tensor worked out from shape and mass: a 100 kg body
    // without a diagonal still gets 1, 1, 1. Pass the diagonal for believable spin.
    if (inertiaDiagonal)
        info.m_inertiaTensor.setDiagonal(inertiaDiagonal->x, inertiaDiagonal->y, inertiaDiagonal->z);
    else
        info.m_inertiaTensor.setIdentity();
    return new hkpRigidBody(info);
}

hkpRigidBody* HavokPhysics::CreateRigidBody(hkpShape* shape, const Mtx_t* matrix, u32 filterInfo,
                                            hkpMotion::MotionType motionType,
                                            PhysicalPropertyComponent* properties, const V_t* inertiaDiagonal,
                                            const V_t* centreOfMass) {
    Q_t q;
    Q_Mtx(&q, matrix);
    // The translation sits in the fourth row of the engine matrix. The matrix is read unchecked,
    // so unlike the position and rotation of the other overload it must not be null.
    const V_t position = {{matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]}};
    return CreateRigidBody(shape, &position, &q, filterInfo, motionType, properties, inertiaDiagonal,
                           centreOfMass);
}

// ---- user properties ----------------------------------------------------------------------------------

namespace {
// Removes the old entry first because the getters stop at the first match, so a stale entry left
// in front would hide the new value.
void SetProperty(hkpWorldObject* object, u32 key, hkpPropertyValue value) {
    if (!object) return;
    if (object->hasProperty(key)) object->removeProperty(key);
    object->addProperty(key, value);
}
} // namespace

// A null value is stored as an entry, not removed; GetObjectPropertyPtr then returns null just as
// for a missing key.
void HavokPhysics::SetObjectProperty(hkpWorldObject* object, u32 key, void* value) {
    SetProperty(object, key, hkpPropertyValue(static_cast<const void*>(value)));
}

// A value of -1 fills all 64 bits; GetObjectProperty returns its low half, 0xFFFFFFFF, and
// GetObjectName turns that back into -1.
void HavokPhysics::SetObjectPropertyInt(hkpWorldObject* object, u32 key, int value) {
    // Integers are kept sign-extended.
    SetProperty(object, key, hkpPropertyValue(hkUint64(std::int64_t(value))));
}

void HavokPhysics::SetObjectName(hkpWorldObject* object, int nameKey) {
    SetObjectPropertyInt(object, Cinder::Crc32("property_name").Value(), nameKey);
}

// The parameter type matters: the pointer is erased as a PhysicalBaseComponent and
// GetObjectComponent casts it back to the same type. Storing a derived pointer through
// SetObjectProperty could give a wrong address. The object gets a bare pointer, so the component
// must outlive its use there.
void HavokPhysics::SetObjectComponent(hkpWorldObject* object, const PhysicalBaseComponent* component) {
    SetProperty(object, Cinder::Crc32("property_component").Value(),
                hkpPropertyValue(static_cast<const void*>(component)));
}

void HavokPhysics::SetObjectSurfaceComponent(hkpWorldObject* object,
                                             const SurfacePropertiesComponent* surface) {
    SetProperty(object, Cinder::Crc32("property_surfacecomponent").Value(),
                hkpPropertyValue(static_cast<const void*>(surface)));
}

// Cuts the value to 32 bits, so a stored pointer has to be read with GetObjectPropertyPtr where
// pointers are wider.
u32 HavokPhysics::GetObjectProperty(const hkpWorldObject* object, u32 key) {
    if (!object) return 0;
    for (const hkpProperty& p : object->getProperties())
        if (p.m_key == key) return u32(p.m_value.m_data);
    return 0;
}

void* HavokPhysics::GetObjectPropertyPtr(const hkpWorldObject* object, u32 key) {
    if (!object) return nullptr;
    for (const hkpProperty& p : object->getProperties())
        if (p.m_key == key) return p.m_value.getPtr();
    return nullptr;
}

// A name key of 0 cannot be told from an object without a name.
int HavokPhysics::GetObjectName(const hkpWorldObject* object) {
    return int(GetObjectProperty(object, Cinder::Crc32("property_name").Value()));
}

PhysicalBaseComponent* HavokPhysics::GetObjectComponent(const hkpWorldObject* object) {
    return static_cast<PhysicalBaseComponent*>(
        GetObjectPropertyPtr(object, Cinder::Crc32("property_component").Value()));
}

SurfacePropertiesComponent* HavokPhysics::GetObjectSurfaceComponent(const hkpWorldObject* object) {
    // A null object, a missing entry and a stored null all fall through to the default surface, so
    // callers get a surface even for a body that never had one set.
    if (auto* s = static_cast<SurfacePropertiesComponent*>(
            GetObjectPropertyPtr(object, Cinder::Crc32("property_surfacecomponent").Value())))
        return s;
    ComponentContainer* def = ComponentContainerMgr::GetSingleInstance(int(kDefaultSurfaceArchetype));
    if (!def) return nullptr;
    return static_cast<SurfacePropertiesComponent*>(
        def->GetComponentByType(int(SurfacePropertiesComponent::kTypeId)));
}

// ---- rays ---------------------------------------------------------------------------------------------

namespace {
// The type test guards the cast: the owner is untyped, and a phantom's owner is not a rigid body.
hkpRigidBody* EntityOf(const hkpCollidable* root) {
    if (!root || root->getType() != HK_BROADPHASE_HANDLE_ENTITY || !root->getOwner()) return nullptr;
    return static_cast<hkpRigidBody*>(root->getOwner());
}

// Reads both points unchecked; DoRayCast and CastRay test them for null beforehand.
hkpWorldRayCastInput RayInput(const V_t* from, const V_t* to, u32 filterInfo) {
    hkpWorldRayCastInput in;
    in.m_from.set(from->x, from->y, from->z, 0.0f);
    in.m_to.set(to->x, to->y, to->z, 0.0f);
    in.m_enableShapeCollectionFilter = false;
    in.m_filterInfo = filterInfo;
    return in;
}
} // namespace

int HavokPhysics::DoRayCast(const V_t* from, const V_t* to, u32 filterInfo, float* hitFraction,
                            V_t* hitNormal, hkpRigidBody** hitBody) {
    if (!mpWorld || !from || !to) return 0;
    hkpWorldRayCastOutput out;
    mpWorld->castRay(RayInput(from, to, filterInfo), out);
    // This also serves as the miss test: without a hit there is no root collidable, hence no body.
    hkpRigidBody* body = EntityOf(out.m_rootCollidable);
    if (!body) return 0;
    // The hit point is from + (to - from) * fraction: a ray from height 10 down to 0 with fraction
    // 0.25 hits at 7.5.
    if (hitFraction) *hitFraction = out.m_hitFraction;
    if (hitNormal) *hitNormal = {{out.m_normal(0), out.m_normal(1), out.m_normal(2)}};
    if (hitBody) *hitBody = body;
    return 1;
}

void HavokPhysics::CastRay(const V_t* from, const V_t* to, u32 filterInfo, RayHitCollector* collector) {
    if (!collector) return;
    // The reset comes before the other checks, so a cast that cannot run leaves an empty collector
    // and not the hits of an earlier ray.
    collector->Reset();
    if (!mpWorld || !from || !to) return;
    mpWorld->castRay(RayInput(from, to, filterInfo), *collector);
}

void HavokPhysics::RayHitCollector::addRayHit(const hkpCdBody& cdBody,
                                              const hkpShapeRayCastCollectorOutput& hitInfo) {
    hkpRigidBody* body = EntityOf(cdBody.getRootCollidable());
    // Hits on anything but a body end here, before the early-out fraction is touched, so a phantom
    // does not shorten the ray.
    if (!body || !mpHits || mvCapacity <= 0) return;
    const Hit hit = {
        body, hitInfo.m_hitFraction, {{hitInfo.m_normal(0), hitInfo.m_normal(1), hitInfo.m_normal(2)}}};
    // Hits are kept in order of arrival, not of distance; a caller that wants the nearest must
    // search or sort them.
    if (mvCount < mvCapacity) {
        mpHits[mvCount++] = hit;
        return;
    }
    // Full: the nearest hits stay. A farther hit than every kept one is dropped; a nearer one takes
    // the farthest's place, and rays beyond the new farthest are no longer reported. (Overwriting the
    // farthest with any new hit would trade a near hit for a far one, beyond the early-out fraction.)
    int far = 0;
    for (int i = 1; i < mvCount; ++i)
        if (mpHits[i].fraction > mpHits[far].fraction) far = i;
    // With capacity 2 and fractions 0.8, 0.3, 0.5, the third hit replaces 0.8; the rescan finds
    // 0.5 farthest, and the early-out becomes 0.5. On a tie the hit already kept stays.
    if (hit.fraction < mpHits[far].fraction) {
        mpHits[far] = hit;
        for (int i = 0; i < mvCount; ++i)
            if (mpHits[i].fraction > mpHits[far].fraction) far = i;
    }
    m_earlyOutHitFraction = mpHits[far].fraction;
}
