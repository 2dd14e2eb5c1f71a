// What the motion model and its contact listener read of the person: its body and its axes.
#include <cmath>

#include "character/loco_motion.h"
#include "character/person_sim.h"

hkpRigidBody* PersonSim::GetRigidBody() {
    return mpLocoMotion ? mpLocoMotion->GetRigidBody() : nullptr;
}

V_t PersonSim::GetFacingDir() const {
    return V_t{{std::cos(mfAngle), 0, std::sin(mfAngle)}};
}

V_t PersonSim::GetSideDir() const {
    return V_t{{std::sin(mfAngle), 0, -std::cos(mfAngle)}};
}
