// Physics kit: phantoms, collision-detection-only world objects.
//
// A phantom keeps the list of collidables whose boxes overlap its own; overlap listeners hear of
// each one added and removed, at once when the phantom is added, moved or removed and after each
// step for the bodies that moved. Phantoms make no contacts; rays see shape phantoms.
#pragma once
#include "host/physkit/hk_collide.h"

class hkpPhantom;

struct hkpCollidableAddedEvent {
    const hkpPhantom* m_phantom;
    const hkpCollidable* m_collidable;
};

struct hkpCollidableRemovedEvent {
    const hkpPhantom* m_phantom;
    const hkpCollidable* m_collidable;
    bool m_collidableWasAdded; // always true on the host: no listener can refuse an add
};

class hkpPhantomOverlapListener {
  public:
    virtual ~hkpPhantomOverlapListener() = default;
    virtual void collidableAddedCallback(const hkpCollidableAddedEvent& event) = 0;
    virtual void collidableRemovedCallback(const hkpCollidableRemovedEvent& event) = 0;
};

enum hkpPhantomType { HK_PHANTOM_AABB = 0, HK_PHANTOM_SIMPLE_SHAPE = 1, HK_PHANTOM_CACHING_SHAPE = 2 };

class hkpPhantom : public hkpWorldObject {
  public:
    ~hkpPhantom() override;
    virtual hkpPhantomType getType() const = 0;
    void addPhantomOverlapListener(hkpPhantomOverlapListener* listener);
    void removePhantomOverlapListener(hkpPhantomOverlapListener* listener);
    // Collidables whose boxes overlap the phantom's, in the order they came.
    const hkArray<const hkpCollidable*>& getOverlappingCollidables() const { return m_overlapping; }
    hkAabb getAabb() const;

  protected:
    hkpPhantom(const hkpShape* shape, hkUint32 filterInfo);
    void moved(); // refresh the Bullet box and, in a world, the overlaps

  private:
    friend class hkpWorld;
    hkArray<hkpPhantomOverlapListener*> m_overlapListeners; // a removed slot is null until compacted
    hkArray<const hkpCollidable*> m_overlapping;
};

// An axis-aligned box; rays do not see it.
class hkpAabbPhantom : public hkpPhantom {
  public:
    hkpAabbPhantom(const hkAabb& aabb, hkUint32 collisionFilterInfo = 0);
    ~hkpAabbPhantom() override;
    hkpPhantomType getType() const override { return HK_PHANTOM_AABB; }
    const hkAabb& getAabb() const { return m_aabb; }
    void setAabb(const hkAabb& aabb); // an invalid box is reported and refused

  private:
    hkAabb m_aabb;
    class btBoxShape* m_box;
};

class hkpShapePhantom : public hkpPhantom {
  public:
    ~hkpShapePhantom() override;
    const hkTransform& getTransform() const { return m_transform; }
    void setTransform(const hkTransform& transform);
    void setPosition(const hkVector4& position, hkReal extraTolerance = 0);
    void setShape(const hkpShape* shape);
    const hkpShape* getShape() const { return m_shape; }

    // Moves the shape to position, then sweeps it to input.m_to; castCollector gets every hit with
    // the fraction along the sweep as its distance; startCollector (may be null) gets the closest
    // points at the start. The phantom ends at position. Convex shapes only.
    void setPositionAndLinearCast(const hkVector4& position, const hkpLinearCastInput& input,
                                  hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);
    // Points within the world's collision tolerance, and the overlapping shape pairs.
    void getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input = nullptr);
    void getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput* input = nullptr);

  protected:
    hkpShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 filterInfo);

  private:
    const hkpShape* m_shape;
    hkTransform m_transform;
};

class hkpSimpleShapePhantom : public hkpShapePhantom {
  public:
    hkpSimpleShapePhantom(const hkpShape* shape, const hkTransform& transform,
                          hkUint32 collisionFilterInfo = 0)
        : hkpShapePhantom(shape, transform, collisionFilterInfo) {}
    hkpPhantomType getType() const override { return HK_PHANTOM_SIMPLE_SHAPE; }
};

class hkpCachingShapePhantom : public hkpShapePhantom {
  public:
    hkpCachingShapePhantom(const hkpShape* shape, const hkTransform& transform,
                           hkUint32 collisionFilterInfo = 0)
        : hkpShapePhantom(shape, transform, collisionFilterInfo) {}
    hkpPhantomType getType() const override { return HK_PHANTOM_CACHING_SHAPE; }
};
