// The pointer spring: a unary action that pulls a point of its body toward the point at a given
// distance along the camera ray through a controller's pointer, every physics step.
#pragma once
#include "physics/havok_physics.h"

class HavokPhysics::SpringAction : public hkpUnaryAction {
  public:
    SpringAction(hkpRigidBody* body, const hkVector4& localPoint, float restLength, float stiffness,
                 float damping, float distance, int cursorChannel);
    // The world frees the spring when its body leaves: the holder's slot is cleared then.
    ~SpringAction() override;

    void applyAction(const hkStepInfo& stepInfo) override;
    // Cannot be cloned.
    hkpAction* clone(const hkArray<hkpEntity*>&, const hkArray<hkpPhantom*>&) const override {
        return nullptr;
    }

    const hkVector4& GetForce() const { return mvForce; }

    hkVector4 mvForce;      // the force applied in the last step
    hkVector4 mvLocalPoint; // the point of the body (body space) that the spring pulls
    float mfRestLength;
    float mfStiffness; // force per unit of stretch
    float mfDamping;   // force per unit of closing speed
    float mfDistance;  // of the target point from the camera along the pointer ray
    bool mbActWhenCompressed = true;
    bool mbActWhenStretched = true;
    int mnCursorChannel;
    void** mppHolder = nullptr; // the slot that keeps this spring, cleared when it is freed
};
