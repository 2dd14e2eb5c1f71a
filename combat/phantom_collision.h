// Phantoms of attack volumes: each refresh runs the exact overlap test over the broadphase candidates,
// drops bodies of the attacker itself, keeps the set of bodies inside and raises enter, overlap and
// exit events to one listener.
#pragma once
#include "host/os/types.h"
#include "host/physkit/physkit.h"

struct PhantomCollisionEvent {
    const hkpCollidable* mpPhantom; // the phantom's collidable
    const hkpCollidable* mpOther;   // the other body's root collidable
    u32 mnWord;                     // always 0
};

class PhantomCollisionListener {
  public:
    // 0: handled normally; non-zero: the entry is not to be reported.
    virtual int collisionEnterCallback(const PhantomCollisionEvent& event) = 0;
    virtual void collisionExitCallback(const PhantomCollisionEvent& event) = 0;
    virtual void collisionOverlapCallback(const PhantomCollisionEvent& event) = 0;
    virtual ~PhantomCollisionListener() = default;
};

class NarrowPhasePhantom : public hkpSimpleShapePhantom {
  public:
    NarrowPhasePhantom(const hkpShape* shape, const hkTransform& t, hkUint32 filterInfo)
        : hkpSimpleShapePhantom(shape, t, filterInfo) {}
    // One step of detection and events: 1 when an enter callback of this step returned 0.
    virtual int refreshNarrowPhaseCollisions() = 0;
    virtual const void* getCollisionPoints() const { return nullptr; }
    void addListener(PhantomCollisionListener* l) { mpListener = l; }
    PhantomCollisionListener* getListener() const { return mpListener; }

  protected:
    PhantomCollisionListener* mpListener = nullptr;
};

class NarrowPhaseOverlapPhantom : public NarrowPhasePhantom {
  public:
    NarrowPhaseOverlapPhantom(const hkpShape* shape, const hkTransform& t, hkUint32 filterInfo)
        : NarrowPhasePhantom(shape, t, filterInfo) {}
    int refreshNarrowPhaseCollisions() override;
    // The enter, overlap and exit rule over the bodies found in this step (in the order found; one
    // body may be listed more than once).
    int ProcessCollisions(const hkArray<const hkpCollidable*>& current);
    const hkArray<const hkpCollidable*>& Known() const { return mKnown; }

  protected:
    hkArray<const hkpCollidable*> mKnown;
};

// An area attack: bodies count only within the live radius and, when the live height is not 0,
// within that height of the phantom.
class AOEPhantom : public NarrowPhaseOverlapPhantom {
  public:
    AOEPhantom(const hkpShape* shape, const hkTransform& t, hkUint32 filterInfo, const float* height,
               const float* radius)
        : NarrowPhaseOverlapPhantom(shape, t, filterInfo), mpHeight(height), mpRadius(radius) {}
    int refreshNarrowPhaseCollisions() override;

  private:
    const float* mpHeight;
    const float* mpRadius;
};

// Whether the pair (phantom side a, other side b) counts: not the same owner, not the same container.
bool PhantomCollision_AcceptPair(const hkpWorldObject* a, const hkpWorldObject* b);
