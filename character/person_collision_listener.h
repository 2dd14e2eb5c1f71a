// The contact listener on every person's body: turns contacts into gameplay (persons landing on each
// other pushed apart, bumping persons side-stepping, a lunging attacker stopped, impact sounds by
// material, damaging surfaces, wall jumps, and glides, web shots, carried jump momentum and air dashes
// ended by walls). Owned by the person's motion, which deletes it with the body.
#pragma once
#include "host/os/types.h"
#include "host/physkit/physkit.h"

class PersonSim;

class PersonCollisionListener : public hkpContactListener {
  public:
    static constexpr float kHeadPushSpeed = 30, kHeadPushUp = 4;
    static constexpr u32 kImpactSoundAttribute = 0x69D5F703u;

    explicit PersonCollisionListener(PersonSim* person) : mpPerson(person) {}
    ~PersonCollisionListener() override;
    void contactPointCallback(const hkpContactPointEvent& event) override;
    void contactPointAddedCallback(hkpContactPointAddedEvent& event) override;
    void contactPointRemovedCallback(hkpContactPointRemovedEvent&) override {}

    PersonSim* GetPerson() const { return mpPerson; }

  private:
    // The body of the pair that is not the person's own.
    hkpRigidBody* OtherBody(const hkpWorldObject* a, const hkpWorldObject* b) const;

    PersonSim* mpPerson;
    bool* mpAlive = nullptr; // cleared when the listener goes while one of its callbacks runs
};
