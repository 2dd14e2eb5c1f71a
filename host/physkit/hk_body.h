// Physics kit: rigid bodies, their motion types and keyframing.
//
// A body's position is its origin, not its centre of mass: a centre-of-mass offset moves the
// mass centre inside the body and leaves the reported position alone.
#pragma once
#include "host/physkit/hk_contact.h"

class btRigidBody;
class btCompoundShape;

struct hkpMotion {
    enum MotionType {
        MOTION_INVALID = 0,
        MOTION_DYNAMIC = 1,
        MOTION_SPHERE_INERTIA = 2,
        MOTION_BOX_INERTIA = 3,
        MOTION_KEYFRAMED = 4,
        MOTION_FIXED = 5,
        MOTION_THIN_BOX_INERTIA = 6,
        MOTION_CHARACTER = 7,
        MOTION_MAX_ID
    };
};

enum hkpCollidableQualityType {
    HK_COLLIDABLE_QUALITY_INVALID = -1,
    HK_COLLIDABLE_QUALITY_FIXED = 0,
    HK_COLLIDABLE_QUALITY_KEYFRAMED = 1,
    HK_COLLIDABLE_QUALITY_DEBRIS = 2,
    HK_COLLIDABLE_QUALITY_DEBRIS_SIMPLE_TOI = 3,
    HK_COLLIDABLE_QUALITY_MOVING = 4,
    HK_COLLIDABLE_QUALITY_CRITICAL = 5,
    HK_COLLIDABLE_QUALITY_BULLET = 6,
    HK_COLLIDABLE_QUALITY_USER = 7,
    HK_COLLIDABLE_QUALITY_CHARACTER = 8,
    HK_COLLIDABLE_QUALITY_KEYFRAMED_REPORTING = 9,
};

enum hkpEntityActivation { HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE = 0, HK_ENTITY_ACTIVATION_DO_ACTIVATE = 1 };

enum hkpUpdateCollisionFilterOnEntityMode {
    HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK = 0,
    HK_UPDATE_FILTER_ON_ENTITY_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY = 1,
};

struct hkpRigidBodyCinfo {
    enum SolverDeactivation {
        SOLVER_DEACTIVATION_INVALID,
        SOLVER_DEACTIVATION_OFF,
        SOLVER_DEACTIVATION_LOW,
        SOLVER_DEACTIVATION_MEDIUM,
        SOLVER_DEACTIVATION_HIGH,
        SOLVER_DEACTIVATION_MAX
    };
    hkpRigidBodyCinfo();
    void setMassProperties(const hkpMassProperties& mp);

    const hkpShape* m_shape = nullptr;
    hkUint32 m_collisionFilterInfo = 0;
    hkVector4 m_position;
    hkQuaternion m_rotation;
    hkVector4 m_linearVelocity, m_angularVelocity;
    hkpMotion::MotionType m_motionType = hkpMotion::MOTION_DYNAMIC;
    hkReal m_mass = 1.0f;
    hkVector4 m_centerOfMass;
    hkMatrix3 m_inertiaTensor; // zero: from the shape
    hkReal m_friction = 0.5f;
    hkReal m_restitution = 0.4f;
    hkReal m_linearDamping = 0.0f;
    hkReal m_angularDamping = 0.05f;
    hkReal m_gravityFactor = 1.0f;
    hkReal m_maxLinearVelocity = 200.0f;
    hkReal m_maxAngularVelocity = 200.0f;
    bool m_enableDeactivation = true;
    SolverDeactivation m_solverDeactivation = SOLVER_DEACTIVATION_LOW;
    hkpCollidableQualityType m_qualityType = HK_COLLIDABLE_QUALITY_INVALID; // automatic
    hkReal m_allowedPenetrationDepth = -1.0f;
};

class hkpEntity;

// Told, after the step in which it happened, that a body went to sleep or woke up (by a contact, an
// impulse, activate() or a change of motion). A listener may remove itself or the body.
class hkpEntityActivationListener {
  public:
    virtual ~hkpEntityActivationListener() = default;
    virtual void entityDeactivatedCallback(hkpEntity* entity) = 0;
    virtual void entityActivatedCallback(hkpEntity* entity) = 0;
};

class hkpEntity : public hkpWorldObject {
  public:
    ~hkpEntity() override;
    // One listener per entity at most once; its state is taken as the current one.
    void addEntityActivationListener(hkpEntityActivationListener* listener);
    void removeEntityActivationListener(hkpEntityActivationListener* listener);
    const hkArray<hkpEntityActivationListener*>& getEntityActivationListeners() const {
        return m_activationListeners;
    }
    void addContactListener(hkpContactListener* listener);
    void removeContactListener(hkpContactListener* listener);
    const hkArray<hkpContactListener*>& getContactListeners() const { return m_contactListeners; }
    void activate();
    void requestDeactivation();
    bool isActive() const;

  protected:
    hkpEntity(const hkpShape* shape) : hkpWorldObject(shape, HK_BROADPHASE_HANDLE_ENTITY) {}
    hkArray<hkpContactListener*> m_contactListeners; // a removed slot is null until the next step
    hkArray<hkpEntityActivationListener*> m_activationListeners;
    bool m_heardActive = false; // the state the listeners last heard of
    friend class hkpWorld;
};

class hkpRigidBody : public hkpEntity {
  public:
    explicit hkpRigidBody(const hkpRigidBodyCinfo& info);
    ~hkpRigidBody() override;

    const hkpShape* getShape() const { return m_shape; }
    hkpMotion::MotionType getMotionType() const { return m_motionType; }
    // Switches at any time, in the world too; a switch back to dynamic restores mass and inertia.
    void setMotionType(hkpMotion::MotionType type,
                       hkpEntityActivation activation = HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                       hkpUpdateCollisionFilterOnEntityMode mode = HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
    bool isFixed() const { return m_motionType == hkpMotion::MOTION_FIXED; }
    bool isFixedOrKeyframed() const {
        return m_motionType == hkpMotion::MOTION_FIXED || m_motionType == hkpMotion::MOTION_KEYFRAMED;
    }

    hkReal getMass() const { return m_mass; }
    hkReal getMassInv() const;
    void setMass(hkReal mass);
    void setInertiaInvLocal(const hkMatrix3& inertiaInv); // zero rows lock rotation about that axis

    // Pose: origin and rotation.
    hkVector4 getPosition() const;
    hkQuaternion getRotation() const;
    hkTransform getTransform() const;
    void setPosition(const hkVector4& position);
    void setRotation(const hkQuaternion& rotation);
    void setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation);
    const hkVector4& getCenterOfMassLocal() const { return m_centerOfMass; }
    hkVector4 getCenterOfMassInWorld() const;

    hkVector4 getLinearVelocity() const;
    hkVector4 getAngularVelocity() const;
    void setLinearVelocity(const hkVector4& v); // wakes the body
    void setAngularVelocity(const hkVector4& w);
    void getPointVelocity(const hkVector4& point, hkVector4& velOut) const;

    // Instant velocity changes; a non-finite argument is reported and refused.
    void applyLinearImpulse(const hkVector4& impulse);
    void applyAngularImpulse(const hkVector4& impulse);
    void applyPointImpulse(const hkVector4& impulse, const hkVector4& point);
    // A force or torque held for one step of deltaTime.
    void applyForce(hkReal deltaTime, const hkVector4& force);
    void applyForce(hkReal deltaTime, const hkVector4& force, const hkVector4& point);
    void applyTorque(hkReal deltaTime, const hkVector4& torque);

    hkReal getFriction() const;
    void setFriction(hkReal f);
    hkReal getRestitution() const;
    void setRestitution(hkReal r);
    hkReal getGravityFactor() const { return m_gravityFactor; }
    void setGravityFactor(hkReal factor);
    void setLinearDamping(hkReal d);
    void setAngularDamping(hkReal d);
    hkpCollidableQualityType getQualityType() const { return m_quality; }
    void setQualityType(hkpCollidableQualityType q);

    // Internals shared by the kit.
    btRigidBody* getBulletBody() const;
    void applyWorldGravity();
    void integrateKeyframed(hkReal dt); // keyframed bodies move by their velocities
    void setKeyframeTarget(const hkTransform& comTarget, hkReal invDt);
    hkReal getMaxLinearVelocity() const { return m_maxLinearVelocity; }

  private:
    void configureBullet(); // mass, inertia and flags for the motion type
    hkVector4 comWorldOffset() const;

    const hkpShape* m_shape;
    btCompoundShape* m_comShape = nullptr; // the shape shifted by the centre of mass
    hkpMotion::MotionType m_motionType;
    hkReal m_mass;
    hkVector4 m_centerOfMass;
    hkVector4 m_inertiaDiag; // of the dynamic motion
    hkVector4 m_inertiaLock; // 0 where rotation about that axis is locked
    hkReal m_gravityFactor;
    hkReal m_maxLinearVelocity;
    bool m_deactivation;
    hkpCollidableQualityType m_quality;
    bool m_hasKeyTarget = false; // a hard keyframe's exact pose after 1 / m_keyInvDt
    hkTransform m_keyTarget;
    hkReal m_keyInvDt = 0;
};

struct hkpKeyFrameUtility {
    // Sets the velocities that bring the body to the target pose over 1/invDeltaTime seconds.
    // A non-finite target is reported and refused.
    static void applyHardKeyFrame(const hkVector4& nextPosition, const hkQuaternion& nextOrientation,
                                  hkReal invDeltaTime, hkpRigidBody* body);
};
