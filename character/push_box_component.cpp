/*
 * Lets a person grab a box and slide it over the ground, and tells the objects under it when it
 * comes to rest on them or leaves them. Init builds a phantom for downward casts, and Update then
 * waits for the rigid body before the box goes idle. GrabBox starts the pushing state, in which
 * ApplyPushForce stores a velocity and the next UpdatePushing hands it to the body and clears it,
 * so a push must be renewed for every update. Meanwhile mInteractMtx holds the place where the
 * person stands. ReleaseBox copies the body's final transform back to the container.
 */
#include "character/push_box_component.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "character/person_sim.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_struct.h"
#include "core/components/persistence_words.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/rom_instance.h"
#include "core/script/script_class_table.h"
#include "host/os/os.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "physics/material_properties_component.h"
#include "physics/physical_dynamic_component.h"
#include "physics/surface_properties_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "sound/sound_emitter.h"

namespace {

#define PUSHBOX_ROW(field, type)                                                                             \
    { Cinder::Crc32(#field).Value(), type, offsetof(PushBoxFreeFormParams, field), 0, nullptr, 0 }
// Each row ties the CRC of a field's name to its offset, so renaming a field also changes the key
// its data is found by. The count of 12 is repeated in LoadParams and in the factory's Create and
// must change with the table.
const ComponentStructDescEntry kPushBoxRows[12] = {
    PUSHBOX_ROW(isactive, CFT_WORD),      PUSHBOX_ROW(startmessage, CFT_WORD),
    PUSHBOX_ROW(stopmessage, CFT_WORD),   PUSHBOX_ROW(activatetext, CFT_WORD),
    PUSHBOX_ROW(releasetext, CFT_WORD),   PUSHBOX_ROW(startsupportmsg, CFT_WORD),
    PUSHBOX_ROW(endsupportmsg, CFT_WORD), PUSHBOX_ROW(halflength, CFT_FLOAT),
    PUSHBOX_ROW(interactdist, CFT_FLOAT), PUSHBOX_ROW(grabdist, CFT_FLOAT),
    PUSHBOX_ROW(grabmsg, CFT_WORD),       PUSHBOX_ROW(releasemsg, CFT_WORD),
};
#undef PUSHBOX_ROW

constexpr float kPullClose = 0.21f;  // inside the stand distance by this much: pressed close
// Compared with the squared length, so the limit on the push itself is 0.1.
constexpr float kMinForceSq = 0.01f; // a smaller push moves nothing
constexpr float kCastTolerance = 1.1920929e-07f;
constexpr u32 kSlidingSound = Cinder::Crc32("sound_sliding").Value();
constexpr u32 kMovableFlag = 0x100;

float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Rows 0 to 2 of a matrix are its axes and row 3 is its position.
V_t Row(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}
void SetRow(Mtx_t& m, int r, const V_t& v) {
    m.m[r][0] = v.x, m.m[r][1] = v.y, m.m[r][2] = v.z;
}
// The horizontal unit vector from a to b; (0, 0, 1) when they stand on one spot.
V_t Toward(const V_t& a, const V_t& b) {
    V_t z{{b.x - a.x, 0, b.z - a.z}};
    const float len = std::sqrt(z.x * z.x + z.z * z.z);
    // Written as a negated test so that a NaN length also takes the fallback.
    if (!(len > 0)) return V_t{{0, 0, 1}};
    return V_t{{z.x / len, 0, z.z / len}};
}
V_t FromHk(const hkVector4& v) {
    return V_t{{v(0), v(1), v(2)}};
}
ComponentContainer* OwnerOf(const hkpWorldObject* o) {
    PhysicalBaseComponent* c = HavokPhysics::GetObjectComponent(o);
    return c ? c->GetContainer() : nullptr;
}
bool Finite(const V_t& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

// Distance from the box's centre to its square outline along z, which is halfLength divided by the
// larger of the two direction cosines. With halfLength 0.5, facing a side gives 0.5 and looking
// along a diagonal gives 0.5 / 0.707, about 0.71. If z has no part along either axis, the half
// length itself is returned.
float PushBoxFreeFormComponent::Extent(float halfLength, const V_t& z, const V_t& side, const V_t& forward) {
    const float a = std::fabs(Dot(z, forward)), b = std::fabs(Dot(z, side));
    float best = 1.0e9f;
    if (a > 0) best = std::fabs(halfLength / a);
    if (b > 0 && std::fabs(halfLength / b) < best) best = std::fabs(halfLength / b);
    return best < 1.0e9f ? best : halfLength;
}

namespace {
ScriptClassTable sPushBoxClass;
} // namespace

bool PushBoxFreeFormComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == Cinder::Crc32("pushboxfreeformcomponent").Value() || Component::IsKestrelType(typeId);
}

VM::VMObject* PushBoxFreeFormComponent::GetKestrelClass() {
    return sPushBoxClass.Get(nullptr, 0);
}

void PushBoxFreeFormComponent::DestroyKestrelClass() {
    sPushBoxClass.Destroy();
}

// params, when given, must point to a whole PushBoxFreeFormParams, as all its bytes are copied.
PushBoxFreeFormComponent::PushBoxFreeFormComponent(int name, ComponentContainer* container, void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
    PSMTX44Identity(&mInteractMtx);
}

PushBoxFreeFormComponent::~PushBoxFreeFormComponent() {
    UnlockAllHitObject();
    StopPushSfx();
    // The phantom leaves its world before the reference held here is dropped. The shape is
    // released separately because Init created it with a reference of its own.
    if (mpPhantom) {
        if (hkpWorld* world = mpPhantom->getWorld()) world->removePhantom(mpPhantom);
        mpPhantom->removeReference();
        mpPhantom = nullptr;
    }
    if (mpPhantomShape) mpPhantomShape->removeReference();
    // A person still pushing lets go of the box at its next frame, and no longer follows its frame.
    if (mpPusher && mpPusher->mpPushBox == this) {
        if (mpPusher->mpAttachMtx == &mInteractMtx) {
            mpPusher->mpAttachMtx = nullptr;
            mpPusher->ClrFlag(PSF_ATTACHED | PSF_ATTACH_MOVE | PSF_ATTACH_ROTATE);
            mpPusher->mbPushAttached = 0;
        }
        mpPusher->mpPushBox = nullptr;
    }
}

void PushBoxFreeFormComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 12, kPushBoxRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

// Makes the box's triggers react to the interact filter and prepares the cast phantom. The body is
// not looked up here: the state is set to initialising and UpdateInitializing keeps trying until
// the body exists.
void PushBoxFreeFormComponent::Init() {
    ComponentContainer* c = mpContainer;
    if (!c) return;
    const int interact = TriggerMgr::ParseCollisionFilterStr("interact");
    for (u32 i = 0; i < c->GetNumComponents(); ++i) {
        Component* comp = c->GetComponent(i);
        if (!comp || u32(comp->GetType()) != TriggerComponent::kTypeId) continue;
        auto* t = static_cast<TriggerComponent*>(comp);
        t->AddCollisionFilter(interact);
        t->CommitCollisionFilter();
    }
    mpMaterial = static_cast<MaterialPropertiesComponent*>(
        c->GetComponentByType(int(MaterialPropertiesComponent::kTypeId)));
    PSMTX44Identity(&mInteractMtx);
    mnUpdateState = STATE_INITIALISING;
    mpPhysical = nullptr, mpBody = nullptr, mpPusher = nullptr, mpSurface = nullptr, mpPushSound = nullptr;
    mnSupporting = 0;
    // The negated comparison catches NaN as well as zero and negative values. The half length
    // sizes the phantom, the cast and the stand distance, so it has to be a usable number before
    // any of them is built.
    if (!(mParams.halflength > 0) || !std::isfinite(mParams.halflength)) {
        OSReport("pushboxfreeform %08x: half length %f is no size; taken as 0.5\n", unsigned(c->GetName()),
                 double(mParams.halflength));
        mParams.halflength = 0.5f;
    }
    const float h = mParams.halflength;
    // The arguments are half extents, so the cast shape is as wide as the box but only half as
    // high. Shape and phantom are made once and kept if Init runs again.
    if (!mpPhantomShape) mpPhantomShape = new hkpBoxShape(hkVector4(h, h / 2, h), 0.05f);
    const Mtx_t* m = c->GetCompMtx();
    Q_t q;
    Q_Mtx(&q, m);
    hkTransform tr;
    tr.setRotation(HavokPhysics::HavokQ_Q(q));
    tr.setTranslation(hkVector4(m->m[3][0], m->m[3][1] + h, m->m[3][2]));
    if (!mpPhantom)
        mpPhantom =
            new hkpSimpleShapePhantom(mpPhantomShape, tr, HavokPhysics::GetCollisionFilter(LAYER_PHANTOM, 0));
    if (hkpWorld* world = HavokPhysics::GetWorld())
        if (!mpPhantom->getWorld()) world->addPhantom(mpPhantom);
    // A phantom kept from an earlier Init still stands at its old place, so the transform is set
    // even though a new one was built with it.
    mpPhantom->setTransform(tr);
    // a box that moves never occludes: its dynamic body's later EnableOcclusion(1) is refused
    c->SetCanOcclude(0);
}

void PushBoxFreeFormComponent::Update(float dt) {
    Component::Update(dt);
    if (mnUpdateState == STATE_INITIALISING)
        UpdateInitializing();
    else if (mnUpdateState == STATE_PUSHING)
        UpdatePushing();
}

// Runs on each update until the container has a physics component with a rigid body, then sets the
// box up once and moves to idle. A plain dynamic component is preferred to a dynamic shape.
void PushBoxFreeFormComponent::UpdateInitializing() {
    ComponentContainer* c = mpContainer;
    if (!c) return;
    auto* phys =
        static_cast<PhysicalBaseComponent*>(c->GetComponentByType(int(PhysicalDynamicComponent::kTypeId)));
    if (!phys)
        phys = static_cast<PhysicalBaseComponent*>(c->GetComponentByType(int(kPhysicalDynamicShapeTypeId)));
    hkpRigidBody* body = phys ? phys->GetRigidBody() : nullptr;
    if (!body) return;
    mpPhysical = phys;
    mpBody = body;
    // Stores this component on the body under its type id, so that code holding only the body can
    // get back to the box.
    HavokPhysics::SetObjectProperty(body, kTypeId, this);
    const Mtx_t* m = c->GetCompMtx();
    const V_t at{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    const float h = mParams.halflength;
    const int n = DoShapeCast(V_t{{at.x, at.y + h, at.z}}, V_t{{at.x, at.y - h, at.z}});
    // The first hit is enough for a starting surface. Its owner cannot be null, because
    // DoShapeCast keeps only objects that have one.
    if (n > 0) mpSurface = SurfacePropertiesComponent::FromComponentContainer(OwnerOf(mapHits[0]));
    // The box slides upright: its rotation is locked.
    const hkpMotion::MotionType own = body->getMotionType();
    // A zero inverse inertia means that no torque can turn the body. It is written under the
    // box-inertia motion and again after the body's own motion type is restored, so the lock does
    // not depend on what the change of type does to the inertia.
    hkMatrix3 locked;
    locked.setZero();
    body->setMotionType(hkpMotion::MOTION_BOX_INERTIA);
    body->setInertiaInvLocal(locked);
    body->setMotionType(own);
    body->setInertiaInvLocal(locked);
    mnUpdateState = STATE_IDLE;
}

// Sweeps the phantom from one point to the other and fills mapHits with the distinct world objects
// it meets, returning how many. Objects without a container and those of the box's own container
// are left out. The first kMaxHits raw hits at most are looked at, so mapHits cannot overflow.
int PushBoxFreeFormComponent::DoShapeCast(const V_t& from, const V_t& to) {
    if (!mpPhantom || !mpPhantom->getWorld()) return 0;
    hkpLinearCastInput input;
    input.m_to = hkVector4(to.x, to.y, to.z);
    input.m_maxExtraPenetration = kCastTolerance;
    input.m_startPointTolerance = kCastTolerance;
    hkpAllCdPointCollector hits;
    mpPhantom->setPositionAndLinearCast(hkVector4(from.x, from.y, from.z), input, hits, nullptr);
    int n = 0;
    const int count = hits.getNumHits() < kMaxHits ? hits.getNumHits() : kMaxHits;
    for (int i = 0; i < count; ++i) {
        const hkpCollidable* root = hits.getHits()[i].m_rootCollidableB;
        const hkpWorldObject* o = root ? static_cast<const hkpWorldObject*>(root->getOwner()) : nullptr;
        if (!o) continue;
        bool known = false;
        for (int k = 0; k < n; ++k)
            known = known || mapHits[k] == o;
        ComponentContainer* owner = OwnerOf(o);
        if (known || !owner || owner == mpContainer) continue;
        mapHits[n++] = const_cast<hkpWorldObject*>(o);
    }
    return n;
}

// While nobody pushes, works out where a person at personPos would stand to grab the box, facing
// its centre. With the person at the origin, an unrotated box at z = 3, halflength 0.5 and
// grabdist 0.6, the stand distance is 1.1 and the place is z = 1.9. Once there is a pusher the
// frame is returned as it is, since FollowBox then maintains it.
Mtx_t* PushBoxFreeFormComponent::GetInteractPos(const V_t* personPos) {
    if (!mpPusher && mpContainer && personPos) {
        const Mtx_t* m = mpContainer->GetCompMtx();
        const V_t at{{m->m[3][0], m->m[3][1], m->m[3][2]}};
        const V_t z = Toward(*personPos, at);
        const V_t up{{0, 1, 0}};
        const V_t side{{up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x}};
        mfStandDist = mParams.grabdist + Extent(mParams.halflength, z, Row(*m, 0), Row(*m, 2));
        SetRow(mInteractMtx, 0, side);
        SetRow(mInteractMtx, 1, up);
        SetRow(mInteractMtx, 2, z);
        SetRow(mInteractMtx, 3, V_t{{at.x - z.x * mfStandDist, at.y, at.z - z.z * mfStandDist}});
    }
    return &mInteractMtx;
}

// Rebuilds the stand frame from the pusher's present direction to the box, so it turns as the
// person moves round. The matrix is changed in place because a person's mpAttachMtx may point
// straight at it.
void PushBoxFreeFormComponent::FollowBox(const V_t& p, const V_t& side, const V_t& forward) {
    if (!mpPusher) return;
    const V_t& pusher = mpPusher->mvPos;
    V_t z{{p.x - pusher.x, 0, p.z - pusher.z}};
    const float dist = std::sqrt(z.x * z.x + z.z * z.z);
    z = Toward(pusher, p);
    const V_t up{{0, 1, 0}};
    const V_t s{{up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x}};
    mfStandDist = mParams.grabdist + Extent(mParams.halflength, z, side, forward);
    // Pressed close, the frame takes the person's own distance, which puts it at their x and z.
    // Using the full stand distance would move them back out.
    const float back = (mvFlags & PULLING_CLOSE) ? dist : mfStandDist;
    SetRow(mInteractMtx, 0, s);
    SetRow(mInteractMtx, 1, up);
    SetRow(mInteractMtx, 2, z);
    SetRow(mInteractMtx, 3, V_t{{p.x - z.x * back, p.y, p.z - z.z * back}});
}

// Clears any velocity left from before, so the box stands still until ApplyPushForce accepts a
// push.
void PushBoxFreeFormComponent::GrabBox() {
    mvPushVelocity = V_t{};
    mvFlags |= GRABBED;
    mnUpdateState = STATE_PUSHING;
    if (mpPhysical) mpPhysical->SetDynamic(1);
    if (mParams.grabmsg && mpContainer) mpContainer->SendMsg(int(mParams.grabmsg), 0);
}

void PushBoxFreeFormComponent::ReleaseBox() {
    // A grab can come before the body was found, which cuts the search short. Going back to
    // initialising resumes it.
    mnUpdateState = mpBody ? STATE_IDLE : STATE_INITIALISING;
    mvFlags &= ~u32(GRABBED);
    if (mpBody && mpContainer) {
        Mtx_t m = *mpContainer->GetLocalMtx();
        const hkTransform t = mpBody->getTransform();
        // Havok's rotation has the axes as columns and Mtx_t has them as rows, so the indices are
        // swapped while copying.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m.m[r][c] = t.getRotation()(c, r);
        SetRow(m, 3, FromHk(t.getTranslation()));
        mpContainer->SetLocalMtx(&m);
        mpContainer->SetFlags(kMovableFlag);
    }
    StopPushSfx();
    if (mParams.releasemsg && mpContainer) mpContainer->SendMsg(int(mParams.releasemsg), 0);
}

// Stores the push as the velocity for the next UpdatePushing and returns 1, or stops the box and
// returns 0. A push is refused when the box is turned off, has no pusher, or the force is missing,
// not finite or too small.
int PushBoxFreeFormComponent::ApplyPushForce(const V_t* force, float) {
    int moved = 0;
    mvFlags &= ~u32(PULLING_CLOSE);
    if ((mvFlags & ENABLED) && force && Finite(*force) && Dot(*force, *force) > kMinForceSq && mpPusher &&
        mpContainer) {
        const Mtx_t* m = mpContainer->GetCompMtx();
        const V_t at{{m->m[3][0], m->m[3][1], m->m[3][2]}};
        const V_t d{{mpPusher->mvPos.x - at.x, mpPusher->mvPos.y - at.y, mpPusher->mvPos.z - at.z}};
        const float dist = std::sqrt(Dot(d, d));
        // d points from the box to the person, so a positive product means the force pulls the box
        // toward them. With a stand distance of 1.1 this applies below 0.89.
        if (dist < mfStandDist - kPullClose && Dot(d, *force) > 0) {
            // Pressed close and pulling away: the box only slides along its side.
            mvFlags |= PULLING_CLOSE;
            // Projecting the force on the frame's side axis removes the part that would drag the
            // box into the person.
            const V_t side = Row(mInteractMtx, 0);
            const float s = Dot(side, *force);
            mvPushVelocity = V_t{{side.x * s, side.y * s, side.z * s}};
        } else {
            mvPushVelocity = *force;
        }
        // MOVING is still clear on the first accepted push, so the sound is asked for from the
        // second push in a row and a single nudge stays silent.
        if (mvFlags & MOVING) mvFlags |= START_SOUND;
        mvFlags |= MOVING;
        moved = 1;
    }
    if (moved) {
        if (mpBody) {
            // The axes and position come from the body, which has already moved, and the axes are
            // read as columns of its rotation.
            const hkTransform t = mpBody->getTransform();
            V_t side{{t.getRotation()(0, 0), t.getRotation()(1, 0), t.getRotation()(2, 0)}};
            V_t fwd{{t.getRotation()(0, 2), t.getRotation()(1, 2), t.getRotation()(2, 2)}};
            FollowBox(FromHk(t.getTranslation()), side, fwd);
        }
        return 1;
    }
    mvFlags &= ~u32(MOVING);
    mvPushVelocity = V_t{};
    StopPushSfx();
    return 0;
}

// The pointer is cleared because UpdatePushing starts a sliding sound only while mpPushSound is
// null.
void PushBoxFreeFormComponent::StopPushSfx() {
    if (mpPushSound) Cinder::Sound::SoundEmitter::Stop(&mpPushSound, 1);
    mpPushSound = nullptr;
}

// Marks the pusher as pressed close, so FollowBox keeps their present distance. The mark lasts
// until the next ApplyPushForce clears it.
void PushBoxFreeFormComponent::SetPersonCollision(PersonSim* person) {
    if (person && person == mpPusher) mvFlags |= PULLING_CLOSE;
}

void PushBoxFreeFormComponent::UpdatePushing() {
    ComponentContainer* c = mpContainer;
    if (!c) return;
    // The supports' messages may run scripts that let go of this box: it stays until the update ends.
    ComponentContainer::Hold hold(c);
    // A zero velocity means that no push was accepted since the last update, and the other branch
    // then brings the box to rest.
    if (mvPushVelocity.x != 0 || mvPushVelocity.y != 0 || mvPushVelocity.z != 0) {
        const Mtx_t* m = c->GetCompMtx();
        FollowBox(V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}}, Row(*m, 0), Row(*m, 2));
        UpdateShapeCastAndSupportingObjects();
        mbSearchOnStop = true;
        if (mpBody) {
            // The body is woken first because a sleeping one would not be simulated. Only x and z
            // of the push are used, so it never lifts the box.
            mpBody->activate();
            mpBody->setLinearVelocity(hkVector4(mvPushVelocity.x, 0, mvPushVelocity.z));
        }
        if (mvFlags & START_SOUND) {
            mvFlags &= ~u32(START_SOUND);
            // The sound depends on both the box's material and the surface below, and 0 means that
            // the pair has none. An emitter already playing is left alone, as START_SOUND comes
            // again with every further push.
            if (mpMaterial && mpSurface && !mpPushSound) {
                const u32 sound = mpMaterial->GetMaterialAttribute(int(mpSurface->Params()->materialname),
                                                                   int(kSlidingSound), 1.0f);
                if (sound) {
                    const V_t at{{m->m[3][0], m->m[3][1], m->m[3][2]}};
                    Cinder::Sound::SoundEmitter::Start(int(sound), &at, nullptr, &mpPushSound);
                }
            }
        }
    } else {
        if (mpBody) {
            // At rest the container takes over the body's rotation and position, so the visible
            // object catches up with where physics left the box.
            Mtx_t m = *c->GetLocalMtx();
            const hkTransform t = mpBody->getTransform();
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    m.m[r][k] = t.getRotation()(k, r);
            SetRow(m, 3, FromHk(t.getTranslation()));
            c->SetLocalMtx(&m);
            c->SetFlags(kMovableFlag);
            mpBody->activate();
            mpBody->setLinearVelocity(hkVector4(0, 0, 0));
        }
        // The last pushed step moved the box on: what it rests on is looked for once more.
        if (mbSearchOnStop) UpdateShapeCastAndSupportingObjects();
    }
    // Each push lasts one update; without this the box would slide on after the pushes end.
    mvPushVelocity = V_t{};
}

// Looks below the box and compares the containers found with those of the last search. Ones no
// longer there get endsupportmsg and are released, new ones are locked and get startsupportmsg,
// and those in both lists keep their lock and hear nothing.
void PushBoxFreeFormComponent::UpdateShapeCastAndSupportingObjects() {
    // Where the body is: while pushed, the object's matrix is still the one the push started from.
    const Mtx_t* m = mpContainer->GetCompMtx();
    const V_t at = mpBody ? FromHk(mpBody->getTransform().getTranslation()) : V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    mbSearchOnStop = false;
    const float h = mParams.halflength;
    // The cast runs from one half length above the position to one below. With h = 0.5 and the box
    // at y = 2, the phantom's centre goes from 2.5 to 1.5.
    const int n = DoShapeCast(V_t{{at.x, at.y + h, at.z}}, V_t{{at.x, at.y - h, at.z}});
    ComponentContainer* now[kMaxHits] = {};
    for (int i = 0; i < n; ++i)
        now[i] = OwnerOf(mapHits[i]);
    // The surface for the sliding sound is the first one found among the hits, or null when none
    // of them has one.
    mpSurface = nullptr;
    for (int i = 0; i < n && !mpSurface; ++i)
        mpSurface = SurfacePropertiesComponent::FromComponentContainer(now[i]);
    // The messages may run scripts that delete objects: the old list is taken out first, and each
    // container is held while it hears its message.
    ComponentContainer* old[kMaxHits];
    const int oldCount = mnSupporting;
    std::memcpy(old, mapSupporting, sizeof old);
    mnSupporting = 0;
    for (int i = 0; i < n; ++i)
        mapSupporting[mnSupporting++] = now[i];
    for (int i = 0; i < oldCount; ++i) {
        bool still = false;
        for (int k = 0; k < n; ++k)
            still = still || now[k] == old[i];
        if (still) continue;
        {
            ComponentContainer::Hold hold(old[i]);
            old[i]->SendMsg(int(mParams.endsupportmsg), 0);
        }
        // Pairs with the Lock taken when this container was first found under the box.
        old[i]->Release();
    }
    for (int i = 0; i < n; ++i) {
        bool known = false;
        for (int k = 0; k < oldCount; ++k)
            known = known || old[k] == now[i];
        if (known) continue;
        now[i]->Lock();
        // The lock alone is not enough here: a script run by the message may turn this box off,
        // and UnlockAllHitObject would then release it.
        ComponentContainer::Hold hold(now[i]);
        now[i]->SendMsg(int(mParams.startsupportmsg), 0);
    }
}

// Releases the supports without sending endsupportmsg. The count is zeroed and the list copied
// first, so a release that leads back here finds an empty list and releases nothing twice.
void PushBoxFreeFormComponent::UnlockAllHitObject() {
    const int n = mnSupporting;
    ComponentContainer* old[kMaxHits];
    std::memcpy(old, mapSupporting, sizeof old);
    mnSupporting = 0;
    for (int i = 0; i < n; ++i)
        if (old[i]) old[i]->Release();
}

// Forgetting the supports makes the next search treat whatever lies under the box as new, so
// startsupportmsg is sent again.
void PushBoxFreeFormComponent::TurnOn() {
    UnlockAllHitObject();
    mvFlags |= ENABLED;
}

// With ENABLED cleared, ApplyPushForce refuses its next push and stops the box and its sound.
void PushBoxFreeFormComponent::TurnOff() {
    UnlockAllHitObject();
    mvFlags &= ~u32(ENABLED);
}

void PushBoxFreeFormComponent::Message(int msg) {
    // A box with no start or stop message set has 0 there, which an empty message would otherwise
    // match.
    if (!msg) return;
    if (u32(msg) == mParams.startmessage)
        TurnOn();
    else if (u32(msg) == mParams.stopmessage)
        TurnOff();
}

// One half length above the box's position, the same height at which Init puts the phantom.
void PushBoxFreeFormComponent::PlacePhantom(const V_t& position) {
    if (mpPhantom) mpPhantom->setPosition(hkVector4(position.x, position.y + mParams.halflength, position.z));
}

// Moves the container without turning it: only the position row changes in the local and world
// matrices. SetRow does not touch the fourth column, so that element is set by hand.
void PushBoxFreeFormComponent::SetPlace(const V_t& position) {
    if (!mpContainer) return;
    Mtx_t local = *mpContainer->GetLocalMtx();
    SetRow(local, 3, position);
    local.m[3][3] = 1;
    mpContainer->SetLocalMtx(&local);
    Mtx_t world = *mpContainer->GetCompMtx();
    SetRow(world, 3, position);
    world.m[3][3] = 1;
    mpContainer->Beam(&world);
    mpContainer->SetFlags(kMovableFlag);
}

// PersistenceLoad reads the same layout: isactive at byte 0, the position at 4, 8 and 12, and the
// flags at 16.
void* PushBoxFreeFormComponent::PersistenceSave(void* cursor) {
    const Mtx_t* m = mpContainer ? mpContainer->GetCompMtx() : &mInteractMtx;
    cursor = SaveWord(cursor, mParams.isactive);
    for (int i = 0; i < 3; ++i)
        cursor = SaveFloat(cursor, m->m[3][i]);
    return SaveWord(cursor, 1); // the persistence flags
}

void* PushBoxFreeFormComponent::PersistenceLoad(void* cursor) {
    const auto* in = static_cast<const u8*>(cursor);
    const u32 active = ReadBE32(in), flags = ReadBE32(in + 16);
    const V_t pos{{ReadBEF32(in + 4), ReadBEF32(in + 8), ReadBEF32(in + 12)}};
    mParams.isactive = active;
    UnlockAllHitObject();
    if (Finite(pos)) {
        SetPlace(pos);
        // Whatever owns the body, the body goes where the object now stands.
        if (mpContainer) {
            // A dynamic component places the body itself from the flags and the new matrix;
            // otherwise a body already found is moved directly.
            if (auto* dyn = static_cast<PhysicalDynamicComponent*>(
                    mpContainer->GetComponentByType(int(PhysicalDynamicComponent::kTypeId))))
                dyn->HandlePersistanceFlags(flags, mpContainer->GetCompMtx());
            else if (mpBody)
                mpBody->setPosition(hkVector4(pos.x, pos.y, pos.z));
        }
        PlacePhantom(pos);
    } else {
        OSReport("pushboxfreeform %08x: the saved place is not a position; the box stays where it is\n",
                 unsigned(mpContainer ? mpContainer->GetName() : 0));
    }
    if (active)
        TurnOn();
    else
        TurnOff();
    // The cursor moves on by the full record even when the position was refused, so whatever is
    // read next starts at the right byte.
    return const_cast<u8*>(in) + kPersistenceSize;
}

// Puts the box back at the position in its instance record, leaving its rotation as it is, and
// then turns it on or off by isactive.
void PushBoxFreeFormComponent::PersistenceReset() {
    UnlockAllHitObject();
    if (mpContainer)
        if (const ::RomInstance* r = mpContainer->GetRomInstance()) {
            const V_t pos = r->position;
            SetPlace(pos);
            // The body goes back with the object, whichever of the two components is reset first.
            if (auto* dyn = static_cast<PhysicalDynamicComponent*>(
                    mpContainer->GetComponentByType(int(PhysicalDynamicComponent::kTypeId))))
                dyn->HandlePersistanceFlags(1, mpContainer->GetCompMtx());
            PlacePhantom(pos);
        }
    if (mParams.isactive)
        TurnOn();
    else
        TurnOff();
}

namespace {

class PushBoxFreeFormComponentFactory : public ComponentFactory {
  public:
    // Runs while globals are constructed, so the factory is already listed when Create is called
    // to register the type and its parameter table.
    PushBoxFreeFormComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(PushBoxFreeFormComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(PushBoxFreeFormComponent::kTypeId),
                                        int(sizeof(PushBoxFreeFormParams)), kPushBoxRows, 12);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new PushBoxFreeFormComponent(name, container, params);
    }
    int GetPriority() override { return 15; }
};

PushBoxFreeFormComponentFactory gPushBoxFreeFormCompFact;

} // namespace

// A call to this empty function from elsewhere makes the linker keep this object file, and with it
// the global factory that nothing else refers to by name.
void PushBoxFreeFormComponentFactoryForceLink() {}
