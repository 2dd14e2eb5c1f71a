// Physics kit: contact listeners and their events.
//
// Events are gathered while the world steps and delivered before stepDeltaTime returns, once per
// new contact point; a listener may remove bodies, listeners or change motion types from inside.
#pragma once
#include "host/physkit/hk_world_object.h"

class hkpRigidBody;

// A contact point: position, separating normal (pointing from B to A) with the distance in w.
struct hkContactPoint {
    const hkVector4& getPosition() const { return m_position; }
    const hkVector4& getNormal() const { return m_separatingNormal; }
    const hkVector4& getSeparatingNormal() const { return m_separatingNormal; }
    hkReal getDistance() const { return m_separatingNormal(3); }
    hkVector4 m_position;
    hkVector4 m_separatingNormal;
};

// A new contact point, before the solver acts on it.
struct hkpContactPointAddedEvent {
    const hkpCdBody* m_bodyA;
    const hkpCdBody* m_bodyB;
    hkpRigidBody* m_callbackFiredFrom; // the body whose listener runs, or null for a world listener
    const hkContactPoint* m_contactPoint;
    // Relative normal velocity of A against B at the point (negative while they approach).
    hkReal m_projectedVelocity;
    const hkContactPoint& getContactPoint() const { return *m_contactPoint; }
};

struct hkpContactPointRemovedEvent {
    hkpRigidBody* m_bodyA;
    hkpRigidBody* m_bodyB;
};

// Contact point event: the two bodies, the point and its separating velocity.
struct hkpContactPointEvent {
    hkpRigidBody* getBody(int i) const { return m_bodies[i]; }
    hkReal getSeparatingVelocity() const { return m_separatingVelocity; }
    hkpRigidBody* m_bodies[2];
    const hkContactPoint* m_contactPoint;
    hkReal m_separatingVelocity;
    int m_source; // 0: the first body's listener, 1: the second's, 2: the world's
};

// Two bodies started (collisionAdded) or stopped (collisionRemoved) touching.
struct hkpCollisionEvent {
    hkpRigidBody* getBody(int i) const { return m_bodies[i]; }
    hkpRigidBody* m_bodies[2];
    int m_source;
};

class hkpContactListener {
  public:
    virtual void contactPointCallback(const hkpContactPointEvent& event) {}
    virtual void collisionAddedCallback(const hkpCollisionEvent& event) {}
    virtual void collisionRemovedCallback(const hkpCollisionEvent& event) {}
    virtual ~hkpContactListener() = default;
    virtual void contactPointAddedCallback(hkpContactPointAddedEvent& event) {}
    virtual void contactPointRemovedCallback(hkpContactPointRemovedEvent& event) {}
    virtual void contactProcessCallback() {}
};
