// The attack phantom component: its parameter block, its physics phantom and its factory.
#include "core/vector.h"
#include "combat/attack_phantom_component.h"

#include <cmath>
#include <cstring>

#include "combat/attack_attributes_component.h"
#include "combat/attack_listener.h"
#include "combat/phantom_collision.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/quat.h"
#include "physics/havok_physics.h"
#include "render/components/mesh_shockwave_component.h"

// Maps parameter keys to offsets in the block. The count 14 is repeated in LoadParams and in the
// factory, so a new row has to be counted in both.
const ComponentStructDescEntry aAttackPhantomComponentStructDesc[14] = {
    {Cinder::Crc32("startOn"), CFT_WORD, offsetof(AttackPhantomParams, startOn), 0, nullptr, 0},
    {Cinder::Crc32("turnOnMessage"), CFT_WORD, offsetof(AttackPhantomParams, turnOnMessage), 0, nullptr, 0},
    {Cinder::Crc32("turnOffMessage"), CFT_WORD, offsetof(AttackPhantomParams, turnOffMessage), 0, nullptr, 0},
    {Cinder::Crc32("touchMessage"), CFT_WORD, offsetof(AttackPhantomParams, touchMessage), 0, nullptr, 0},
    {Cinder::Crc32("damage"), CFT_FLOAT, offsetof(AttackPhantomParams, damage), 0, nullptr, 0},
    {Cinder::Crc32("radius"), CFT_FLOAT, offsetof(AttackPhantomParams, radius), 0, nullptr, 0},
    {Cinder::Crc32("length"), CFT_FLOAT, offsetof(AttackPhantomParams, length), 0, nullptr, 0},
    {Cinder::Crc32("attackTypeName"), CFT_WORD, offsetof(AttackPhantomParams, attackTypeName), 0, nullptr, 0},
    {Cinder::Crc32("collisionLayer"), CFT_WORD, offsetof(AttackPhantomParams, collisionLayer), 0, nullptr, 0},
    {Cinder::Crc32("damageOverTime"), CFT_WORD, offsetof(AttackPhantomParams, damageOverTime), 0, nullptr, 0},
    {Cinder::Crc32("isbox"), CFT_WORD, offsetof(AttackPhantomParams, isbox), 0, nullptr, 0},
    {Cinder::Crc32("boxHalfX"), CFT_FLOAT, offsetof(AttackPhantomParams, boxHalfX), 0, nullptr, 0},
    {Cinder::Crc32("boxHalfY"), CFT_FLOAT, offsetof(AttackPhantomParams, boxHalfY), 0, nullptr, 0},
    {Cinder::Crc32("boxHalfZ"), CFT_FLOAT, offsetof(AttackPhantomParams, boxHalfZ), 0, nullptr, 0},
};

namespace {

constexpr u32 kOwnerProperty = Cinder::Crc32("owner");
// Size of the array that collects shockwaves when an area attack looks for a live one.
constexpr int kMaxShockwaves = 10;

// Shared by all attack phantom components. A phantom receives its listener when it is created, so
// replacing these later does not affect phantoms that already exist.
AttackPhantomComponent::HitListener* spHitListener = nullptr;
AttackPhantomComponent::HitListener* spDOTListener = nullptr;

// The phantom's callback child: its events do nothing.
class InertCallbackShape : public hkpPhantomCallbackShape {
  public:
    void phantomEnterEvent(const hkpCollidable*, const hkpCollidable*, const hkpCollisionInput&) override {}
    void phantomLeaveEvent(const hkpCollidable*, const hkpCollidable*) override {}
};

bool Finite(float v) {
    return std::isfinite(v);
}

// The rotation of the world matrix's rows (made unit and orthonormal), or none when they cannot be.
bool RotationOf(const Mtx_t& m, hkRotation& out) {
    V_t r[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = V_t{{m.m[i][0], m.m[i][1], m.m[i][2]}};
        const float l2 = V_Dot(&r[i], &r[i]);
        // A zero-length or non-finite row has no direction to recover, so the caller goes without
        // a rotation.
        if (!Finite(l2) || l2 <= 0) return false;
        // Rows whose squared length is within 0.001 of 1 are used as they are.
        if (std::fabs(l2 - 1.0f) >= 0.001f) V_Norm(&r[i]);
    }
    const float xy = V_Dot(&r[0], &r[1]), yz = V_Dot(&r[1], &r[2]), zx = V_Dot(&r[2], &r[0]);
    // Three unit rows are at right angles when their dot products are near 0. Otherwise the axes
    // are rebuilt around row 0, which keeps its direction.
    if (std::fabs(xy) >= 0.001f || std::fabs(yz) >= 0.001f || std::fabs(zx) >= 0.001f) {
        // Above 0.9 the first two rows are less than about 26 degrees apart, too close to derive a
        // dependable third axis.
        if (std::fabs(xy) > 0.9f) return false;
        // Row 2 is made perpendicular to rows 0 and 1, then row 1 is rebuilt from the other two.
        // Rows (1,0,0) and (0.6,0.8,0) give row 2 as (0,0,1) and a corrected row 1 of (0,1,0).
        V_Cross(&r[2], &r[0], &r[1]);
        V_Norm(&r[2]);
        V_Cross(&r[1], &r[2], &r[0]);
        V_Norm(&r[1]);
    }
    // The game matrix keeps its axes in rows and Havok keeps them in columns, so each row is
    // written as a column.
    for (int i = 0; i < 3; ++i)
        out.getColumn(i).set(r[i].x, r[i].y, r[i].z, 0);
    return true;
}

} // namespace

void AttackPhantomComponent::SetHitListeners(HitListener* once, HitListener* overTime) {
    spHitListener = once;
    spDOTListener = overTime;
}

AttackPhantomComponent::AttackPhantomComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

// The physics world must not keep a phantom whose component is gone.
AttackPhantomComponent::~AttackPhantomComponent() {
    RemovePhantom();
}

void AttackPhantomComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 14, aAttackPhantomComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

// Resolves the owner, the attack type and the attributes before creating anything, because
// AttackPhantomCreate reads the owner and the type. An owner set earlier is kept; otherwise the
// container stands in.
void AttackPhantomComponent::Init() {
    if (!mpOwner) mpOwner = mpContainer;
    mnFlags &= ~FLAG_SWITCH_OFF;
    mnAttackType = AttackListenerComponent::ConvertCRCtoAttackType(int(mParams.attackTypeName));
    mnHitType = 0;
    mnAffectedFactions = s32(0xF8000000u);
    mpAttributes = nullptr;
    if (mpContainer)
        if (auto* a = static_cast<AttackAttributesComponent*>(
                mpContainer->GetComponentByType(int(AttackAttributesComponent::kTypeId)))) {
            mpAttributes = a->GetAttackAttributesTable();
            // Marks that the attributes come from a component in the container, so SetAttackDef
            // will not replace them with those of the attack definition.
            mnFlags |= FLAG_OWN_ATTRIBUTES;
        }
    mvOriginatingPos = V_t{};
    mpShockwave = nullptr;
    if (mParams.startOn) AttackPhantomCreate();
}

// Switching off is only noted here and carried out by the next Update. Switching on acts at once,
// except for attack type 8, the "attack_aoe" bit, whose phantom is also left to Update.
void AttackPhantomComponent::Message(int msg) {
    if (msg == 0) return;
    if (u32(msg) == mParams.turnOnMessage) {
        if (mnAttackType == 8)
            mnFlags |= FLAG_DEFERRED_CREATE;
        else
            AttackPhantomCreate();
        // Cancels a switch-off still waiting for Update, so off followed by on within one frame
        // keeps the existing phantom.
        mnFlags &= ~FLAG_SWITCH_OFF;
    } else if (u32(msg) == mParams.turnOffMessage) {
        mnFlags |= FLAG_SWITCH_OFF;
    }
}

// The order matters. The member is cleared first so that a nested call finds nothing to do, the
// listener drops its hit effect while the phantom still exists, and the component's reference goes
// last.
void AttackPhantomComponent::RemovePhantom() {
    NarrowPhasePhantom* p = mpPhantom;
    if (!p) return;
    mpPhantom = nullptr;
    if (auto* listener = static_cast<HitListener*>(p->getListener())) listener->RemoveHitEffect(p);
    if (hkpWorld* w = p->getWorld()) w->removePhantom(p);
    p->removeReference();
}

void AttackPhantomComponent::AttackPhantomDestroy() {
    RemovePhantom();
}

// Handles pending switches first, then moves the phantom to the container's current place and
// refreshes its overlaps. A phantom created here is therefore placed and tested in the same call.
void AttackPhantomComponent::Update(float dt) {
    if (mnFlags & FLAG_SWITCH_OFF) {
        RemovePhantom();
        mnFlags &= ~FLAG_SWITCH_OFF;
    } else if (mnFlags & FLAG_DEFERRED_CREATE) {
        AttackPhantomCreate();
        mnFlags &= ~FLAG_DEFERRED_CREATE;
    }
    if (!mpContainer) return;
    mpContainer->UpdateCompMtx();
    // Kept for GetDamage, which scales damage over time by the length of the current frame.
    mfFrameTime = dt;
    NarrowPhasePhantom* p = mpPhantom;
    if (!p) return;
    const Mtx_t& m = *mpContainer->GetCompMtx();
    const hkVector4 at(m.m[3][0], m.m[3][1], m.m[3][2]);
    if (!at.isOk3()) return; // a container without a finite place does not move its volume
    // A box or a capsule has a direction and needs the full transform. A sphere looks the same
    // from all sides, so its position is enough.
    if (mParams.isbox || mParams.length > 0) {
        Q_t q;
        Q_Mtx(&q, &m);
        Q_Norm(&q);
        // Negating the vector part of a unit quaternion gives the inverse rotation, which is the
        // form handed to Havok here.
        hkQuaternion hq(-q.x, -q.y, -q.z, q.w);
        hkTransform t;
        if (hq.isOk())
            t.set(hq, at);
        else
            t.set(hkQuaternion(), at);
        p->setTransform(t);
    } else {
        p->setPosition(at, 0);
    }
    // The refresh stands first in the condition so that it runs even when no touch message is set.
    if (p->refreshNarrowPhaseCollisions() && mParams.touchMessage && mpContainer)
        mpContainer->SendMsg(int(mParams.touchMessage), 1);
}

// Does nothing if a phantom already exists, so repeated turn-on messages do not stack volumes.
// Without a container or a physics world it also returns and leaves mpPhantom null.
void AttackPhantomComponent::AttackPhantomCreate() {
    if (mpPhantom || !mpContainer) return;
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!world) return;
    mpContainer->UpdateCompMtx();
    const Mtx_t& m = *mpContainer->GetCompMtx();
    // A negative, zero or non-finite radius becomes 0 before it reaches a shape.
    const float r = Finite(mParams.radius) && mParams.radius > 0 ? mParams.radius : 0.0f;
    hkpShape* shape = nullptr;
    bool rotated = true;
    if (mParams.isbox) {
        // Half extents are taken as absolute values, so -2 gives the same box as 2, and non-finite
        // ones become 0.
        const float hx = Finite(mParams.boxHalfX) ? std::fabs(mParams.boxHalfX) : 0.0f;
        const float hy = Finite(mParams.boxHalfY) ? std::fabs(mParams.boxHalfY) : 0.0f;
        const float hz = Finite(mParams.boxHalfZ) ? std::fabs(mParams.boxHalfZ) : 0.0f;
        shape = new hkpBoxShape(hkVector4(hx, hy, hz));
    } else if (!(mParams.length > 0)) {
        float radius = r;
        // An area attack takes its radius from the end range of the first live shockwave in the
        // container, so the sphere covers the full reach from the start.
        if (mnAttackType == 8) {
            Component* found[kMaxShockwaves];
            const int n = mpContainer->GetAllComponentsByType(int(MeshShockwaveComponent::kTypeId), found,
                                                              kMaxShockwaves);
            for (int i = 0; i < n; ++i) {
                auto* w = static_cast<MeshShockwaveComponent*>(found[i]);
                if (!w->IsAlive()) continue;
                mpShockwave = w;
                radius = w->GetEndRange();
                break;
            }
            // Without a live shockwave the area keeps the component's own radius.
        }
        shape = new hkpSphereShape(Finite(radius) && radius > 0 ? radius : 0.0f);
        rotated = false;
    } else {
        const float length = Finite(mParams.length) ? mParams.length : 0.0f;
        // The capsule starts at the container's origin and extends along its local z axis for the
        // given length.
        shape = new hkpCapsuleShape(hkVector4(0, 0, 0), hkVector4(0, 0, length), r);
    }
    // The bounding volume shape pairs the real volume with a callback child that does nothing,
    // because hits are reported through the phantom's listener instead.
    InertCallbackShape* child = new InertCallbackShape;
    hkpBvShape* bv = new hkpBvShape(shape, child);

    hkTransform t;
    t.setTranslation(hkVector4(m.m[3][0], m.m[3][1], m.m[3][2]));
    if (!t.getTranslation().isOk3()) t.setTranslation(hkVector4(0, 0, 0));
    hkRotation rot;
    // Spheres skip this, and if no rotation can be derived the transform keeps only its
    // translation.
    if (rotated && RotationOf(m, rot)) t.set(rot, t.getTranslation());

    const u32 filter = HavokPhysics::GetCollisionFilter(HavokPhysics::Crc32ToCollisionLayer(mParams.collisionLayer), 0);
    NarrowPhaseOverlapPhantom* phantom;
    // The area phantom is given the addresses of the shockwave's height and radius, not their
    // values, so the shockwave has to stay alive while the phantom uses them.
    if (mpShockwave)
        phantom = new AOEPhantom(bv, t, filter, &mpShockwave->GetHeight(), &mpShockwave->GetRadius());
    else
        phantom = new NarrowPhaseOverlapPhantom(bv, t, filter);
    // Each object was created with one reference held here. The phantom now holds the bounding
    // shape, which holds the other two, so releasing these leaves the phantom in charge of their
    // lifetime.
    shape->removeReference();
    child->removeReference();
    bv->removeReference();
    // damageOverTime decides which shared listener receives the overlaps. If that one was never
    // set, the phantom gets no listener.
    if (HitListener* listener = mParams.damageOverTime ? spDOTListener : spHitListener) phantom->addListener(listener);
    world->addPhantom(phantom);
    // These properties let code that holds only the phantom find the owner, the container and the
    // attack type.
    HavokPhysics::SetObjectProperty(phantom, kOwnerProperty, mpOwner);
    HavokPhysics::SetObjectProperty(phantom, ComponentContainer::kTypeId, mpContainer);
    HavokPhysics::SetObjectPropertyInt(phantom, kAttackTypeProperty, mnAttackType);
    mpPhantom = phantom;
}

void AttackPhantomComponent::SetOwner(void* owner, int ownerType) {
    if (owner == mpOwner) return;
    mpOwner = owner;
    mnOwnerType = ownerType;
    // A live phantom carries its own copy of the owner pointer, so it has to be updated too. Later
    // phantoms read mpOwner when they are created.
    if (mpPhantom) HavokPhysics::SetObjectProperty(mpPhantom, kOwnerProperty, owner);
}

// The descriptor is copied into the component, so the caller's record may go away afterwards.
// mpAttackDef and, unless the container supplies attributes, mpAttributes point into that copy.
void AttackPhantomComponent::SetAttackDef(const AttackDefinition::AttackDefinitionDesc* desc) {
    if (!desc) {
        mpAttackDef = nullptr;
        return;
    }
    mAttackDef = *desc;
    mpAttackDef = &mAttackDef;
    if (!(mnFlags & FLAG_OWN_ATTRIBUTES)) mpAttributes = &mAttackDef.attributes;
}

// Damage over time is scaled by the last frame time. With damage 30, a frame of 0.02 and a
// multiplier of 2, one frame deals 30 * 0.02 * 2 = 1.2, while a single hit deals 60.
float AttackPhantomComponent::GetDamage() const {
    return mParams.damage * (mParams.damageOverTime ? mfFrameTime : 1.0f) * mfDmgMultiplier;
}

namespace {

// Follows the usual two steps: the constructor announces the factory, and Create registers the
// type with its block size and rows.
class AttackPhantomComponentFactory : public ComponentFactory {
  public:
    AttackPhantomComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(AttackPhantomComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(AttackPhantomComponent::kTypeId), int(sizeof(AttackPhantomParams)),
                                        aAttackPhantomComponentStructDesc, 14);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new AttackPhantomComponent(name, container, params);
    }
};

AttackPhantomComponentFactory gAttackPhantomCompFact;

} // namespace

void AttackPhantomComponentFactoryForceLink() {}

// One call that pulls in the object files of all three factories, whose global objects a linker
// could otherwise leave out of a static library.
void CombatFactoriesForceLink() {
    AttackPhantomComponentFactoryForceLink();
    AttackAttributesComponentFactoryForceLink();
    AttackListenerComponentFactoryForceLink();
}
