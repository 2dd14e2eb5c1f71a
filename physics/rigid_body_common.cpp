/*
 * Converts poses between containers and bodies, drives bodies toward a pose, and keeps components
 * in per-level lists that decide how they are updated. Each list is doubly linked behind a
 * sentinel, and Relink moves components between lists, keeping mvList in step with the links. Wake
 * and RigidBody_MovableChanged send a component back to pending, so that a later Update chooses
 * its list afresh. Create must run before Update, which does nothing for a level whose pending or
 * active sentinel is missing.
 */
#include "physics/rigid_body_common.h"

#include <cmath>

#include "core/components/component_container.h"
#include "core/quat.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"

namespace RigidBodyPose {

void OfMtx(const Mtx_t* m, V_t* position, Q_t* rotation) {
    *position = V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    Q_Mtx(rotation, m);
}

void OfBody(const hkpRigidBody* body, V_t* position, Q_t* rotation) {
    const hkVector4 p = body->getPosition();
    *position = V_t{{p(0), p(1), p(2)}};
    Q_HavokQ(rotation, body->getRotation());
}

void Place(hkpRigidBody* body, const V_t& position, const Q_t& rotation) {
    body->setPositionAndRotation(hkVector4(position.x, position.y, position.z), HavokPhysics::HavokQ_Q(rotation));
}

bool Same(const V_t& pa, const Q_t& qa, const V_t& pb, const Q_t& qb) {
    constexpr float t = 0.01f;
    // Written as a negated "less than" so that a NaN coordinate counts as different.
    if (!(std::fabs(pa.x - pb.x) < t && std::fabs(pa.y - pb.y) < t && std::fabs(pa.z - pb.z) < t)) return false;
    const auto near = [&](float s) {
        return std::fabs(qa.x - s * qb.x) < t && std::fabs(qa.y - s * qb.y) < t && std::fabs(qa.z - s * qb.z) < t &&
               std::fabs(qa.w - s * qb.w) < t;
    };
    // Both signs are tried: (0, 0, 0, 1) against (0, 0, 0, -1) differs by 2 in w with s = 1, but
    // matches with s = -1.
    return near(1) || near(-1);
}

void KeyFrame(hkpRigidBody* body, const V_t& position, const Q_t& rotation, float dt) {
    // The floor keeps the inverse step at 60 or less, so a zero or tiny dt cannot produce a
    // division by zero or a huge velocity.
    const float step = dt < 1.0f / 60 ? 1.0f / 60 : dt;
    // This sets velocities and does not move the body; the physics step carries it there. The
    // velocities stay until the next keyframe or StopBody.
    hkpKeyFrameUtility::applyHardKeyFrame(hkVector4(position.x, position.y, position.z),
                                          HavokPhysics::HavokQ_Q(rotation), 1.0f / step, body);
}

void StopBody(hkpRigidBody* body) {
    body->setLinearVelocity(hkVector4(0, 0, 0));
    body->setAngularVelocity(hkVector4(0, 0, 0));
}

} // namespace RigidBodyPose

void RigidBody_TraceMove(const ComponentContainer* c, V_t* traced) {
    const Mtx_t* m = c->GetCompMtx();
    const float dx = m->m[3][0] - traced->x, dy = m->m[3][1] - traced->y, dz = m->m[3][2] - traced->z;
    // Compares squares: 0.25 is 0.5 squared. The traced point stays put until a report, so slow
    // drift adds up: 0.3 units gives 0.09 and is silent, 0.6 gives 0.36 and is reported.
    if (dx * dx + dy * dy + dz * dz <= 0.25f) return;
    *traced = V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    OSHost_Trace("physics: %08x moves to %.2f %.2f %.2f\n", unsigned(c->GetName()), double(traced->x),
                 double(traced->y), double(traced->z));
}

void RigidBody_MovableChanged(RigidBodyFactory* factory, Component* c, hkpRigidBody* body, bool inWorld,
                              bool movable) {
    // A body outside the world keeps its motion type here; the component is relinked either way.
    if (body && inWorld)
        body->setMotionType(movable ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED,
                            HK_ENTITY_ACTIVATION_DO_ACTIVATE, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
    factory->Relink(c, RigidBodyFactory::PENDING);
}

// ---- the factory ------------------------------------------------------------------------------------

void RigidBodyFactory::Create() {
    ComponentFactory::Create();
    for (int l = 0; l < kLevels; ++l) {
        // The null checks let a repeated Create keep the existing sentinels and the components
        // linked behind them.
        if (!mapActive[l]) mapActive[l] = new Component(0, nullptr);
        if (!mapResting[l]) mapResting[l] = new Component(0, nullptr);
        if (!mapActive[l] || !mapResting[l]) OSReport("RigidBodyFactory::Create - Error, no memory for a list\n");
    }
}

Component* RigidBodyFactory::Head(List list, int level) const {
    if (level < 0 || level >= kLevels) return nullptr;
    return list == PENDING ? GetHead(level) : list == ACTIVE ? mapActive[level] : mapResting[level];
}

// The target head is looked up before anything is unlinked, so an unknown level leaves the
// component in its present list. A component without a container goes to level 0.
void RigidBodyFactory::Relink(Component* c, List list) {
    if (!c) return;
    ComponentContainer* owner = c->GetContainer();
    Component* head = Head(list, owner ? owner->GetLevel() : 0);
    if (!head || head == c) return;
    if (Component* p = c->GetPrev()) p->SetNext(c->GetNext());
    if (Component* n = c->GetNext()) n->SetPrev(c->GetPrev());
    // Read after the unlink: if the component was already first in this list, an earlier read
    // would return the component itself and link it to itself.
    Component* first = head->GetNext();
    c->SetPrev(head);
    c->SetNext(first);
    head->SetNext(c);
    if (first) first->SetPrev(c);
    static_cast<RigidBodyComponent*>(c)->mvList = list;
}

int RigidBodyFactory::Count(List list, int level) {
    int n = 0;
    if (Component* h = Head(list, level))
        for (Component* x = h->GetNext(); x; x = x->GetNext())
            ++n;
    return n;
}

void RigidBodyFactory::Update(float dt, int level) {
    Component* pending = Head(PENDING, level);
    Component* active = Head(ACTIVE, level);
    if (!pending || !active) return;
    for (Component* c = pending->GetNext(); c;) {
        UpdateHeld(c, dt);
        // Read after the update, which may change the links, and before Relink, which overwrites
        // them.
        Component* next = c->GetNext();
        auto* r = static_cast<RigidBodyComponent*>(c);
        if (r->IsLoaded()) {
            Relink(c, r->IsNeedUpdate() ? ACTIVE : RESTING);
            // Fixed components also go to resting, but are not traced, because the base IsAtRest
            // returns false.
            if (r->IsAtRest()) Trace("rests", c);
        }
        c = next;
    }
    for (Component* c = active->GetNext(); c;) {
        UpdateHeld(c, dt);
        Component* next = c->GetNext();
        if (static_cast<RigidBodyComponent*>(c)->IsAtRest()) {
            Relink(c, RESTING);
            Trace("rests", c);
        }
        c = next;
    }
    if (!mbHoldsResting) return;
    if (Component* resting = Head(RESTING, level))
        for (Component* c = resting->GetNext(); c; c = c->GetNext())
            static_cast<RigidBodyComponent*>(c)->Hold(dt);
}

void RigidBodyFactory::Trace(const char* what, Component* c) {
    ComponentContainer* owner = c->GetContainer();
    if (!owner) return;
    const Mtx_t* m = owner->GetCompMtx();
    OSHost_Trace("physics: %08x %s at %.2f %.2f %.2f\n", unsigned(owner->GetName()), what, double(m->m[3][0]),
                 double(m->m[3][1]), double(m->m[3][2]));
}

// Does nothing unless the component is resting, so repeated calls are harmless. It goes to
// pending, not straight to active, so that Update checks IsLoaded and IsNeedUpdate again.
void RigidBodyFactory::Wake(Component* c) {
    if (ListOf(c) != RESTING) return;
    Relink(c, PENDING);
    Trace("wakes", c);
}
