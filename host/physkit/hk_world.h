// Physics kit: the world.
//
// stepDeltaTime(dt) advances one step of exactly dt: actions run first, keyframed bodies move by their
// velocities, Bullet steps, then contact events, phantom overlap events and bounding-volume enter and
// leave events are delivered in that order, all before it returns. Callbacks may add and remove
// objects and change motion types; they must not destroy the world. The same scene built and
// stepped the same way gives bit-identical results.
#pragma once
#include "host/physkit/hk_action.h"
#include "host/physkit/hk_phantom.h"

class btDiscreteDynamicsWorld;
class hkpConstraintInstance;
class hkpBroadPhase;
struct hkpWorldBullet;

struct hkpWorldCinfo {
    enum BroadPhaseBorderBehaviour {
        BROADPHASE_BORDER_ASSERT = 0,
        BROADPHASE_BORDER_FIX_ENTITY = 1, // a body leaving the world box becomes fixed
        BROADPHASE_BORDER_REMOVE_ENTITY = 2,
        BROADPHASE_BORDER_DO_NOTHING = 3,
    };
    enum SimulationType { SIMULATION_TYPE_DISCRETE = 1, SIMULATION_TYPE_CONTINUOUS = 2 };
    void setBroadPhaseWorldSize(hkReal size) {
        m_broadPhaseWorldAabb.m_min.set(-size / 2, -size / 2, -size / 2);
        m_broadPhaseWorldAabb.m_max.set(size / 2, size / 2, size / 2);
    }
    hkVector4 m_gravity{0, -9.8f, 0};
    hkAabb m_broadPhaseWorldAabb{hkVector4(-500, -500, -500), hkVector4(500, 500, 500)};
    BroadPhaseBorderBehaviour m_broadPhaseBorderBehaviour = BROADPHASE_BORDER_ASSERT;
    hkReal m_collisionTolerance = 0.1f;
    bool m_fireCollisionCallbacks = true;
    SimulationType m_simulationType = SIMULATION_TYPE_CONTINUOUS;
    int m_solverIterations = 10;
};

// Collision dispatch: every pair of shape types collides on the host; kept for the callers.
class hkpCollisionDispatcher {
  public:
    void registerAlternateShapeType(int type, int alternateType) {}
};

class hkpWorld : public hkReferencedObject {
  public:
    explicit hkpWorld(const hkpWorldCinfo& info, unsigned int sdkVersion = 0);
    ~hkpWorld() override; // bodies, phantoms, actions and constraints still in it leave with it

    // dt <= 0 or not finite does nothing.
    void stepDeltaTime(hkReal dt);

    hkVector4 getGravity() const { return m_gravity; }
    void setGravity(const hkVector4& gravity);
    hkpCollisionDispatcher* getCollisionDispatcher() { return &m_dispatcher; }
    // The world takes a reference; pairs are filtered again at once.
    void setCollisionFilter(hkpCollisionFilter* filter, bool checkBroadphase = true, int updateMode = 0,
                            int updateShapeCollectionFilter = 1);
    const hkpCollisionFilter* getCollisionFilter() const { return m_filter; }
    // The box tracker for the caller's own handles (no bodies of this world are in it).
    hkpBroadPhase* getBroadPhase();

    hkpEntity* addEntity(hkpEntity* entity,
                         hkpEntityActivation activation = HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    bool removeEntity(hkpEntity* entity);
    hkpPhantom* addPhantom(hkpPhantom* phantom);
    void removePhantom(hkpPhantom* phantom);
    hkpAction* addAction(hkpAction* action);
    void removeAction(hkpAction* action);
    hkpConstraintInstance* addConstraint(hkpConstraintInstance* constraint);
    bool removeConstraint(hkpConstraintInstance* constraint);
    void updateCollisionFilterOnEntity(hkpEntity* entity, hkpUpdateCollisionFilterOnEntityMode mode);
    void updateCollisionFilterOnPhantom(hkpPhantom* phantom);

    // World-wide contact listeners hear every contact.
    void addContactListener(hkpContactListener* listener);
    void removeContactListener(hkpContactListener* listener);

    // Closest hit; rays see rigid bodies and shape phantoms that pass the filter.
    void castRay(const hkpWorldRayCastInput& input, hkpWorldRayCastOutput& output) const;
    void castRay(const hkpWorldRayCastInput& input, hkpRayHitCollector& collector) const;

    int getNumActiveSimulationIslands() const;
    const hkArray<hkpRigidBody*>& getRigidBodies() const { return m_bodies; }
    const hkArray<hkpPhantom*>& getPhantoms() const { return m_phantoms; }

    // Internals shared by the kit.
    hkpWorldBullet* bullet() const { return m_bullet; }
    btDiscreteDynamicsWorld* getBulletWorld() const;
    void detachBody(hkpRigidBody* body);
    void attachBody(hkpRigidBody* body, hkpEntityActivation activation);
    void updateBodyAabb(hkpRigidBody* body);
    void phantomMoved(hkpPhantom* phantom);
    bool filterPair(const hkpCollidable& a, const hkpCollidable& b) const;
    bool filterRay(const hkpWorldRayCastInput& input, const hkpCollidable& c) const;
    void recordContact(const class btManifoldPoint& cp, const class btCollisionObject* a,
                       const class btCollisionObject* b);
    hkReal getCollisionTolerance() const { return m_tolerance; }

  private:
    void updatePhantomOverlaps(hkpPhantom* phantom, bool removing);
    void deliverContacts();
    void deliverActivations();
    void deliverCollisions();
    void fireCollision(bool added, hkpRigidBody* a, hkpRigidBody* b);
    void updateBvShapes();
    void fixBodiesOutsideBorder();
    void holdOffCharacters(hkpRigidBody* keyframed, const class btTransform& before, hkReal dt);
    void removeActionsOf(hkpEntity* entity);
    void removeConstraintsOf(hkpEntity* entity);

    hkpWorldBullet* m_bullet;
    hkpCollisionDispatcher m_dispatcher;
    hkpCollisionFilter* m_filter = nullptr;
    hkpBroadPhase* m_broadPhase = nullptr;
    hkVector4 m_gravity;
    hkAabb m_worldBox;
    hkpWorldCinfo::BroadPhaseBorderBehaviour m_border;
    hkReal m_tolerance;
    hkReal m_time = 0;
    bool m_stepping = false;
    hkArray<hkpRigidBody*> m_bodies;
    hkArray<hkpPhantom*> m_phantoms;
    hkArray<hkpAction*> m_actions;
    hkArray<hkpConstraintInstance*> m_constraints;
    hkArray<hkpContactListener*> m_contactListeners;
};
