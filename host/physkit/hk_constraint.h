// Physics kit: constraints between two bodies (the second may be null: the fixed world).
//
// Pivots and axes "in body space" are relative to each body's origin and rotation. Limits, friction
// and strength may change while the constraint is in the world; they apply from the next step.
#pragma once
#include "host/physkit/hk_body.h"

// Splits a joint into its description and its use: data objects hold pivots, axes and limits,
// while an instance ties one to its bodies and owns the Bullet constraint built from it. Attaching
// calls createBullet on the data, preStep then carries changed settings into Bullet before a step,
// and detach removes and deletes the result. Setters that call touch() raise a version, by which
// the instance notices a change and wakes its bodies. Pivots and axes are read only on attach, so
// they must be set before it. A chain builds its Bullet links itself, one per neighbouring pair.
class btTypedConstraint;
class btRigidBody;

// Holds no pointer to the Bullet constraints made from it, so several instances can share one data
// object; a changed limit then reaches all of them.
class hkpConstraintData : public hkReferencedObject {
  public:
    enum ConstraintType {
        CONSTRAINT_TYPE_BALLANDSOCKET = 0,
        CONSTRAINT_TYPE_HINGE = 1,
        CONSTRAINT_TYPE_LIMITEDHINGE = 2,
        CONSTRAINT_TYPE_STIFFSPRING = 5,
        CONSTRAINT_TYPE_RAGDOLL = 7,
        CONSTRAINT_TYPE_MALLEABLE = 13,
        CONSTRAINT_TYPE_BALL_SOCKET_CHAIN = 101,
    };
    // The malleable wrapper casts on this value: a class returning CONSTRAINT_TYPE_STIFFSPRING
    // must be hkpStiffSpringConstraintData.
    virtual ConstraintType getType() const = 0;

    // Internals shared by the kit: the Bullet constraint between two bodies (b may be the fixed body).
    virtual btTypedConstraint* createBullet(btRigidBody& a, btRigidBody& b, const hkVector4& comA,
                                            const hkVector4& comB) = 0;
    // Before each step: limits, friction and strength that may have changed.
    virtual void preStep(btTypedConstraint* c, hkReal dt) {}
    // Changes since creation; a change wakes the constrained bodies.
    virtual hkUint32 getVersion() const { return m_version; }

  protected:
    // Instances test the version for being different, not larger, so a counter that wraps round
    // still registers as a change. Call it after storing the new value, as the setters do.
    void touch() { ++m_version; }
    hkUint32 m_version = 0;
};

// Holds two points together and leaves all rotation free. It has nothing to update per step, so
// the inherited empty preStep is enough.
class hkpBallAndSocketConstraintData : public hkpConstraintData {
  public:
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                         const hkVector4& pivot);
    void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB);
    ConstraintType getType() const override { return CONSTRAINT_TYPE_BALLANDSOCKET; }
    btTypedConstraint* createBullet(btRigidBody& a, btRigidBody& b, const hkVector4& comA,
                                    const hkVector4& comB) override;
    // Measured from the body origins; createBullet subtracts the center of mass when it builds,
    // and a built joint keeps the offset it was given.
    hkVector4 m_pivotA, m_pivotB;
};

// Free rotation about one shared axis, with no limits or friction; the limited hinge below adds
// those.
class hkpHingeConstraintData : public hkpConstraintData {
  public:
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                         const hkVector4& pivot, const hkVector4& axis);
    // Give unit axes: createBullet passes them to Bullet as they are, whereas the limited hinge
    // normalizes its own.
    void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& axisA,
                        const hkVector4& axisB);
    ConstraintType getType() const override { return CONSTRAINT_TYPE_HINGE; }
    btTypedConstraint* createBullet(btRigidBody& a, btRigidBody& b, const hkVector4& comA,
                                    const hkVector4& comB) override;
    hkVector4 m_pivotA, m_pivotB, m_axisA, m_axisB;
};

// A hinge whose angle (about the axis, from the perpendicular axis of A to that of B) stays within
// [min, max], with a friction torque up to maxFrictionTorque.
class hkpLimitedHingeConstraintData : public hkpConstraintData {
  public:
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                         const hkVector4& pivot, const hkVector4& axis);
    // The perpendicular axes fix the zero of the angle, which is where the two line up. They need
    // not be exactly perpendicular, as only the part at right angles to the axis is used.
    void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& axisA,
                        const hkVector4& axisB, const hkVector4& axisAPerp, const hkVector4& axisBPerp);
    // Keep this at or below the maximum. With the two crossed, Bullet treats the hinge as having
    // no limit.
    void setMinAngularLimit(hkReal rad) {
        m_minAngle = rad;
        touch();
    }
    void setMaxAngularLimit(hkReal rad) {
        m_maxAngle = rad;
        touch();
    }
    // Zero or less switches friction off in the next preStep.
    void setMaxFrictionTorque(hkReal t) {
        m_maxFrictionTorque = t;
        touch();
    }
    hkReal getMinAngularLimit() const { return m_minAngle; }
    hkReal getMaxAngularLimit() const { return m_maxAngle; }
    hkReal getMaxFrictionTorque() const { return m_maxFrictionTorque; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_LIMITEDHINGE; }
    btTypedConstraint* createBullet(btRigidBody& a, btRigidBody& b, const hkVector4& comA,
                                    const hkVector4& comB) override;
    void preStep(btTypedConstraint* c, hkReal dt) override;
    hkVector4 m_pivotA, m_pivotB, m_axisA, m_axisB, m_perpA, m_perpB;
    // The default range covers a whole turn, so the hinge is unrestricted until a limit is set.
    hkReal m_minAngle = -3.14159265f, m_maxAngle = 3.14159265f, m_maxFrictionTorque = 0;
};

// Ragdoll joint: a ball socket whose twist axis stays in a cone and between two planes, with twist
// limits and friction. Carried approximately (see docs/physics-kit.md).
class hkpRagdollConstraintData : public hkpConstraintData {
  public:
    // Takes the plane axes before the twist axes, the reverse of setInWorldSpace. All are plain
    // vectors, so a swapped call still compiles.
    void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& planeAxisA,
                        const hkVector4& planeAxisB, const hkVector4& twistAxisA,
                        const hkVector4& twistAxisB);
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                         const hkVector4& pivot, const hkVector4& twistAxis, const hkVector4& planeAxis);
    // The sign is dropped and values above 1.5 act as 1.5 when applied.
    void setConeAngularLimit(hkReal rad) {
        m_cone = rad;
        touch();
    }
    // Values below -1.5 act as -1.5; the maximum is held to 1.5 in the same way.
    void setPlaneMinAngularLimit(hkReal rad) {
        m_planeMin = rad;
        touch();
    }
    void setPlaneMaxAngularLimit(hkReal rad) {
        m_planeMax = rad;
        touch();
    }
    // Twist limits go to Bullet without the 1.5 bound used for cone and plane.
    void setTwistMinAngularLimit(hkReal rad) {
        m_twistMin = rad;
        touch();
    }
    void setTwistMaxAngularLimit(hkReal rad) {
        m_twistMax = rad;
        touch();
    }
    void setMaxFrictionTorque(hkReal t) {
        m_maxFrictionTorque = t;
        touch();
    }
    // The getters return what was set, not the bounded value preStep hands to Bullet: after
    // setting 2 this gives 2 while 1.5 is in force.
    hkReal getConeAngularLimit() const { return m_cone; }
    hkReal getPlaneMinAngularLimit() const { return m_planeMin; }
    hkReal getPlaneMaxAngularLimit() const { return m_planeMax; }
    hkReal getTwistMinAngularLimit() const { return m_twistMin; }
    hkReal getTwistMaxAngularLimit() const { return m_twistMax; }
    hkReal getMaxFrictionTorque() const { return m_maxFrictionTorque; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_RAGDOLL; }
    btTypedConstraint* createBullet(btRigidBody& a, btRigidBody& b, const hkVector4& comA,
                                    const hkVector4& comB) override;
    void preStep(btTypedConstraint* c, hkReal dt) override;
    hkVector4 m_pivotA, m_pivotB, m_planeA, m_planeB, m_twistA, m_twistB;
    // Half a radian is about 28.6 degrees, so a joint left at its defaults is already limited on
    // every angular axis.
    hkReal m_cone = 0.5f, m_planeMin = -0.5f, m_planeMax = 0.5f, m_twistMin = -0.5f, m_twistMax = 0.5f;
    hkReal m_maxFrictionTorque = 0;
};

// Keeps two pivots at a fixed distance.
class hkpStiffSpringConstraintData : public hkpConstraintData {
  public:
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                         const hkVector4& pivotAW,
                         const hkVector4& pivotBW); // rest length: their distance
    // Does not raise the version, so sleeping bodies are not woken; use setSpringLength to change
    // a spring in use.
    void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, hkReal restLength);
    void setSpringLength(hkReal length) {
        m_restLength = length;
        touch();
    }
    hkReal getSpringLength() const { return m_restLength; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_STIFFSPRING; }
    btTypedConstraint* createBullet(btRigidBody& a, btRigidBody& b, const hkVector4& comA,
                                    const hkVector4& comB) override;
    void preStep(btTypedConstraint* c, hkReal dt) override;
    hkVector4 m_pivotA, m_pivotB;
    hkReal m_restLength = 0;
    hkReal m_strength = 1; // set by a malleable wrapper
};

// Weakens the wrapped constraint: strength 1 full, 0 no effect.
class hkpMalleableConstraintData : public hkpConstraintData {
  public:
    // Takes its own reference to the wrapped data and drops it on destruction, so the caller may
    // release its own afterwards.
    explicit hkpMalleableConstraintData(hkpConstraintData* constraintData);
    ~hkpMalleableConstraintData() override;
    void setStrength(hkReal s);
    hkReal getStrength() const { return m_strength; }
    hkpConstraintData* getWrappedConstraintData() const { return m_data; }
    // Adds both counters so that a change on either side is noticed: 2 here and 3 in the wrapped
    // data give 5, and a new limit set on the wrapped data gives 6.
    hkUint32 getVersion() const override { return m_version + (m_data ? m_data->getVersion() : 0); }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_MALLEABLE; }
    btTypedConstraint* createBullet(btRigidBody& a, btRigidBody& b, const hkVector4& comA,
                                    const hkVector4& comB) override;
    void preStep(btTypedConstraint* c, hkReal dt) override;

  private:
    hkpConstraintData* m_data;
    hkReal m_strength = 1;
};

// One use of constraint data between particular bodies. Creating it changes nothing in the world;
// the joint acts from attach until detach, and can be attached again after that.
class hkpConstraintInstance : public hkReferencedObject {
  public:
    enum ConstraintPriority {
        PRIORITY_INVALID = 0,
        PRIORITY_PSI = 1,
        PRIORITY_SIMPLIFIED_TOI_UNUSED = 2,
        PRIORITY_TOI = 3
    };
    // References the data and both entities; entityB null is the fixed world.
    hkpConstraintInstance(hkpEntity* entityA, hkpEntity* entityB, hkpConstraintData* data,
                          ConstraintPriority priority = PRIORITY_PSI);
    ~hkpConstraintInstance() override;
    hkpEntity* getEntityA() const { return m_entityA; }
    hkpEntity* getEntityB() const { return m_entityB; }
    hkpConstraintData* getData() const { return m_data; }
    hkpWorld* getWorld() const { return m_world; }
    void setEnabled(bool enabled);

    // Internals shared by the kit.
    virtual bool attach(hkpWorld* world);
    virtual void detach();
    // A null argument matches any constraint whose B is the fixed world, so pass a real entity.
    virtual bool involves(const hkpEntity* e) const { return e == m_entityA || e == m_entityB; }
    virtual void preStep(hkReal dt);

  protected:
    // For chains, which keep their own entity list: both entity pointers stay null and only the
    // data is referenced.
    hkpConstraintInstance(hkpConstraintData* data) : m_data(data) {
        if (m_data) m_data->addReference();
    }
    // Non-null exactly while attached, which detach and the chain's addEntity rely on. No
    // reference to the world is taken.
    hkpWorld* m_world = nullptr;
    hkpEntity* m_entityA = nullptr;
    hkpEntity* m_entityB = nullptr;
    hkpConstraintData* m_data;
    // Owned: made by attach and deleted by detach. It stays null in a chain, whose constraints are
    // kept in m_links.
    btTypedConstraint* m_bt = nullptr;
    bool m_enabled = true;
    hkUint32 m_seenVersion = 0;
};

// Ball-socket links solved in order: link i joins entity i to entity i + 1.
class hkpBallSocketChainData : public hkpConstraintData {
  public:
    void addConstraintInfoInBodySpace(const hkVector4& pivotInA, const hkVector4& pivotInB);
    ConstraintType getType() const override { return CONSTRAINT_TYPE_BALL_SOCKET_CHAIN; }
    // A chain spans more than one pair of bodies, so no single constraint can represent it. An
    // ordinary instance given this data therefore fails to attach; use hkpConstraintChainInstance.
    btTypedConstraint* createBullet(btRigidBody&, btRigidBody&, const hkVector4&, const hkVector4&) override {
        return nullptr;
    }
    // The first pivot is in the space of entity i, the second in that of entity i + 1.
    struct Link {
        hkVector4 m_pivotInA, m_pivotInB;
    };
    hkArray<Link> m_infos;
    hkReal m_tau = 0.6f;
    hkReal m_damping = 1.0f;
    hkReal m_cfm = 1.1920929e-07f;
};

// Joins a row of bodies as one unit. Add entities in order before attaching, with at least one
// fewer link in the data than there are entities.
class hkpConstraintChainInstance : public hkpConstraintInstance {
  public:
    explicit hkpConstraintChainInstance(hkpBallSocketChainData* data) : hkpConstraintInstance(data) {}
    ~hkpConstraintChainInstance() override;
    void addEntity(hkpEntity* entity);
    const hkArray<hkpEntity*>& getEntities() const { return m_chainedEntities; }

    bool attach(hkpWorld* world) override;
    void detach() override;
    bool involves(const hkpEntity* e) const override;
    // Nothing to carry over: a chain's settings are read when it is attached, and there is no m_bt
    // to update.
    void preStep(hkReal) override {}

  private:
    // Order defines who is joined to whom; each entry holds one reference until the chain is
    // destroyed, even after detach.
    hkArray<hkpEntity*> m_chainedEntities;
    // Owned, and filled only while attached: three links for four entities.
    hkArray<btTypedConstraint*> m_links;
};
