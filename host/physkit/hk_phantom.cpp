// Physics kit: phantoms as Bullet collision objects that make no contacts.
#include "host/physkit/hk_phantom.h"

#include <algorithm>

#include "host/physkit/world_bullet.h"

namespace {
// A cd body for the shape hit under a collidable.
struct Leaf {
    hkpCdBody body;
    // Bullet gives a negative index when a hit has no sub-shape of its own. That becomes
    // HK_INVALID_SHAPE_KEY, while an index of 7 stays key 7.
    explicit Leaf(const hkpCollidable* root, int shapeKey) {
        body.m_shape = root->getShape();
        body.m_parent = root;
        body.m_shapeKey = shapeKey >= 0 ? hkpShapeKey(shapeKey) : HK_INVALID_SHAPE_KEY;
    }
};

// Shared by the contact and sweep queries to drop a candidate before its shapes are tested:
// objects the kit does not know, the phantom itself, box phantoms, and pairs the world's filter
// rejects. The cast to hkpPhantom relies on the handle type being checked first.
bool FilterObject(const hkpWorld* world, const hkpPhantom* self, const btCollisionObject* other) {
    const hkpWorldObject* o = KitObject(other);
    if (!o || o == self) return false;
    if (o->getCollidable()->getType() == HK_BROADPHASE_HANDLE_PHANTOM &&
        static_cast<const hkpPhantom*>(o)->getType() == HK_PHANTOM_AABB)
        return false;
    return world->filterPair(*self->getCollidable(), *o->getCollidable());
}

// Points between the phantom (A) and everything within a distance.
struct PointQuery : btCollisionWorld::ContactResultCallback {
    const hkpWorld* world;
    const hkpPhantom* self;
    hkpCdPointCollector* collector = nullptr;
    hkpCdBodyPairCollector* pairs = nullptr;
    bool penetrationsOnly = false;
    hkArray<const btCollisionObject*> paired;

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return FilterObject(world, self, static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        // Bullet may hand the phantom as either side.
        const bool selfFirst = KitObject(w0->getCollisionObject()) == self;
        const btCollisionObject* other = selfFirst ? w1->getCollisionObject() : w0->getCollisionObject();
        const hkpWorldObject* o = KitObject(other);
        if (!o) return 0;
        // Collectors expect the phantom as A and a normal from B to A. Bullet's normal points from
        // its second object to its first, so it is flipped when the phantom came second.
        btVector3 n = selfFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        // The reported position lies on the other object's surface, whichever side Bullet put that
        // object on.
        const btVector3 p = selfFirst ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA();
        Leaf a(self->getCollidable(), selfFirst ? index0 : index1),
            b(o->getCollidable(), selfFirst ? index1 : index0);
        if (pairs) {
            // Pair mode must return before the lines below, because getPenetrations leaves the
            // point collector null. Points that are still apart are no penetration.
            if (cp.getDistance() > 0 || pairs->m_earlyOut) return 0;
            // One object can yield several contact points. Only its first penetrating one becomes
            // a pair, so three points against one box give a single addCdBodyPair call.
            if (std::find(paired.begin(), paired.end(), other) != paired.end()) return 0;
            paired.push_back(other);
            pairs->addCdBodyPair(a.body, b.body);
            return 0;
        }
        if (penetrationsOnly && cp.getDistance() > 0) return 0;
        if (cp.getDistance() >= collector->m_earlyOutDistance) return 0;
        // The point refers to two cd bodies on this stack frame, so a collector has to copy what
        // it wants to keep before addCdPoint returns.
        hkpCdPoint pt{toHk(p), hkVector4(n.x(), n.y(), n.z(), cp.getDistance()), &a.body, &b.body};
        collector->addCdPoint(pt);
        return 0;
    }
};

// Every hit of a swept convex shape; the distance of each point is its fraction along the sweep.
struct SweepQuery : btCollisionWorld::ConvexResultCallback {
    const hkpWorld* world;
    const hkpPhantom* self;
    hkpCdPointCollector* collector;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return FilterObject(world, self, static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        const hkpWorldObject* o = KitObject(r.m_hitCollisionObject);
        // A hit at or past the collector's limit is dropped, and the sweep's current bound stays
        // as it was.
        if (!o || r.m_hitFraction >= collector->m_earlyOutDistance) return m_closestHitFraction;
        // A normal given in the hit object's frame only needs that object's rotation; its
        // translation must not be applied to a direction.
        btVector3 n = normalInWorldSpace
                          ? r.m_hitNormalLocal
                          : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        const int key = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        Leaf a(self->getCollidable(), -1), b(o->getCollidable(), key);
        hkpCdPoint pt{toHk(r.m_hitPointLocal), hkVector4(n.x(), n.y(), n.z(), r.m_hitFraction), &a.body,
                      &b.body};
        collector->addCdPoint(pt);
        // Read after addCdPoint, since the collector may have lowered its limit there. The bound
        // follows the collector and not this hit: with the limit still above 1 the sweep goes on
        // reporting farther hits, and with it lowered to 0.4 Bullet can skip anything beyond that
        // fraction.
        m_closestHitFraction = std::min<btScalar>(1, collector->m_earlyOutDistance);
        return m_closestHitFraction;
    }
};
} // namespace

void hkpAllCdPointCollector::addCdPoint(const hkpCdPoint& p) {
    // Root collidables and shape keys are copied out because the cd bodies in the point live only
    // for the duration of this call.
    m_hits.push_back({p.m_position, p.m_separatingNormal, p.m_cdBodyA->getRootCollidable(),
                      p.m_cdBodyA->getShapeKey(), p.m_cdBodyB->getRootCollidable(),
                      p.m_cdBodyB->getShapeKey()});
}

void hkpAllCdPointCollector::sortHits() {
    // Nearest first, so the deepest penetration (most negative distance) leads after a
    // closest-point query. Hits at equal distance keep the order in which they arrived.
    std::stable_sort(m_hits.begin(), m_hits.end(), [](const hkpRootCdPoint& a, const hkpRootCdPoint& b) {
        return a.getDistance() < b.getDistance();
    });
}

void hkpAllCdBodyPairCollector::addCdBodyPair(const hkpCdBody& a, const hkpCdBody& b) {
    m_hits.push_back({a.getRootCollidable(), a.getShapeKey(), b.getRootCollidable(), b.getShapeKey()});
}

// ---- phantoms ---------------------------------------------------------------------------------------
hkpPhantom::hkpPhantom(const hkpShape* shape, hkUint32 filterInfo)
    : hkpWorldObject(shape, HK_BROADPHASE_HANDLE_PHANTOM) {
    m_collidable.m_filterInfo = filterInfo;
    // The object starts without a collision shape. Each derived constructor has to set one before
    // getAabb or a world uses it.
    m_bt = new btCollisionObject();
    // The pointer is stored as hkpWorldObject because a void pointer must be read back as the same
    // type it was stored from.
    m_bt->setUserPointer(static_cast<hkpWorldObject*>(this));
    m_bt->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

hkpPhantom::~hkpPhantom() {
    delete m_bt;
}

void hkpPhantom::addPhantomOverlapListener(hkpPhantomOverlapListener* listener) {
    // Null and already registered listeners are ignored, so a listener hears each event once
    // however often it is added.
    if (listener &&
        std::find(m_overlapListeners.begin(), m_overlapListeners.end(), listener) == m_overlapListeners.end())
        m_overlapListeners.push_back(listener);
}

void hkpPhantom::removePhantomOverlapListener(hkpPhantomOverlapListener* listener) {
    auto it = std::find(m_overlapListeners.begin(), m_overlapListeners.end(), listener);
    // The slot is cleared and not erased, so the positions of the other listeners hold if a
    // callback removes one while the list is being walked.
    if (it != m_overlapListeners.end()) *it = nullptr;
}

hkAabb hkpPhantom::getAabb() const {
    btVector3 mn, mx;
    m_bt->getCollisionShape()->getAabb(m_bt->getWorldTransform(), mn, mx);
    return hkAabb(toHk(mn), toHk(mx));
}

void hkpPhantom::moved() {
    // Nothing happens outside a world, which is why the constructors can go through the ordinary
    // setters.
    if (getWorld()) getWorld()->phantomMoved(this);
}

hkpAabbPhantom::hkpAabbPhantom(const hkAabb& aabb, hkUint32 filterInfo) : hkpPhantom(nullptr, filterInfo) {
    m_box = new btBoxShape(btVector3(1, 1, 1));
    // With no margin the dimensions set later are the exact half extents, and the Bullet box
    // matches the given one.
    m_box->setMargin(0);
    m_bt->setCollisionShape(m_box);
    if (aabb.isValid())
        setAabb(aabb);
    else
        hkReportError("physics kit: phantom box not valid; the phantom is a point");
}

hkpAabbPhantom::~hkpAabbPhantom() {
    // The collision object refers to the box, so it goes first. Clearing m_bt turns the base
    // destructor's delete into a no-op.
    delete m_bt;
    m_bt = nullptr;
    delete m_box;
}

void hkpAabbPhantom::setAabb(const hkAabb& aabb) {
    if (!aabb.isValid()) return hkReportError("physics kit: phantom box not valid; refused");
    m_aabb = aabb;
    const btVector3 mn = toBt(aabb.m_min), mx = toBt(aabb.m_max);
    // Bullet wants half extents about a centre: min (1,0,0) and max (3,2,4) give half extents
    // (1,1,2) at (2,1,2).
    m_box->setImplicitShapeDimensions((mx - mn) * 0.5f);
    m_bt->setWorldTransform(btTransform(btQuaternion::getIdentity(), (mn + mx) * 0.5f));
    moved();
}

hkpShapePhantom::hkpShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 filterInfo)
    : hkpPhantom(shape, filterInfo), m_shape(nullptr) {
    // m_shape was set to null above so that setShape has no earlier shape to release here.
    setShape(shape);
    setTransform(transform);
}

hkpShapePhantom::~hkpShapePhantom() {
    if (m_shape) m_shape->removeReference();
}

void hkpShapePhantom::setShape(const hkpShape* shape) {
    // The new shape is referenced before the old one is released; otherwise setting the same shape
    // again could destroy it in between.
    if (shape) shape->addReference();
    if (m_shape) m_shape->removeReference();
    m_shape = shape;
    m_collidable.m_shape = shape;
    if (!shape) {
        hkReportError("physics kit: shape phantom without a shape; it overlaps nothing");
        // Bullet needs some shape to compute a box from, so phantoms without one share this static
        // empty shape.
        static btEmptyShape none;
        m_bt->setCollisionShape(&none);
    } else {
        m_bt->setCollisionShape(shape->getBulletShape());
    }
    moved();
}

void hkpShapePhantom::setTransform(const hkTransform& transform) {
    const btTransform t = toBt(transform);
    // Checked before anything is stored, so a refused transform leaves both m_transform and the
    // Bullet object at the last good placement.
    if (!finite3(t.getOrigin()) || !finite3(t.getBasis()[0]) || !finite3(t.getBasis()[1]) ||
        !finite3(t.getBasis()[2]))
        return hkReportError("physics kit: phantom transform not finite; refused");
    m_transform = transform;
    m_bt->setWorldTransform(t);
    moved();
}

void hkpShapePhantom::setPosition(const hkVector4& position, hkReal) {
    hkTransform t = m_transform;
    t.m_translation = position;
    setTransform(t);
}

void hkpShapePhantom::setPositionAndLinearCast(const hkVector4& position, const hkpLinearCastInput& input,
                                               hkpCdPointCollector& castCollector,
                                               hkpCdPointCollector* startCollector) {
    // Both ends are checked before the move, so a refused cast does not shift the phantom.
    if (!position.isOk3() || !input.m_to.isOk3())
        return hkReportError("physics kit: linear cast position not finite; refused");
    setPosition(position);
    // The position is set even outside a world; only the queries need one.
    hkpWorld* world = getWorld();
    if (!world || !m_shape) return;
    // Start points are gathered before the convexity check, so they arrive even when the cast
    // itself is refused.
    if (startCollector) getClosestPoints(*startCollector);
    btTransform local;
    const btConvexShape* shape = SingleConvex(m_shape->getBulletShape(), local);
    if (!shape) {
        hkReportError("physics kit: linear cast of a shape that is not convex; refused");
        return;
    }
    SweepQuery q;
    q.world = world;
    q.self = this;
    q.collector = &castCollector;
    // Bullet fractions end at 1. A collector limit of 0.5 restricts the search to the first half
    // of the sweep from the outset.
    q.m_closestHitFraction = std::min<btScalar>(1, castCollector.m_earlyOutDistance);
    // The convex part may sit off the phantom's origin, so its local placement is applied at both
    // ends. A part at (0,1,0) under an unrotated phantom cast from (5,0,0) to (9,0,0) sweeps from
    // (5,1,0) to (9,1,0). The end keeps the phantom's rotation, so the shape does not turn on the
    // way.
    const btTransform from = m_bt->getWorldTransform() * local;
    btTransform to = m_bt->getWorldTransform();
    to.setOrigin(toBt(input.m_to));
    to = to * local;
    world->getBulletWorld()->convexSweepTest(shape, from, to, q, input.m_startPointTolerance);
}

void hkpShapePhantom::getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input) {
    hkpWorld* world = getWorld();
    if (!world) return;
    PointQuery q;
    q.world = world;
    q.self = this;
    q.collector = &collector;
    // A given input replaces the world's tolerance for this query.
    q.m_closestDistanceThreshold = input ? input->m_tolerance : world->getCollisionTolerance();
    world->getBulletWorld()->contactTest(m_bt, q);
}

void hkpShapePhantom::getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput*) {
    hkpWorld* world = getWorld();
    if (!world) return;
    PointQuery q;
    q.world = world;
    q.self = this;
    // Setting pairs switches PointQuery to pair mode. The distance threshold keeps Bullet's
    // default of 0, as only touching or overlapping shapes count.
    q.pairs = &collector;
    world->getBulletWorld()->contactTest(m_bt, q);
}
