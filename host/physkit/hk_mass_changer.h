// Physics kit: a pair of bodies that meet as if their masses were others, e.g. one as a wall (inverse
// mass 0) for the other while it still weighs what it does against everything else.
//
// Made for two bodies of one world, it joins that world as an action (the world holds it; the maker
// may drop its reference at once) and leaves it when either body does. A second one for a pair that
// already has one joins nothing.
#pragma once
#include "host/physkit/hk_action.h"

class hkpCollisionMassChangerUtil : public hkpAction {
  public:
    hkpCollisionMassChangerUtil(hkpRigidBody* bodyA, hkpRigidBody* bodyB, hkReal inverseMassA,
                                hkReal inverseMassB);
    ~hkpCollisionMassChangerUtil() override;
    void applyAction(const hkStepInfo& stepInfo) override;
    // The pair's exchange along the contact normal is shared again by the changed inverse masses.
    void applyAfterStep(const hkStepInfo& stepInfo) override;
    void getEntities(hkArray<hkpEntity*>& out) override;

  private:
    hkpRigidBody* m_bodyA;
    hkpRigidBody* m_bodyB;
    hkReal m_inverseMassA, m_inverseMassB;
    hkVector4 m_velocityA, m_velocityB; // before the step
};
