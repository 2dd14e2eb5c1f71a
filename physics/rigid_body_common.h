// What the four rigid-body components ("physical", "physicaldynamic", "physicalshape",
// "physicaldynamicshape") share: the pose of a container and of a body and their comparison, the
// keyframe that drags a body after its container, and a factory whose components move between three
// lists per container level: pending (updated each frame until the body is in the world), active
// (updated each frame) and resting (until something sends them back to pending or wakes them: not
// updated when fixed, only held where they lie when simulated and asleep).
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"
#include "host/physkit/physkit.h"
#include "physics/physical_base_component.h"

class hkpRigidBody;
class hkpEntity;

namespace RigidBodyPose {
// A container's pose: its world matrix's translation row and Q_Mtx of it.
void OfMtx(const Mtx_t* m, V_t* position, Q_t* rotation);
// A body's pose in engine terms: (-x, -y, -z, w) of its rotation, not normalised.
void OfBody(const hkpRigidBody* body, V_t* position, Q_t* rotation);
// Places the body at once (the rotation normalised and conjugated for the kit).
void Place(hkpRigidBody* body, const V_t& position, const Q_t& rotation);
// Equal when every position coordinate and every quaternion component differ by less than 0.01; a
// quaternion and its negation are the same rotation.
bool Same(const V_t& pa, const Q_t& qa, const V_t& pb, const Q_t& qb);
// One keyframe toward the pose over dt, raised to 1/60 when smaller.
void KeyFrame(hkpRigidBody* body, const V_t& position, const Q_t& rotation, float dt);
void StopBody(hkpRigidBody* body);
} // namespace RigidBodyPose

// A simulated object is reported ("physics: <object> moves to x y z" in the verbose log) each time it
// has moved half a unit from where it was last reported.
void RigidBody_TraceMove(const class ComponentContainer* c, V_t* traced);

class RigidBodyFactory;
// A fixed or keyframed component whose container starts (or stops) moving: its body in the world
// keyframed (or fixed), and the component back to pending, so that it follows from its next update.
void RigidBody_MovableChanged(RigidBodyFactory* factory, Component* c, hkpRigidBody* body, bool inWorld,
                              bool movable);

// A component of the rigid-body factories.
class RigidBodyComponent : public PhysicalBaseComponent {
  public:
    using PhysicalBaseComponent::PhysicalBaseComponent;
    // The body (or phantom) is in the world.
    virtual bool IsLoaded() const = 0;
    // Taken from pending into active (true) or resting (false) once in the world.
    virtual bool IsNeedUpdate() const = 0;
    // An active component that may rest now (dynamic factories: its simulated body sleeps).
    virtual bool IsAtRest() const { return false; }
    // A resting component's step of each frame in a factory that holds its resting ones.
    virtual void Hold(float) {}
    // Which list of its factory holds it (RigidBodyFactory::List); made into the pending one.
    int GetList() const { return mvList; }

  private:
    friend class RigidBodyFactory;
    int mvList = 0;
};

class RigidBodyFactory : public ComponentFactory {
  public:
    enum List { PENDING, ACTIVE, RESTING };
    // Also the sentinels of the active and resting lists (once).
    void Create() override;
    // Pending first: each is updated, and one now in the world moves to active or resting; then every
    // active one is updated (one just moved is updated twice), and one at rest moves to resting; then,
    // in a factory that holds them, every resting one is held.
    void Update(float dt, int level) override;
    // Unlinks the component from whichever list holds it and links it at the front of the list of
    // its container's level.
    void Relink(Component* c, List list);
    // Which list holds the component.
    static int ListOf(Component* c) { return static_cast<RigidBodyComponent*>(c)->GetList(); }
    int Count(List list, int level);
    // A resting component whose body woke: back to pending.
    void Wake(Component* c);
    // "physics: <object> <what> at x y z" in the verbose log.
    static void Trace(const char* what, Component* c);

  protected:
    // The simulated bodies' factories: their resting bodies keep their containers each frame.
    bool mbHoldsResting = false;

  private:
    Component* Head(List list, int level) const;
    Component* mapActive[kLevels] = {};
    Component* mapResting[kLevels] = {};
};
