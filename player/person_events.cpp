/*
 * Turns what happens around a level object into messages, through three components. The vision
 * component looks on each update for a player's head or body in its view. The event box puts a
 * mesh body or an axis-aligned phantom into the physics world; overlap callbacks reach Count,
 * which just sets flags, and a later step in Update sends the messages. The first-person listener
 * sends its message from Hit, limited by its once setting or a delay.
 */
#include "player/person_events.h"

#include <cmath>
#include <cstddef>

#include "character/person_sim.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/rom_instance.h"
#include "physics/ics_str.h"
#include "host/os/os.h"
#include "objects/zone_component.h"
#include "physics/havok_physics.h"
#include "player/player_mgr.h"

namespace {
#define VROW(field, type) LEVEL_ROW(VisionParams, field, type)
const ComponentStructDescEntry kVisionRows[7] = {
    VROW(startOn, CFT_WORD),   VROW(turnOnMessage, CFT_WORD), VROW(turnOffMessage, CFT_WORD),
    VROW(fovCosine, CFT_COS_HALF), VROW(viewRange, CFT_FLOAT), VROW(enterMessage, CFT_WORD),
    VROW(lostMessage, CFT_WORD),
};
#undef VROW
#define PROW(field) LEVEL_ROW(PersonEventBoxParams, field, CFT_WORD)
const ComponentStructDescEntry kBoxRows[9] = {
    PROW(startOn), PROW(useCollisionMesh), PROW(onMessage),  PROW(offMessage),   PROW(once),
    PROW(namedOnly), PROW(actorname),      PROW(hitMessage), PROW(leaveMessage),
};
#undef PROW
#define FROW(field, type) LEVEL_ROW(FPIListenerParams, field, type)
const ComponentStructDescEntry kFpiRows[5] = {
    FROW(once, CFT_WORD), FROW(fpiValue, CFT_WORD), FROW(listening, CFT_WORD),
    FROW(delay, CFT_FLOAT), FROW(message, CFT_WORD),
};
#undef FROW

LevelFactory<VisionComponent> gVisionCompFact(VisionComponent::kTypeId, sizeof(VisionParams), kVisionRows, 7);
LevelFactory<FPIListenerComponent> gFPIListenerCompFact(FPIListenerComponent::kTypeId, sizeof(FPIListenerParams),
                                                        kFpiRows, 5);

// The person event boxes' shared listener, and the callback shape of those that use a collision mesh.
class PersonEventBoxListener : public hkpPhantomOverlapListener {
  public:
    void collidableAddedCallback(const hkpCollidableAddedEvent& e) override { Event(e.m_phantom, e.m_collidable, true); }
    void collidableRemovedCallback(const hkpCollidableRemovedEvent& e) override {
        // A removal whose matching add was not accepted is dropped; otherwise Count would take
        // away an occupant it had not counted.
        if (e.m_collidableWasAdded) Event(e.m_phantom, e.m_collidable, false);
    }

  private:
    static void Event(const hkpPhantom* phantom, const hkpCollidable* other, bool enter) {
        auto* box = phantom ? static_cast<PersonEventBoxComponent*>(HavokPhysics::GetObjectPropertyPtr(
                                  phantom, PersonEventBoxComponent::kProperty))
                            : nullptr;
        if (box) box->Count(other, enter);
    }
};

// The mesh box's counterpart to the listener: it finds its component through the shape's user data
// instead of a phantom property.
class PersonEventPCS : public hkpPhantomCallbackShape {
  public:
    void phantomEnterEvent(const hkpCollidable*, const hkpCollidable* other, const hkpCollisionInput&) override {
        if (auto* box = Box()) box->Count(other, true);
    }
    void phantomLeaveEvent(const hkpCollidable*, const hkpCollidable* other) override {
        if (auto* box = Box()) box->Count(other, false);
    }

  private:
    PersonEventBoxComponent* Box() const {
        return reinterpret_cast<PersonEventBoxComponent*>(uintptr_t(getUserData()));
    }
};

class PersonEventBoxFactory : public LevelFactory<PersonEventBoxComponent> {
  public:
    PersonEventBoxFactory()
        : BlockFactory(PersonEventBoxComponent::kTypeId, sizeof(PersonEventBoxParams), kBoxRows, 9) {}
    ~PersonEventBoxFactory() override { delete mpListener; }
    // The listener is made on the first request and shared by the phantom boxes; the factory owns
    // it, so no box may delete it.
    PersonEventBoxListener* RequestListener() {
        if (!mpListener) mpListener = new PersonEventBoxListener;
        return mpListener;
    }

  private:
    PersonEventBoxListener* mpListener = nullptr;
};
PersonEventBoxFactory gPersonEventBoxCompFact;

V_t Position(const ComponentContainer* c) {
    const Mtx_t* m = c->GetCompMtx();
    return V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
}
} // namespace

// ---- vision ---------------------------------------------------------------------------------------------

VisionComponent::VisionComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kVisionRows, 7) {}

void VisionComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.turnOnMessage)
        TurnOn();
    else if (u32(msg) == mParams.turnOffMessage)
        TurnOff();
}

void* VisionComponent::PersistenceLoad(void* cursor) {
    // on or off as saved; what it saw is forgotten either way
    mbOn = LoadWord(cursor) ? 1 : 0;
    // A player still in view after loading counts as newly seen, so enterMessage goes out again.
    mbSeen = 0;
    return cursor;
}

// Tests range, then cone, then line of sight, so the ray is cast just for points that pass the
// cheaper tests. axis must have unit length: a fovCosine of 0.5 then accepts points up to 60
// degrees off it. A point exactly at the eye has a dot product of 0.
bool VisionComponent::Visible(const V_t& eye, const V_t& axis, const V_t& point) const {
    V_t d{{point.x - eye.x, point.y - eye.y, point.z - eye.z}};
    const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(dist < mParams.viewRange)) return false;
    if (dist > 0) d.x /= dist, d.y /= dist, d.z /= dist;
    if (d.x * axis.x + d.y * axis.y + d.z * axis.z < mParams.fovCosine) return false;
    return HavokPhysics::DoRayCast(&eye, &point, kRayFilterInfo, nullptr, nullptr, nullptr) == 0;
}

void VisionComponent::Update(float dt) {
    Component::Update(dt);
    if (!mbOn || !mpContainer) return;
    const Mtx_t* m = mpContainer->GetCompMtx();
    const V_t eye = Position(mpContainer);
    const V_t axis{{m->m[2][0], m->m[2][1], m->m[2][2]}};
    bool visible = false;
    const int players = PlayerMgr::GetNumberOfPlayers();
    // One visible point of one player is enough, and mbSeen is shared: if one player leaves the
    // view while another stays, no lostMessage is sent.
    for (int i = 0; i < players && !visible; ++i) {
        PersonSim* p = PlayerMgr::GetPersonSim(i);
        if (!p) continue;
        V_t points[2];
        p->GetHeadPosition(&points[0]);
        p->GetBodyPosition(&points[1]);
        for (const V_t& point : points)
            if (Visible(eye, axis, point)) {
                visible = true;
                break;
            }
    }
    if (visible && !mbSeen) {
        mbSeen = 1;
        Send(mParams.enterMessage, 0);
    } else if (!visible && mbSeen) {
        mbSeen = 0;
        Send(mParams.lostMessage, 0);
    }
}

// ---- person event box ---------------------------------------------------------------------------------

PersonEventBoxComponent::PersonEventBoxComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kBoxRows, 9) {}

PersonEventBoxComponent::~PersonEventBoxComponent() {
    DestroyPhantom();
}

bool PersonEventBoxComponent::CalcMinMax(V_t* min, V_t* max) const {
    return Zone_InstanceBox(mpContainer, min, max);
}

// Does nothing while a body or phantom exists or the world or container is missing. Update calls
// it as long as the box is on without one, so a box switched on before the world exists is built
// later.
void PersonEventBoxComponent::CreatePhantom() {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (mpBody || mpPhantom || !world || !mpContainer) return;
    const u32 filter = mParams.namedOnly ? kFilterNamed : kFilterAll;
    if (mParams.useCollisionMesh) {
        const RomInstance* r = mpContainer->GetRomInstance();
        IcsStr* ics = r ? IcsStr::Create(RomInstance_IcsName(r), 0, 0) : nullptr;
        hkpShape* mesh = ics ? ics->GetShape() : nullptr;
        if (!mesh) {
            OSReport("PersonEventBoxComponent %08x of %08x: the object has no collision mesh; the box stays off\n",
                     unsigned(mvName), unsigned(mpContainer->GetName()));
            if (ics) ics->Delete(0);
            // Clearing startOn as well keeps PersistenceReset from switching the box on again; an
            // onMessage or a load still can, and leads back here.
            mParams.startOn = 0;
            mnEventFlags &= ~u32(ON);
            return;
        }
        auto* pcs = new PersonEventPCS;
        pcs->setUserData(hkUint64(uintptr_t(this)));
        auto* bv = new hkpBvShape(mesh, pcs);
        // The bounding shape holds its own reference to pcs, so the creator's is given up here, as
        // is that of bv once the body has it.
        pcs->removeReference();
        mpBody = HavokPhysics::CreateRigidBody(bv, mpContainer->GetCompMtx(), filter, hkpMotion::MOTION_FIXED, nullptr,
                                               nullptr, nullptr);
        bv->removeReference();
        ics->Delete(0);
        if (mpBody) world->addEntity(mpBody);
        return;
    }
    V_t min, max;
    if (!CalcMinMax(&min, &max)) {
        OSReport("PersonEventBoxComponent %08x of %08x: the object has no placed instance with a finite box; the "
                 "box stays off\n",
                 unsigned(mvName), unsigned(mpContainer->GetName()));
        // startOn stays as it is here, so a reset tries the box again.
        mnEventFlags &= ~u32(ON);
        return;
    }
    auto* phantom = new hkpAabbPhantom(hkAabb(hkVector4(min.x, min.y, min.z, 0), hkVector4(max.x, max.y, max.z, 0)),
                                       filter);
    // Adding the phantom to the world can report overlaps at once, so the property and the
    // listener have to be in place before that.
    HavokPhysics::SetObjectProperty(phantom, kProperty, this);
    phantom->addPhantomOverlapListener(gPersonEventBoxCompFact.RequestListener());
    mpPhantom = phantom;
    world->addPhantom(phantom);
}

// Clears each pointer before taking the object out of the world, then drops the reference held
// since creation. It can be called again without effect.
void PersonEventBoxComponent::DestroyPhantom() {
    if (hkpRigidBody* body = mpBody) {
        mpBody = nullptr;
        if (hkpWorld* w = body->getWorld()) w->removeEntity(body);
        body->removeReference();
    }
    if (hkpAabbPhantom* phantom = mpPhantom) {
        mpPhantom = nullptr;
        if (hkpWorld* w = phantom->getWorld()) w->removePhantom(phantom);
        phantom->removeReference();
    }
}

// With a named actor, each matching enter or leave sets its flag and nothing is counted; colliders
// that are not entities are ignored. Otherwise the first enter and the last leave set the flags:
// two bodies enter, one leaves, the count goes from 2 to 1 and LEFT stays clear.
void PersonEventBoxComponent::Count(const hkpCollidable* other, bool enter) {
    if (mParams.namedOnly && mParams.actorname) {
        const hkpCollidable* root = other ? other->getRootCollidable() : nullptr;
        if (!root || root->getType() != HK_BROADPHASE_HANDLE_ENTITY) return;
        const hkpWorldObject* owner = root->getOwner();
        if (!owner || u32(HavokPhysics::GetObjectName(owner)) != mParams.actorname) return;
        mnEventFlags |= enter ? ENTERED : LEFT;
        return;
    }
    if (enter) {
        if (++mnOccupants == 1) mnEventFlags |= ENTERED;
    } else if (mnOccupants > 0) {
        if (--mnOccupants == 0) mnEventFlags |= LEFT;
    }
}

void PersonEventBoxComponent::Update(float dt) {
    Component::Update(dt);
    if (!mpContainer) return;
    const bool on = (mnEventFlags & ON) != 0;
    if (on && !mpBody && !mpPhantom) CreatePhantom();
    if (!on && (mpBody || mpPhantom)) {
        DestroyPhantom();
        // Whoever was inside is not carried over to the next phantom, which counts from 0.
        mnOccupants = 0;
    }
    if (on && mpContainer->IsMovable()) {
        if (mpBody) {
            const Mtx_t* m = mpContainer->GetCompMtx();
            Q_t q;
            Q_Mtx(&q, m);
            mpBody->setPositionAndRotation(hkVector4(m->m[3][0], m->m[3][1], m->m[3][2]), HavokPhysics::HavokQ_Q(q));
        } else if (mpPhantom) {
            V_t min, max;
            if (CalcMinMax(&min, &max))
                mpPhantom->setAabb(hkAabb(hkVector4(min.x, min.y, min.z, 0), hkVector4(max.x, max.y, max.z, 0)));
        }
    }
    // An enter and a leave between two updates cancel out: a body that passes through in that time
    // causes neither message.
    if ((mnEventFlags & (ENTERED | LEFT)) == (ENTERED | LEFT)) mnEventFlags &= ~u32(ENTERED | LEFT);
    // The message sent by Left can remove this object. The container is therefore kept in a local,
    // and if it is gone Update returns before touching a member again.
    ComponentContainer* own = mpContainer;
    ComponentContainer::Hold hold(own);
    if (mnEventFlags & LEFT) {
        Left();
        if (LevelSend::Gone(own)) return;
    }
    if (mnEventFlags & ENTERED) Hit();
}

void PersonEventBoxComponent::Left() {
    // Decided before LEAVE_SENT is set, or once would block the first message too. The flags are
    // settled before Send because the component may not outlive it; Hit keeps the same order.
    const bool send = mParams.leaveMessage && !(mParams.once && (mnEventFlags & LEAVE_SENT));
    mnEventFlags |= LEAVE_SENT;
    mnEventFlags &= ~u32(LEFT);
    if (send) Send(mParams.leaveMessage, 0);
}

void PersonEventBoxComponent::Hit() {
    const bool send = mParams.hitMessage && !(mParams.once && (mnEventFlags & ENTER_SENT));
    mnEventFlags |= ENTER_SENT;
    mnEventFlags &= ~u32(ENTERED);
    if (send) Send(mParams.hitMessage, 0);
}

// Just changes the ON flag; the body or phantom is built or removed in the next Update.
void PersonEventBoxComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.onMessage)
        mnEventFlags |= ON;
    else if (u32(msg) == mParams.offMessage)
        mnEventFlags &= ~u32(ON);
}

void* PersonEventBoxComponent::PersistenceSave(void* cursor) {
    cursor = SaveWord(cursor, (mnEventFlags & ON) ? 1u : 0u);
    return SaveWord(cursor, (mnEventFlags & ENTER_SENT) ? 1u : 0u);
}

// Reads the words in the order PersistenceSave wrote them. LEAVE_SENT is not saved and keeps its
// present value, while an ENTERED or LEFT still waiting is dropped.
void* PersonEventBoxComponent::PersistenceLoad(void* cursor) {
    const u32 on = LoadWord(cursor), sent = LoadWord(cursor);
    mnEventFlags = (mnEventFlags & LEAVE_SENT) | (on ? u32(ON) : 0u) | (sent ? u32(ENTER_SENT) : 0u);
    return cursor;
}

// Forgets ENTER_SENT but not LEAVE_SENT: with once, the hit message can go out again and a leave
// already marked stays silent.
void PersonEventBoxComponent::PersistenceReset() {
    mnEventFlags = (mnEventFlags & LEAVE_SENT) | (mParams.startOn ? u32(ON) : 0u);
}

// ---- first-person listener ----------------------------------------------------------------------------

FPIListenerComponent::FPIListenerComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kFpiRows, 5) {}

void FPIListenerComponent::Update(float dt) {
    Component::Update(dt);
    mfSinceTrigger += dt;
}

// The time since the last trigger is not saved, so a delay goes on from the value the component
// holds.
void* FPIListenerComponent::PersistenceLoad(void* cursor) {
    mbTriggered = LoadWord(cursor) ? 1 : 0;
    return cursor;
}

// With once, one message goes out until mbTriggered is cleared. Otherwise a hit is dropped until
// delay has passed since the last accepted one: with a delay of 2, hits at 0, 1.5 and 2.5 send at
// 0 and 2.5.
void FPIListenerComponent::Hit() {
    if (mParams.once ? mbTriggered != 0 : (mbTriggered && mfSinceTrigger < mParams.delay)) return;
    mbTriggered = 1;
    mfSinceTrigger = 0;
    Send(mParams.message, 0);
}

// A reference to this empty function makes the linker take in this object file, and with it the
// factories defined above.
void PersonEventsForceLink() {}
