// Physics kit: collision filter, ray-cast and collision-query inputs, outputs and collectors.
#pragma once
#include "host/physkit/hk_world_object.h"

struct hkpCollisionInput {
    hkReal m_tolerance = 0.1f;
};

struct hkpShapeRayCastInput {
    hkVector4 m_from, m_to;
    hkUint32 m_filterInfo = 0;
};

struct hkpWorldRayCastInput {
    hkVector4 m_from, m_to;
    bool m_enableShapeCollectionFilter = false;
    hkUint32 m_filterInfo = 0;
};

struct hkpShapeRayCastCollectorOutput {
    hkReal m_hitFraction = 1.0f;
    hkVector4 m_normal; // world space
    hkpShapeKey m_shapeKey = HK_INVALID_SHAPE_KEY;
    bool hasHit() const { return m_hitFraction < 1.0f; }
};

// The closest hit: fraction along the ray, world normal and the root collidable hit.
struct hkpWorldRayCastOutput : hkpShapeRayCastCollectorOutput {
    const hkpCollidable* m_rootCollidable = nullptr;
    void reset() { *this = hkpWorldRayCastOutput(); }
};

// Gets every candidate hit nearer than its early-out fraction; lowering the fraction prunes the rest.
class hkpRayHitCollector {
  public:
    virtual ~hkpRayHitCollector() = default;
    virtual void addRayHit(const hkpCdBody& cdBody, const hkpShapeRayCastCollectorOutput& hitInfo) = 0;
    void reset() { m_earlyOutHitFraction = 1.0f; }
    hkReal m_earlyOutHitFraction = 1.0f;
};

// Pluggable collision filter; the shape-level variants are never asked on the host (every child of a
// collidable collides when the collidable does).
class hkpShapeContainer;
class hkpCollisionFilter : public hkReferencedObject {
  public:
    virtual bool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const = 0;
    virtual bool isCollisionEnabled(const hkpCollisionInput& input, const hkpCdBody& a, const hkpCdBody& b,
                                    const hkpShapeContainer& bContainer, hkpShapeKey bKey) const {
        return true;
    }
    virtual bool isCollisionEnabled(const hkpCollisionInput& input, const hkpCdBody& collectionBodyA,
                                    const hkpCdBody& collectionBodyB,
                                    const hkpShapeContainer& containerShapeA,
                                    const hkpShapeContainer& containerShapeB, hkpShapeKey keyA,
                                    hkpShapeKey keyB) const {
        return true;
    }
    virtual int numShapeKeyHitsLimitBreached(const hkpCollisionInput& input, const hkpCdBody& bodyA,
                                             const hkpCdBody& bodyB, const hkpShape* shapeB,
                                             hkpShapeKey* keys, int numKeys) const {
        return numKeys;
    }
    virtual bool isCollisionEnabled(const hkpShapeRayCastInput& input, const hkpShape& shape,
                                    const hkpShapeContainer& container, hkpShapeKey key) const {
        return true;
    }
    virtual bool isCollisionEnabled(const hkpWorldRayCastInput& input,
                                    const hkpCollidable& collidable) const = 0;
};

// Filter letting everything collide.
class hkpNullCollisionFilter : public hkpCollisionFilter {
  public:
    bool isCollisionEnabled(const hkpCollidable&, const hkpCollidable&) const override { return true; }
    bool isCollisionEnabled(const hkpWorldRayCastInput&, const hkpCollidable&) const override { return true; }
};

// ---- collision queries of phantoms -----------------------------------------------------------------
// A point between bodies A (the querying phantom) and B: position, separating normal (from B to A)
// with the distance in w; for a linear cast the distance is the hit fraction along the path.
struct hkpCdPoint {
    hkVector4 m_position;
    hkVector4 m_separatingNormal;
    const hkpCdBody* m_cdBodyA;
    const hkpCdBody* m_cdBodyB;
    const hkVector4& getPosition() const { return m_position; }
    const hkVector4& getNormal() const { return m_separatingNormal; }
    hkReal getDistance() const { return m_separatingNormal(3); }
};

struct hkpRootCdPoint {
    hkVector4 m_position;
    hkVector4 m_separatingNormal;
    const hkpCollidable* m_rootCollidableA;
    hkpShapeKey m_shapeKeyA;
    const hkpCollidable* m_rootCollidableB;
    hkpShapeKey m_shapeKeyB;
    hkReal getDistance() const { return m_separatingNormal(3); }
};

class hkpCdPointCollector {
  public:
    virtual ~hkpCdPointCollector() = default;
    virtual void addCdPoint(const hkpCdPoint& point) = 0;
    virtual void reset() { m_earlyOutDistance = std::numeric_limits<hkReal>::max(); }
    hkReal getEarlyOutDistance() const { return m_earlyOutDistance; }
    hkReal m_earlyOutDistance = std::numeric_limits<hkReal>::max();
};

// Keeps every point, in the order found (not sorted).
class hkpAllCdPointCollector : public hkpCdPointCollector {
  public:
    void addCdPoint(const hkpCdPoint& point) override;
    void reset() override {
        hkpCdPointCollector::reset();
        m_hits.clear();
    }
    const hkArray<hkpRootCdPoint>& getHits() const { return m_hits; }
    int getNumHits() const { return int(m_hits.size()); }
    bool hasHit() const { return !m_hits.empty(); }
    void sortHits(); // by distance

  private:
    hkArray<hkpRootCdPoint> m_hits;
};

class hkpCdBodyPairCollector {
  public:
    virtual ~hkpCdBodyPairCollector() = default;
    virtual void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) = 0;
    virtual void reset() { m_earlyOut = false; }
    bool getEarlyOut() const { return m_earlyOut; }
    bool m_earlyOut = false;
};

struct hkpRootCdBodyPair {
    const hkpCollidable* m_rootCollidableA;
    hkpShapeKey m_shapeKeyA;
    const hkpCollidable* m_rootCollidableB;
    hkpShapeKey m_shapeKeyB;
};

class hkpAllCdBodyPairCollector : public hkpCdBodyPairCollector {
  public:
    void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) override;
    void reset() override {
        hkpCdBodyPairCollector::reset();
        m_hits.clear();
    }
    const hkArray<hkpRootCdBodyPair>& getHits() const { return m_hits; }
    int getNumHits() const { return int(m_hits.size()); }

  private:
    hkArray<hkpRootCdBodyPair> m_hits;
};

struct hkpLinearCastInput {
    hkVector4 m_to;
    hkReal m_maxExtraPenetration = 1.1920929e-07f;
    hkReal m_startPointTolerance = 1.1920929e-07f;
};
