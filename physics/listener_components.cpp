/*
 * Lets a container react to being struck and lets it settle on surfaces, with two component kinds
 * registered through one factory template. For strikes, Update hooks a contact listener to the
 * body as soon as the physical component has one; the callback notes a qualifying contact during
 * the physics step, and the next Update turns that note into the message. For surfaces, Init
 * resolves the collision layer from the loaded parameters, and Update casts a ray and hands the
 * hit to Snap for the new matrix. LoadParams therefore has to come before Init.
 */
#include "physics/listener_components.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/endian.h"
#include "core/ptr32.h"
#include "physics/havok_physics.h"

namespace {
// The key of a row is the hash of the field's own name, so renaming a field also changes the key
// under which its value is looked up.
#define ROW(S, f, t) {Cinder::Crc32(#f), t, offsetof(S, f), 0, nullptr, 0}
const ComponentStructDescEntry kListenerRows[5] = {
    ROW(CollisionListenerParams, objectlist, CFT_LIST), ROW(CollisionListenerParams, minspeed, CFT_FLOAT),
    ROW(CollisionListenerParams, message, CFT_WORD),    ROW(CollisionListenerParams, once, CFT_WORD),
    ROW(CollisionListenerParams, physicaldynamic, CFT_WORD),
};
// Both flag rows write to the same word, each with its own bit. The count 7 is repeated in
// LoadParams and in the factory object, so a new row changes all three.
const ComponentStructDescEntry kRayRows[7] = {
    ROW(RayCastParams, isactive, CFT_WORD),
    ROW(RayCastParams, startmessage, CFT_WORD),
    ROW(RayCastParams, stopmessage, CFT_WORD),
    ROW(RayCastParams, range, CFT_FLOAT),
    {Cinder::Crc32("raycastdown"), CFT_FLAG, offsetof(RayCastParams, flags), RayCastComponent::DOWN, nullptr, 0},
    {Cinder::Crc32("raycastzaxis"), CFT_FLAG, offsetof(RayCastParams, flags), RayCastComponent::ZAXIS, nullptr, 0},
    ROW(RayCastParams, collisionlayer, CFT_WORD),
};
#undef ROW

template <class Comp, class Params> class SimpleFactory : public ComponentFactory {
  public:
    SimpleFactory(const ComponentStructDescEntry* rows, int count, int priority)
        : mpRows(rows), mvCount(count), mvPriority(priority) {
        // Runs during static initialisation, so it only announces the factory; the type and its
        // rows are handed over later, in Create.
        ComponentFactoryMgr::PreRegister(this);
    }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(Comp::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(Comp::kTypeId), int(sizeof(Params)), mpRows, mvCount);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new Comp(name, container, params);
    }
    int GetPriority() override { return mvPriority; }

  private:
    const ComponentStructDescEntry* mpRows;
    int mvCount, mvPriority;
};
SimpleFactory<CollisionListenerComponent, CollisionListenerParams> gCollisionListenerCompFact(kListenerRows, 5, 0);
SimpleFactory<RayCastComponent, RayCastParams> gRayCastCompFact(kRayRows, 7, 5);

// A zero vector comes back unchanged with length 0 instead of NaN, so Snap can test the length and
// choose another axis.
V_t Norm(V_t v, float* length = nullptr) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length) *length = l;
    if (l > 0) v.x /= l, v.y /= l, v.z /= l;
    return v;
}
V_t Cross(const V_t& a, const V_t& b) {
    return V_t{{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}};
}
} // namespace

// ---- collision listener -----------------------------------------------------------------------------

class CollisionListenerComponent::Listener : public hkpContactListener {
  public:
    explicit Listener(CollisionListenerComponent* owner) : mpOwner(owner) {}
    void contactPointAddedCallback(hkpContactPointAddedEvent& event) override { mpOwner->ContactAdded(event); }

  private:
    CollisionListenerComponent* mpOwner;
};

CollisionListenerComponent::CollisionListenerComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

CollisionListenerComponent::~CollisionListenerComponent() {
    // The body may outlive this component, so the listener is unhooked before it is deleted. The
    // reference taken in Update keeps the body valid until then.
    if (mpBody) {
        mpBody->removeContactListener(mpListener);
        mpBody->removeReference();
    }
    delete mpListener;
}

void CollisionListenerComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 5, kListenerRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

// The first type found in this order wins. The cast relies on all four types deriving from
// PhysicalBaseComponent.
void CollisionListenerComponent::Init() {
    mpPhysical = nullptr;
    if (!mpContainer) return;
    for (const char* type : {"physical", "physicaldynamic", "physicaldynamicshape", "vehicle"})
        if (Component* c = mpContainer->GetComponentByType(int(Cinder::Crc32(type).Value()))) {
            mpPhysical = static_cast<PhysicalBaseComponent*>(c);
            break;
        }
}

bool CollisionListenerComponent::Listed(u32 key) const {
    const auto* list = Ptr32_Unpack<const ComponentListHeader>(mParams.objectlist);
    // Key 0 is refused even if the list holds one.
    if (!list || !key) return false;
    for (u32 i = 0; i < list->count; ++i)
        if (list->keys[i] == key) return true;
    return false;
}

void CollisionListenerComponent::Update(float dt) {
    Component::Update(dt);
    // Tried on each update until the physical component has a body. Once hooked, the body is not
    // looked up again.
    if (!mpBody && mpPhysical)
        if (hkpRigidBody* body = mpPhysical->GetRigidBody()) {
            if (!mpListener) mpListener = new Listener(this);
            mpBody = body;
            mpBody->addReference();
            mpBody->addContactListener(mpListener);
        }
    if (!mbPending) return;
    // With once set, a hit that was already delivered or loaded swallows later contacts. The state
    // is stored before sending, so a receiver that asks WasHit or HitVector sees this hit.
    mbPending = false;
    if (mParams.once && mbHit) return;
    mbHit = true;
    mvHit = mvPending;
    if (mpContainer) mpContainer->SendMsg(int(mParams.message), 0);
}

void CollisionListenerComponent::ContactAdded(const hkpContactPointAddedEvent& event) {
    const hkpCollidable* a = event.m_bodyA ? event.m_bodyA->getRootCollidable() : nullptr;
    const hkpCollidable* b = event.m_bodyB ? event.m_bodyB->getRootCollidable() : nullptr;
    const hkpWorldObject* oa = a ? a->getOwner() : nullptr;
    const hkpWorldObject* ob = b ? b->getOwner() : nullptr;
    // The watched body can be either side of the contact; the other side is the one tested against
    // the list.
    const bool secondIsWatched = ob == mpBody;
    const hkpWorldObject* other = oa != mpBody ? oa : ob;
    const hkpCollidable* otherColl = oa != mpBody ? a : b;
    if (!other || !otherColl) return;
    const u32 name = u32(HavokPhysics::GetObjectName(other));
    const u32 layer = HavokPhysics::CollisionLayerToCrc32(otherColl->getCollisionFilterInfo() & 0xFFFF);
    // The velocity is signed, so its size is compared; a contact exactly at minspeed counts.
    if (std::fabs(event.m_projectedVelocity) < mParams.minspeed) return;
    if (!Listed(name) && !Listed(layer)) return;
    const hkVector4& n = event.getContactPoint().getSeparatingNormal();
    // The sign is flipped when the watched body is second: normal (0, 1, 0) at velocity -3 gives
    // (0, -3, 0) for the first body and (0, 3, 0) for the second.
    const float v = event.m_projectedVelocity;
    V_t vec{{n(0) * v, n(1) * v, n(2) * v}};
    if (secondIsWatched) vec = V_t{{-vec.x, -vec.y, -vec.z}};
    // Several contacts may qualify before the next Update; the last one overwrites the others and
    // at most one message is sent for them.
    mbPending = true;
    mvPending = vec;
    if (mParams.physicaldynamic && mpPhysical) mpPhysical->SetDynamic(1);
}

// The direct route, without the pending state: no list or speed test, and the message goes out at
// once. A null vector keeps the former one.
void CollisionListenerComponent::Hit(const V_t* vector) {
    if (mParams.once && mbHit) return;
    if (mpContainer) mpContainer->SendMsg(int(mParams.message), 0);
    mbHit = true;
    if (vector) mvHit = *vector;
}

void CollisionListenerComponent::HitByPerson(float speed, const V_t* vector, int layer) {
    if (std::fabs(speed) >= mParams.minspeed && Listed(HavokPhysics::CollisionLayerToCrc32(u32(layer)))) Hit(vector);
}

void* CollisionListenerComponent::PersistenceSave(void* cursor) {
    // Four bytes, as PersistenceSize promises, in big-endian order. The hit vector and a pending
    // contact are not saved.
    WriteBE32(cursor, mbHit ? 1u : 0u);
    return static_cast<u8*>(cursor) + 4;
}

void* CollisionListenerComponent::PersistenceLoad(void* cursor) {
    mbHit = ReadBE32(cursor) != 0;
    return static_cast<u8*>(cursor) + 4;
}

// ---- ray cast ---------------------------------------------------------------------------------------

RayCastComponent::RayCastComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

void RayCastComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 7, kRayRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

// The on state is not set here; isactive is applied by PersistenceReset.
void RayCastComponent::Init() { mvLayer = HavokPhysics::Crc32ToCollisionLayer(mParams.collisionlayer); }

void RayCastComponent::Message(int msg) {
    // Keeps message 0 from matching a start or stop message left at 0.
    if (!msg) return;
    if (u32(msg) == mParams.startmessage)
        TurnOn();
    else if (u32(msg) == mParams.stopmessage)
        TurnOff();
}

void RayCastComponent::Snap(const Mtx_t* from, bool zAxis, float d, const V_t& normal, Mtx_t* out) {
    const V_t P{{from->m[3][0], from->m[3][1], from->m[3][2]}};
    const V_t X{{from->m[0][0], from->m[0][1], from->m[0][2]}};
    const V_t Z{{from->m[2][0], from->m[2][1], from->m[2][2]}};
    V_t x, y, z, p;
    if (zAxis) {
        p = V_t{{P.x + Z.x * d, P.y + Z.y * d, P.z + Z.z * d}};
        float len;
        x = Norm(Cross(Z, normal), &len);
        // The old z axis is nearly parallel to the normal, as in a head-on hit, so their cross
        // product gives no direction. A horizontal axis square to the normal is used instead, and
        // for a vertical normal, where that vanishes too, one in the yz plane. With Z (0, 0, 1)
        // and normal (0, 0, -1), x is (-1, 0, 0) and y is (0, 1, 0).
        if (len <= 0.01f) {
            x = Norm(V_t{{normal.z, 0, -normal.x}}, &len);
            if (len <= 0.01f) x = Norm(V_t{{0, normal.z, -normal.y}});
        }
        y = Cross(normal, x);
        z = normal;
    } else {
        p = V_t{{P.x, P.y - d, P.z}};
        float len;
        // Keeps the heading, tilted into the surface: on a flat floor with Z (0, 0, 1), x becomes
        // (1, 0, 0) and z stays (0, 0, 1). If Z runs along the normal, the old x axis supplies the
        // heading.
        x = Norm(Cross(normal, Z), &len);
        if (len > 0.01f) {
            z = Norm(Cross(x, normal));
        } else {
            z = Norm(Cross(X, normal));
            x = Norm(Cross(normal, z));
        }
        y = normal;
    }
    // Rows 0 to 2 are the axes and row 3 is the position.
    const V_t rows[4] = {x, y, z, p};
    for (int r = 0; r < 4; ++r) {
        out->m[r][0] = rows[r].x, out->m[r][1] = rows[r].y, out->m[r][2] = rows[r].z;
        out->m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

void RayCastComponent::Update(float dt) {
    if (!mvOn || !mpContainer) return;
    Component::Update(dt);
    const Mtx_t* m = mpContainer->GetCompMtx();
    const V_t from{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    const bool zAxis = (mParams.flags & ZAXIS) != 0;
    const V_t to = zAxis ? V_t{{from.x + m->m[2][0] * mParams.range, from.y + m->m[2][1] * mParams.range,
                                from.z + m->m[2][2] * mParams.range}}
                         : V_t{{from.x, from.y - mParams.range, from.z}};
    float fraction = 1;
    V_t normal{};
    if (!HavokPhysics::DoRayCast(&from, &to, mvLayer, &fraction, &normal, nullptr)) return;
    Mtx_t out;
    // Stops 0.01 short of the surface: range 2 and fraction 0.5 give 0.99. For a downward ray the
    // next cast then hits after 0.01, d becomes 0 and the container rests.
    Snap(m, zAxis, mParams.range * fraction - 0.01f, normal, &out);
    mpContainer->SetCompMtx(&out);
}

void* RayCastComponent::PersistenceSave(void* cursor) {
    WriteBE32(cursor, u32(mvOn));
    return static_cast<u8*>(cursor) + 4;
}

void* RayCastComponent::PersistenceLoad(void* cursor) {
    mvOn = s32(ReadBE32(cursor));
    return static_cast<u8*>(cursor) + 4;
}

// Empty, but a reference to it makes the linker keep this object file and so the static factories
// above.
void PhysicsListenerFactoriesForceLink() {}
