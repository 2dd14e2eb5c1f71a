// Physics kit: the character body the locomotion drives, an upright dynamic body that does not rotate,
// has no friction, never sleeps and reports the ground under it.
#pragma once
#include "host/physkit/hk_body.h"

struct hkpCharacterRigidBodyCinfo {
    hkUint32 m_collisionFilterInfo = 0;
    const hkpShape* m_shape = nullptr;
    hkVector4 m_position;
    hkQuaternion m_rotation;
    hkReal m_mass = 100.0f;
    hkReal m_friction = 0.0f;
    hkReal m_maxLinearVelocity = 20.0f;
    hkReal m_allowedPenetrationDepth = -0.1f;
    hkVector4 m_up{0, 1, 0};
    hkReal m_maxSlope = 3.14159265f / 3; // steeper ground only slides
    hkReal m_maxForce = 1000.0f;
    hkReal m_unweldingHeightOffsetFactor = 0.5f;
    hkReal m_maxSpeedForSimplexSolver = 10.0f;
    hkReal m_supportDistance = 0.1f; // ground this far below still supports
    hkReal m_hardSupportDistance = 0.0f;
};

struct hkpSurfaceInfo {
    enum SupportedState { UNSUPPORTED = 0, SLIDING = 1, SUPPORTED = 2 };
    SupportedState m_supportedState = UNSUPPORTED;
    hkVector4 m_surfaceNormal;   // averaged over the supporting points
    hkVector4 m_surfaceVelocity; // of the ground at the contact
    hkReal m_surfaceDistanceExcess = 0;
    bool m_surfaceIsDynamic = false;
};

class hkpCharacterRigidBody : public hkReferencedObject {
  public:
    explicit hkpCharacterRigidBody(const hkpCharacterRigidBodyCinfo& info);
    ~hkpCharacterRigidBody() override;
    hkpRigidBody* getRigidBody() const { return m_body; }
    // The ground within the support distance: supported when a point's normal is within the max slope of up.
    void checkSupport(const hkStepInfo& stepInfo, hkpSurfaceInfo& ground) const;
    // Velocity for the next step, limited to the max linear velocity. A body the last support check
    // found supported and that is not moving away also closes the gap to the ground in the step: it
    // sticks to the ground (unless the hard support distance is negative).
    void setLinearVelocity(const hkVector4& newVel, hkReal timestep);
    hkVector4 getLinearVelocity() const { return m_body->getLinearVelocity(); }
    hkVector4 getPosition() const { return m_body->getPosition(); }
    const hkVector4& getUp() const { return m_up; }

  private:
    void probeBelow(void* query) const;
    hkpRigidBody* m_body;
    hkVector4 m_up;
    hkReal m_cosMaxSlope, m_supportDistance, m_hardSupportDistance, m_maxLinearVelocity;
    mutable hkReal m_stickDistance = 0; // the gap the last support check found, for the next velocity
};
