// Physics kit: the world over a Bullet discrete dynamics world.
#include "host/physkit/hk_world.h"

#include <algorithm>
#include <cmath>

#include "host/physkit/hk_broadphase.h"
#include "host/physkit/hk_constraint.h"
#include "host/physkit/world_bullet.h"

namespace {
// New contact points are marked in their user slot so refreshed points are not reported again.
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                  const btCollisionObjectWrapper* w1, int, int) {
    // Bullet calls this for pairs where an object carries CF_CUSTOM_MATERIAL_CALLBACK, the flag
    // set by attachBody and addContactListener; bodies without it produce no events.
    if (cp.m_userPersistentData) return false;
    // Any non-null value serves as the mark. Bullet keeps the slot when it refreshes a cached
    // point, so a resting contact is recorded once, when it first appears.
    cp.m_userPersistentData = reinterpret_cast<void*>(std::uintptr_t(1));
    const btCollisionObject* a = w0->getCollisionObject();
    const btCollisionObject* b = w1->getCollisionObject();
    // The callback is global to Bullet, so the world to record in is found through the first
    // object of the pair.
    hkpWorldObject* ka = KitObject(a);
    if (ka && ka->getWorld()) ka->getWorld()->recordContact(cp, a, b);
    return false;
}

// The mark in the user slot is a plain number and not memory, so a point that goes away leaves
// nothing to free.
bool ContactDestroyed(void*) {
    return true;
}

// Keeps the list in serial order, so events built from it go out in an order that does not depend
// on how the broadphase walks its tree. The serials must be unique: with 2, 5, 9 in the list,
// another 5 lands on the existing entry and is refused with false.
bool SortedInsert(hkArray<hkpWorldObject*>& v, hkpWorldObject* o) {
    auto it = std::lower_bound(v.begin(), v.end(), o, [](const hkpWorldObject* x, const hkpWorldObject* y) {
        return x->getSerial() < y->getSerial();
    });
    if (it != v.end() && *it == o) return false;
    v.insert(it, o);
    return true;
}

// Broadphase box query: kit objects whose boxes overlap, by serial.
struct BoxQuery : btBroadphaseAabbCallback {
    // These are candidates from box overlap alone. updatePhantomOverlaps takes them as they are,
    // while updateBvShapes goes on to an exact shape test.
    hkArray<hkpWorldObject*> found;
    const hkpWorldObject* self = nullptr;
    bool process(const btBroadphaseProxy* proxy) override {
        hkpWorldObject* o = KitObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (o && o != self) SortedInsert(found, o);
        return true;
    }
};

// Reduces an exact pair test to yes or no. Bullet can report points that are still apart, so the
// distance decides: -0.02 or 0 is a hit, 0.01 is not.
struct OverlapTest : btCollisionWorld::ContactResultCallback {
    bool hit = false;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (cp.getDistance() <= 0) hit = true;
        return 0;
    }
};

// Tells whether an object is still in this world after callbacks have run. It reads the object, so
// the caller must hold a reference on it; null gives false.
bool SameWorld(const hkpWorldObject* o, const hkpWorld* w) {
    return o && o->getWorld() == w;
}
} // namespace

// A copy of a list of kit objects with a reference held on each for as long as it lives: a callback
// may remove and release any of them while the copy is walked.
template <class T> struct hkpHeldList {
    // Being held does not mean being in the world still, so loops over this list check getWorld()
    // before they use an item.
    hkArray<T*> items;
    explicit hkpHeldList(const hkArray<T*>& from) : items(from) {
        for (T* o : items)
            o->addReference();
    }
    // This may drop the last reference and destroy an object, so items must not be used once the
    // list has gone out of scope.
    ~hkpHeldList() {
        for (T* o : items)
            o->removeReference();
    }
    // A copy would release the same references a second time in its destructor.
    hkpHeldList(const hkpHeldList&) = delete;
    hkpHeldList& operator=(const hkpHeldList&) = delete;
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
};

// The owners of a list of collidables, held the same way.
static hkArray<hkpWorldObject*> OwnersOf(const hkArray<const hkpCollidable*>& list) {
    // Owners are in the order of the list and are not held yet; the caller wraps the result in a
    // hkpHeldList before any callback runs.
    hkArray<hkpWorldObject*> owners;
    owners.reserve(list.size());
    for (const hkpCollidable* c : list)
        owners.push_back(c->getOwner());
    return owners;
}

// Non-null marks an object whose whole shape is a bounding volume. Such a body gets no physical
// contacts (hkpPairFilter), and updateBvShapes does not report it as entering another volume. A
// list shape with bounding-volume children gives null here, so the body keeps colliding.
hkpPhantomCallbackShape* BvCallbackOf(const hkpWorldObject* o) {
    const hkpShape* s = o->getCollidable()->getShape();
    if (!s || s->getType() != HK_SHAPE_BV) return nullptr;
    return static_cast<const hkpBvShape*>(s)->getPhantomCallbackShape();
}

// A watch for the object's whole bounding-volume shape, or one for each bounding-volume child of
// its list shape (children of a list sit at the list's origin).
void AddBvWatches(hkArray<hkpBvWatch>& watches, hkpWorldObject* o) {
    if (hkpPhantomCallbackShape* cb = BvCallbackOf(o)) {
        // The null bounding shape tells updateBvShapes to test the object's own Bullet shape. The
        // empty inside list makes every body already within count as entering at the first update.
        watches.push_back({o, cb, {}, nullptr});
        return;
    }
    const hkpShape* s = o->getCollidable()->getShape();
    if (!s || s->getType() != HK_SHAPE_LIST) return;
    const auto* list = static_cast<const hkpListShape*>(s);
    for (int i = 0; i < list->getNumChildShapes(); ++i) {
        const hkpShape* c = list->getChildShape(i);
        if (!c || c->getType() != HK_SHAPE_BV) continue;
        const auto* bv = static_cast<const hkpBvShape*>(c);
        // A child with no callback has nobody to tell, and an empty one has no volume to test, so
        // neither gets a watch. The others store their own bounding shape, because the object's
        // Bullet shape covers the whole list.
        if (hkpPhantomCallbackShape* cb = bv->getPhantomCallbackShape(); cb && !bv->isEmpty())
            watches.push_back({o, cb, {}, bv->getBoundingVolumeShape()});
    }
}

bool hkpPairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    const hkpWorldObject* a = KitObject(static_cast<btCollisionObject*>(p0->m_clientObject));
    const hkpWorldObject* b = KitObject(static_cast<btCollisionObject*>(p1->m_clientObject));
    // Refusing a pair here means that Bullet creates no contacts for it. Objects that are not the
    // kit's are refused, and so are phantoms, whose overlaps are worked out by box queries in
    // updatePhantomOverlaps.
    if (!a || !b) return false;
    if (a->getCollidable()->getType() != HK_BROADPHASE_HANDLE_ENTITY ||
        b->getCollidable()->getType() != HK_BROADPHASE_HANDLE_ENTITY)
        return false;
    // The casts to hkpRigidBody rely on the entity check above. Two bodies that forces cannot move
    // have nothing to solve between them.
    if (static_cast<const hkpRigidBody*>(a)->isFixedOrKeyframed() &&
        static_cast<const hkpRigidBody*>(b)->isFixedOrKeyframed())
        return false;
    if (BvCallbackOf(a) || BvCallbackOf(b)) return false;
    return m_world->filterPair(*a->getCollidable(), *b->getCollidable());
}

hkpWorld::hkpWorld(const hkpWorldCinfo& info, unsigned int)
    : m_gravity(info.m_gravity), m_worldBox(info.m_broadPhaseWorldAabb),
      m_border(info.m_broadPhaseBorderBehaviour), m_tolerance(info.m_collisionTolerance) {
    // These are Bullet globals shared by every world in the process. Setting them again for a
    // second world changes nothing, as ContactAdded looks up the world from the object.
    gContactAddedCallback = ContactAdded;
    gContactDestroyedCallback = ContactDestroyed;
    // The constructor cannot refuse, so it falls back to zero gravity; setGravity refuses a
    // non-finite value and keeps the old one.
    if (!m_gravity.isOk3()) {
        hkReportError("physics kit: world gravity not finite; none taken");
        m_gravity.setZero4();
    }
    m_bullet = new hkpWorldBullet();
    // The filter reads its world for each pair, so the pointer is set before the filter is handed
    // to the pair cache.
    m_bullet->pairFilter.m_world = this;
    m_bullet->world.getPairCache()->setOverlapFilterCallback(&m_bullet->pairFilter);
    m_bullet->world.setGravity(toBt(m_gravity));
    m_bullet->world.getSolverInfo().m_numIterations =
        info.m_solverIterations > 0 ? info.m_solverIterations : 10;
}

hkpWorld::~hkpWorld() {
    // Constraints and actions go before the bodies they refer to, and phantoms go before bodies,
    // so that removing the bodies finds no phantom left to tell. Each loop takes the last entry
    // until the list is empty, because a removal may run callbacks that shorten the list further.
    while (!m_constraints.empty())
        removeConstraint(m_constraints.back());
    while (!m_actions.empty())
        removeAction(m_actions.back());
    while (!m_phantoms.empty())
        removePhantom(m_phantoms.back());
    while (!m_bodies.empty())
        removeEntity(m_bodies.back());
    for (hkpContactListener*& l : m_contactListeners)
        l = nullptr;
    // Each touching pair kept from the last step still holds a reference on both bodies, taken in
    // deliverCollisions.
    for (const hkpTouch& t : m_bullet->touching) {
        t.m_a->removeReference();
        t.m_b->removeReference();
    }
    if (m_filter) m_filter->removeReference();
    delete m_broadPhase;
    // Last, because the removals above still work on the Bullet world and its watch list.
    delete m_bullet;
}

btDiscreteDynamicsWorld* hkpWorld::getBulletWorld() const {
    return &m_bullet->world;
}

hkpBroadPhase* hkpWorld::getBroadPhase() {
    // Made at the first request, kept for later calls and deleted by the destructor. The pointer
    // is the world's, so callers must not delete it.
    if (!m_broadPhase) m_broadPhase = new hkpBroadPhase();
    return m_broadPhase;
}

void hkpWorld::setGravity(const hkVector4& gravity) {
    if (!gravity.isOk3()) return hkReportError("physics kit: world gravity not finite; refused");
    m_gravity = gravity;
    m_bullet->world.setGravity(toBt(gravity));
    for (hkpRigidBody* b : m_bodies)
        b->applyWorldGravity();
}

void hkpWorld::setCollisionFilter(hkpCollisionFilter* filter, bool, int, int) {
    // The new filter is referenced before the old one is released, so setting the same filter
    // again cannot destroy it in between.
    if (filter) filter->addReference();
    if (m_filter) m_filter->removeReference();
    m_filter = filter;
    // Pairs already in Bullet's cache were judged by the old filter, so each body is taken out and
    // put back. This leaves m_bodies itself unchanged and so can walk it directly; the phantoms
    // call listeners and need a held copy.
    for (hkpRigidBody* b : m_bodies)
        updateCollisionFilterOnEntity(b, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
    for (hkpPhantom* p : hkpHeldList<hkpPhantom>(m_phantoms))
        if (p->getWorld() == this) updatePhantomOverlaps(p, false);
}

// With no filter set, every pair passes; filterRay does the same for rays.
bool hkpWorld::filterPair(const hkpCollidable& a, const hkpCollidable& b) const {
    return !m_filter || m_filter->isCollisionEnabled(a, b);
}

bool hkpWorld::filterRay(const hkpWorldRayCastInput& input, const hkpCollidable& c) const {
    return !m_filter || m_filter->isCollisionEnabled(input, c);
}

// ---- bodies ----------------------------------------------------------------------------------------
hkpEntity* hkpWorld::addEntity(hkpEntity* entity, hkpEntityActivation activation) {
    if (!entity) return nullptr;
    if (entity->getWorld()) {
        hkReportError("physics kit: entity already in a world; refused");
        return nullptr;
    }
    auto* body = static_cast<hkpRigidBody*>(entity);
    // This is the world's own reference, given back at the end of removeEntity. A body belongs to
    // one world at a time, hence the refusal above.
    body->addReference();
    body->m_world = this;
    m_bodies.push_back(body);
    attachBody(body, activation);
    AddBvWatches(m_bullet->bvWatches, body);
    return entity;
}

void hkpWorld::attachBody(hkpRigidBody* body, hkpEntityActivation activation) {
    btRigidBody* b = body->getBulletBody();
    // Covers bodies added after the first contact listener; those already in the world get the
    // flag in addContactListener.
    if (!m_contactListeners.empty())
        b->setCollisionFlags(b->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    m_bullet->world.addRigidBody(b);
    ++m_bullet->added;
    // Must follow addRigidBody, which writes the Bullet world's gravity into a moving body and
    // would overwrite a value set earlier.
    body->applyWorldGravity();
    if (activation == HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE)
        body->requestDeactivation();
    else
        body->activate();
}

void hkpWorld::detachBody(hkpRigidBody* body) {
    m_bullet->world.removeRigidBody(body->getBulletBody());
}

void hkpWorld::updateBodyAabb(hkpRigidBody* body) {
    m_bullet->world.updateSingleAabb(body->getBulletBody());
}

bool hkpWorld::removeEntity(hkpEntity* entity) {
    if (!entity || entity->getWorld() != this) return false;
    auto* body = static_cast<hkpRigidBody*>(entity);
    // Actions and constraints go first, while the body is still in the world and in Bullet, since
    // both refer to it.
    removeActionsOf(body);
    removeConstraintsOf(body);
    detachBody(body);
    // Cleared before any listener is told, so a callback that asks getWorld() sees the body as
    // gone, and a nested removeEntity for it returns false. The world's reference is kept until
    // the end, so the body outlives the events about it.
    body->m_world = nullptr;
    m_bodies.erase(std::find(m_bodies.begin(), m_bodies.end(), body));
    // Phantoms and bounding volumes that held it hear it leave; their callbacks may remove and release
    // other phantoms and watchers.
    for (hkpPhantom* p : hkpHeldList<hkpPhantom>(m_phantoms)) {
        if (p->getWorld() != this) continue;
        auto& list = p->m_overlapping;
        auto it = std::find(list.begin(), list.end(), body->getCollidable());
        if (it == list.end()) continue;
        // Taken out of the phantom's list before its listeners hear of it, so an overlap update
        // started by a listener does not report the same loss again.
        list.erase(it);
        const hkpCollidableRemovedEvent ev{p, body->getCollidable(), true};
        // Slots are read by index on each pass, since a listener may change the list, and the loop
        // ends once the phantom itself has left the world.
        for (std::size_t i = 0; i < p->m_overlapListeners.size() && p->getWorld() == this; ++i)
            if (hkpPhantomOverlapListener* l = p->m_overlapListeners[i]) l->collidableRemovedCallback(ev);
    }
    // The events are gathered first, then told with every party held.
    struct Leave {
        hkpWorldObject* self;
        hkpWorldObject* other;
        hkpPhantomCallbackShape* cb;
    };
    hkArray<Leave> leaves;
    auto& watches = m_bullet->bvWatches;
    for (std::size_t w = 0; w < watches.size(); ++w) {
        // The body can appear in two roles. If it owns the watch, everything inside leaves it and
        // the watch is dropped; if it is inside another object's watch, it is the one that leaves.
        if (watches[w].m_object == body) {
            for (hkpWorldObject* o : watches[w].m_inside)
                leaves.push_back({body, o, watches[w].m_callback});
            // Erasing moves the next watch into this index, so w steps back before the loop adds
            // one. At w = 0 it wraps to the largest value and the increment brings it back to 0.
            watches.erase(watches.begin() + long(w--));
            continue;
        }
        auto& in = watches[w].m_inside;
        auto it = std::find(in.begin(), in.end(), body);
        if (it == in.end()) continue;
        in.erase(it);
        leaves.push_back({watches[w].m_object, body, watches[w].m_callback});
    }
    // All parties of all events are held before the first event fires, because one callback may
    // release an object or a callback shape that a later entry names.
    for (const Leave& l : leaves) {
        l.self->addReference();
        l.other->addReference();
        l.cb->addReference();
    }
    for (const Leave& l : leaves)
        l.cb->phantomLeaveEvent(l.self->getCollidable(), l.other->getCollidable());
    for (const Leave& l : leaves) {
        l.self->removeReference();
        l.other->removeReference();
        l.cb->removeReference();
    }
    // Gives back the reference taken in addEntity. It may destroy the body, so a caller without
    // its own reference must not use the pointer after this.
    body->removeReference();
    return true;
}

void hkpWorld::updateCollisionFilterOnEntity(hkpEntity* entity, hkpUpdateCollisionFilterOnEntityMode) {
    if (!entity || entity->getWorld() != this) return;
    auto* body = static_cast<hkpRigidBody*>(entity);
    // Read before detaching, so that a sleeping body does not wake merely because the filter
    // changed.
    const bool active = body->getBulletBody()->isActive();
    // Bullet asks the pair filter when a pair forms. Taking the body out drops its pairs and their
    // cached contacts, and putting it back forms them anew under the current filter. The body's
    // reference, actions, constraints and watches in this world stay as they are.
    detachBody(body);
    attachBody(body, active ? HK_ENTITY_ACTIVATION_DO_ACTIVATE : HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
}

void hkpWorld::updateCollisionFilterOnPhantom(hkpPhantom* phantom) {
    if (phantom && phantom->getWorld() == this) updatePhantomOverlaps(phantom, false);
}

int hkpWorld::getNumActiveSimulationIslands() const {
    // Bullet gives bodies that are linked by contacts or constraints the same island tag, so the
    // distinct tags are counted. Three active bodies with tags 4, 4 and 7 make two islands; fixed,
    // keyframed and sleeping bodies are not counted.
    hkArray<int> tags;
    for (const hkpRigidBody* b : m_bodies) {
        const btRigidBody* bt = b->getBulletBody();
        if (b->isFixedOrKeyframed() || !bt->isActive()) continue;
        const int tag = bt->getIslandTag();
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    }
    return int(tags.size());
}

// ---- phantoms ----------------------------------------------------------------------------------------
hkpPhantom* hkpWorld::addPhantom(hkpPhantom* phantom) {
    if (!phantom) return nullptr;
    if (phantom->getWorld()) {
        hkReportError("physics kit: phantom already in a world; refused");
        return nullptr;
    }
    phantom->addReference();
    phantom->m_world = this;
    m_phantoms.push_back(phantom);
    // Needed for rays to find the phantom. It does not collide, as hkpPairFilter refuses every
    // pair that has a phantom in it.
    m_bullet->world.addCollisionObject(phantom->getBulletObject());
    ++m_bullet->added;
    AddBvWatches(m_bullet->bvWatches, phantom);
    // Bodies already within the phantom are reported at once, from inside this call, and not at
    // the next step.
    updatePhantomOverlaps(phantom, false);
    return phantom;
}

void hkpWorld::removePhantom(hkpPhantom* phantom) {
    if (!phantom || phantom->getWorld() != this) return;
    // Keeps the phantom alive to the end of this call, whatever its listeners or volume callbacks
    // release.
    phantom->addReference();
    updatePhantomOverlaps(phantom, true);
    // A listener told just above may have removed the phantom itself. That nested call has then
    // done the rest, and only the reference taken here remains to be released.
    if (phantom->getWorld() == this) {
        auto& watches = m_bullet->bvWatches;
        for (std::size_t w = 0; w < watches.size(); ++w)
            if (watches[w].m_object == phantom) {
                hkArray<hkpWorldObject*> inside;
                // The list is taken out and the watch erased before any event fires, so nothing a
                // callback starts can find this watch or report the same bodies again.
                inside.swap(watches[w].m_inside);
                hkpPhantomCallbackShape* cb = watches[w].m_callback;
                watches.erase(watches.begin() + long(w--));
                cb->addReference();
                for (hkpWorldObject* o : hkpHeldList<hkpWorldObject>(inside))
                    cb->phantomLeaveEvent(phantom->getCollidable(), o->getCollidable());
                cb->removeReference();
                if (phantom->getWorld() != this) break;
            }
        m_bullet->world.removeCollisionObject(phantom->getBulletObject());
        phantom->m_world = nullptr;
        m_phantoms.erase(std::find(m_phantoms.begin(), m_phantoms.end(), phantom));
        phantom->removeReference(); // the world's
    }
    phantom->removeReference();
}

void hkpWorld::phantomMoved(hkpPhantom* phantom) {
    // Refreshes the phantom's box in the broadphase, which rays use. The overlaps are then updated
    // directly, so listeners hear of the change inside this call.
    m_bullet->world.updateSingleAabb(phantom->getBulletObject());
    updatePhantomOverlaps(phantom, false);
}

void hkpWorld::updatePhantomOverlaps(hkpPhantom* phantom, bool removing) {
    BoxQuery q;
    q.self = phantom;
    // When removing, the query is skipped and stays empty, so every body held so far falls into
    // the lost list and its leaving is reported.
    if (!removing) {
        btVector3 mn, mx;
        const btCollisionObject* o = phantom->getBulletObject();
        o->getCollisionShape()->getAabb(o->getWorldTransform(), mn, mx);
        m_bullet->broadphase.aabbTest(mn, mx, q);
    }
    hkArray<const hkpCollidable*> now;
    // Only bodies count, so phantoms do not overlap each other. The set is decided by boxes and
    // the filter and not by exact shapes.
    for (hkpWorldObject* o : q.found)
        if (o->getCollidable()->getType() == HK_BROADPHASE_HANDLE_ENTITY &&
            filterPair(*phantom->getCollidable(), *o->getCollidable()))
            now.push_back(o->getCollidable());
    // The old and new lists are compared both ways. With A and B held before and B and C found
    // now, A is lost, C is added and B causes no event.
    hkArray<const hkpCollidable*> lost, added;
    for (const hkpCollidable* c : phantom->m_overlapping)
        if (std::find(now.begin(), now.end(), c) == now.end()) lost.push_back(c);
    for (const hkpCollidable* c : now)
        if (std::find(phantom->m_overlapping.begin(), phantom->m_overlapping.end(), c) ==
            phantom->m_overlapping.end())
            added.push_back(c);
    if (lost.empty() && added.empty()) return;
    // Stored before the listeners are told, so an overlap update started from a callback compares
    // against the new list and does not repeat these events.
    phantom->m_overlapping = now;
    // Listeners may remove the phantom, other listeners or bodies: slots are re-read, and a phantom that
    // left the world hears nothing more. The bodies told of are held until all have been told.
    const hkpHeldList<hkpWorldObject> lostOwners(OwnersOf(lost));
    const hkpHeldList<hkpWorldObject> addedOwners(OwnersOf(added));
    phantom->addReference();
    for (const hkpCollidable* c : lost) {
        const hkpCollidableRemovedEvent ev{phantom, c, true};
        for (std::size_t i = 0; i < phantom->m_overlapListeners.size(); ++i) {
            // During a removal the remaining losses are still told even if a listener has taken
            // the phantom out already, so listeners can balance each body they saw added.
            if (!removing && phantom->getWorld() != this) break;
            if (hkpPhantomOverlapListener* l = phantom->m_overlapListeners[i])
                l->collidableRemovedCallback(ev);
        }
    }
    for (const hkpCollidable* c : added) {
        const hkpCollidableAddedEvent ev{phantom, c};
        for (std::size_t i = 0; i < phantom->m_overlapListeners.size() && phantom->getWorld() == this; ++i) {
            // An earlier callback may have removed this body; its arrival is then not reported.
            // Losses have no such check, because a body that has left is still lost.
            if (!SameWorld(c->getOwner(), this)) break;
            if (hkpPhantomOverlapListener* l = phantom->m_overlapListeners[i]) l->collidableAddedCallback(ev);
        }
    }
    phantom->removeReference();
}

// ---- actions ----------------------------------------------------------------------------------------
hkpAction* hkpWorld::addAction(hkpAction* action) {
    // An action that is already in a world, this one included, is refused with null and no second
    // reference is taken.
    if (!action || action->m_world) return nullptr;
    action->addReference();
    action->m_world = this;
    m_actions.push_back(action);
    return action;
}

void hkpWorld::removeAction(hkpAction* action) {
    if (!action || action->m_world != this) return;
    // Cleared first: stepDeltaTime walks a copy of the list and uses m_world to skip actions
    // removed during the walk.
    action->m_world = nullptr;
    m_actions.erase(std::find(m_actions.begin(), m_actions.end(), action));
    action->removeReference();
}

void hkpWorld::removeActionsOf(hkpEntity* entity) {
    for (hkpAction* a : hkpHeldList<hkpAction>(m_actions)) {
        if (a->m_world != this) continue;
        hkArray<hkpEntity*> entities;
        a->getEntities(entities);
        if (std::find(entities.begin(), entities.end(), entity) == entities.end()) continue;
        // The action hears of the loss while it is still in the world. If its callback removes the
        // action itself, the removeAction that follows finds m_world cleared and does nothing.
        a->entityRemovedCallback(entity);
        removeAction(a);
    }
}

// ---- constraints ------------------------------------------------------------------------------------
hkpConstraintInstance* hkpWorld::addConstraint(hkpConstraintInstance* c) {
    if (!c || c->getWorld()) return nullptr;
    // The constraint is referenced and listed only once attach succeeds, so a failure needs
    // nothing undone here.
    if (!c->attach(this)) return nullptr;
    c->addReference();
    m_constraints.push_back(c);
    return c;
}

bool hkpWorld::removeConstraint(hkpConstraintInstance* c) {
    if (!c || c->getWorld() != this) return false;
    // Detached before the release, as that release may destroy the constraint.
    c->detach();
    m_constraints.erase(std::find(m_constraints.begin(), m_constraints.end(), c));
    c->removeReference();
    return true;
}

void hkpWorld::removeConstraintsOf(hkpEntity* entity) {
    // Walks a copy, since removeConstraint erases from m_constraints.
    for (hkpConstraintInstance* c : hkArray<hkpConstraintInstance*>(m_constraints))
        if (c->involves(entity)) removeConstraint(c);
}

// ---- contacts ---------------------------------------------------------------------------------------
void hkpWorld::addContactListener(hkpContactListener* listener) {
    // Null and a listener already in the list are ignored, so each is called once per event. The
    // world takes no reference on a listener: it must be removed before it is destroyed.
    if (!listener ||
        std::find(m_contactListeners.begin(), m_contactListeners.end(), listener) != m_contactListeners.end())
        return;
    m_contactListeners.push_back(listener);
    // Every body reports its new contact points from now on.
    for (hkpRigidBody* body : m_bodies) {
        btRigidBody* b = body->getBulletBody();
        b->setCollisionFlags(b->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    }
}

void hkpWorld::removeContactListener(hkpContactListener* listener) {
    auto it = std::find(m_contactListeners.begin(), m_contactListeners.end(), listener);
    // The slot is emptied and not erased, so the delivery loops that walk by index neither skip
    // nor repeat a listener. stepDeltaTime drops empty slots at its end; until then empty() still
    // reports listeners.
    if (it != m_contactListeners.end()) *it = nullptr;
}

void hkpWorld::recordContact(const btManifoldPoint& cp, const btCollisionObject* a,
                             const btCollisionObject* b) {
    // Only points found during a step are queued, because stepDeltaTime is what delivers them.
    if (!m_stepping) return;
    hkpWorldObject* ka = KitObject(a);
    hkpWorldObject* kb = KitObject(b);
    if (!ka || !kb || ka->getCollidable()->getType() != HK_BROADPHASE_HANDLE_ENTITY ||
        kb->getCollidable()->getType() != HK_BROADPHASE_HANDLE_ENTITY)
        return;
    auto* ba = static_cast<hkpRigidBody*>(ka);
    auto* bb = static_cast<hkpRigidBody*>(kb);
    if (ba->getContactListeners().empty() && bb->getContactListeners().empty() && m_contactListeners.empty())
        return;
    // Velocities are taken at the contact point, spin included. Bullet finds contacts before it
    // solves them, so these are the speeds before the solver responds to this contact.
    const btVector3 p = cp.getPositionWorldOnB();
    const btVector3& n = cp.m_normalWorldOnB;
    const btVector3 va = ba->getBulletBody()->getVelocityInLocalPoint(p - a->getWorldTransform().getOrigin());
    const btVector3 vb = bb->getBulletBody()->getVelocityInLocalPoint(p - b->getWorldTransform().getOrigin());
    hkpPendingContact pc;
    pc.m_a = ba;
    pc.m_b = bb;
    pc.m_point.m_position = toHk(p);
    // The w component carries the distance along the normal, which is negative when the bodies
    // penetrate.
    pc.m_point.m_separatingNormal = hkVector4(n.x(), n.y(), n.z(), cp.getDistance());
    // The normal points from B towards A, so an approach is negative: A falling at 3 onto a still
    // floor with normal (0, 1, 0) gives -3.
    pc.m_projectedVelocity = (va - vb).dot(n);
    // The contact waits until Bullet's step is over, and the bodies may be removed by then.
    // deliverContacts gives these references back.
    ba->addReference();
    bb->addReference();
    m_bullet->pending.push_back(pc);
}

void hkpWorld::deliverContacts() {
    hkArray<hkpPendingContact> events;
    // The queue is emptied up front, so the events being told are a private list that nothing else
    // changes.
    events.swap(m_bullet->pending);
    for (hkpPendingContact& e : events) {
        hkpRigidBody* bodies[2] = {e.m_a, e.m_b};
        const auto alive = [&] { return SameWorld(e.m_a, this) && SameWorld(e.m_b, this); };
        hkpContactPointAddedEvent added{e.m_a->getCollidable(), e.m_b->getCollidable(), nullptr, &e.m_point,
                                        e.m_projectedVelocity};
        hkpContactPointEvent point{{e.m_a, e.m_b}, &e.m_point, e.m_projectedVelocity, 2};
        // The world's listeners, then each body's; lists are re-read after every call.
        for (int source = 2; source >= 0; --source) {
            // Source 2 is the world, source 1 gives body A (0) and source 0 gives body B (1), so
            // the same number indexes the bodies and serves as the event's m_source.
            const int who = source == 2 ? 2 : 1 - source; // world, body A, body B
            // Delivery of this contact ends as soon as either body has left the world. The
            // references are released below in any case.
            for (std::size_t i = 0; alive(); ++i) {
                const hkArray<hkpContactListener*>& list =
                    who == 2 ? m_contactListeners : bodies[who]->getContactListeners();
                if (i >= list.size()) break;
                hkpContactListener* l = list[i];
                if (!l) continue;
                added.m_callbackFiredFrom = who == 2 ? nullptr : bodies[who];
                point.m_source = who;
                l->contactPointAddedCallback(added);
                if (!alive()) break;
                l->contactPointCallback(point);
            }
        }
        e.m_a->removeReference();
        e.m_b->removeReference();
    }
}

// Pairs of bodies that touch now against those that touched after the last step.
void hkpWorld::deliverCollisions() {
    // With nobody listening the manifolds are not scanned and the touching list becomes empty.
    // Pairs already in contact when a listener is added later are therefore reported as added at
    // the next step.
    bool listened = !m_contactListeners.empty();
    for (std::size_t i = 0; i < m_bodies.size() && !listened; ++i)
        listened = !m_bodies[i]->getContactListeners().empty();
    hkArray<hkpTouch> now;
    if (listened) {
        btCollisionDispatcher& d = m_bullet->dispatcher;
        for (int i = 0; i < d.getNumManifolds(); ++i) {
            const btPersistentManifold* m = d.getManifoldByIndexInternal(i);
            // Bullet keeps a manifold for a pair whose boxes overlap, so one without points does
            // not mean touching.
            if (m->getNumContacts() == 0) continue;
            hkpWorldObject* a = KitObject(m->getBody0());
            hkpWorldObject* b = KitObject(m->getBody1());
            if (!a || !b || a->getCollidable()->getType() != HK_BROADPHASE_HANDLE_ENTITY ||
                b->getCollidable()->getType() != HK_BROADPHASE_HANDLE_ENTITY)
                continue;
            auto* ba = static_cast<hkpRigidBody*>(a);
            auto* bb = static_cast<hkpRigidBody*>(b);
            if (m_contactListeners.empty() && ba->getContactListeners().empty() &&
                bb->getContactListeners().empty())
                continue;
            // The lower serial goes first, so a pair has the same key in either order: serials 7
            // and 3 both ways give 3 in the high half and 7 in the low half. This also fixes which
            // body is A in the event.
            if (ba->getSerial() > bb->getSerial()) std::swap(ba, bb);
            now.push_back({hkUint64(ba->getSerial()) << 32 | bb->getSerial(), ba, bb});
        }
        std::sort(now.begin(), now.end(),
                  [](const hkpTouch& x, const hkpTouch& y) { return x.m_key < y.m_key; });
        // One pair can have several manifolds, for instance with compound shapes. Equal keys are
        // neighbours after the sort and collapse into one entry.
        now.erase(std::unique(now.begin(), now.end(),
                              [](const hkpTouch& x, const hkpTouch& y) { return x.m_key == y.m_key; }),
                  now.end());
    }
    hkArray<hkpTouch> before;
    before.swap(m_bullet->touching);
    // References for the new list are taken before those of the old list are released, so a pair
    // that goes on touching cannot be destroyed between the two.
    for (const hkpTouch& t : now) {
        t.m_a->addReference();
        t.m_b->addReference();
    }
    m_bullet->touching = now;
    const auto less = [](const hkpTouch& x, const hkpTouch& y) { return x.m_key < y.m_key; };
    hkArray<hkpTouch> lost, added;
    // set_difference needs both lists sorted by the same key; the old one still is, as it was
    // stored sorted a step ago. What is only in the old list has parted, and what is only in the
    // new list has begun.
    std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(lost), less);
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added),
                        less);
    // An end of contact is told even if a body has left the world; the references of the old list
    // keep both alive until the end of this method.
    for (const hkpTouch& t : lost)
        fireCollision(false, t.m_a, t.m_b);
    for (const hkpTouch& t : added) {
        t.m_a->addReference();
        t.m_b->addReference();
    }
    for (const hkpTouch& t : added) {
        // Callbacks for earlier pairs may have removed a body, and a contact with it is then not
        // announced as new.
        if (SameWorld(t.m_a, this) && SameWorld(t.m_b, this)) fireCollision(true, t.m_a, t.m_b);
        t.m_a->removeReference();
        t.m_b->removeReference();
    }
    for (const hkpTouch& t : before) {
        t.m_a->removeReference();
        t.m_b->removeReference();
    }
}

void hkpWorld::fireCollision(bool added, hkpRigidBody* a, hkpRigidBody* b) {
    hkpRigidBody* bodies[2] = {a, b};
    hkpCollisionEvent ev{{a, b}, 2};
    // The world's listeners come first, then those of body A, then those of body B. Lists are
    // fetched again for each slot because a callback may change them. The caller must hold both
    // bodies throughout.
    for (int who : {2, 0, 1}) {
        for (std::size_t i = 0;; ++i) {
            const hkArray<hkpContactListener*>& list =
                who == 2 ? m_contactListeners : bodies[who]->getContactListeners();
            if (i >= list.size()) break;
            hkpContactListener* l = list[i];
            if (!l) continue;
            ev.m_source = who;
            if (added)
                l->collisionAddedCallback(ev);
            else
                l->collisionRemovedCallback(ev);
        }
    }
}

// ---- bounding-volume shapes -----------------------------------------------------------------------------
void hkpWorld::updateBvShapes() {
    // Watches are walked by index and looked up again after each event: callbacks may remove objects.
    for (std::size_t w = 0; w < m_bullet->bvWatches.size(); ++w) {
        hkpWorldObject* self = m_bullet->bvWatches[w].m_object;
        btCollisionObject* so = self->getBulletObject();
        // A list child's bounding shape is tested on its own, placed where the object is.
        btCollisionObject child;
        if (const hkpShape* bounding = m_bullet->bvWatches[w].m_bounding) {
            child.setCollisionShape(bounding->getBulletShape());
            child.setWorldTransform(so->getWorldTransform());
            so = &child;
        }
        BoxQuery q;
        q.self = self;
        btVector3 mn, mx;
        so->getCollisionShape()->getAabb(so->getWorldTransform(), mn, mx);
        // The query uses the box of the volume alone, so for a list child it is not widened by the
        // rest of the list.
        m_bullet->broadphase.aabbTest(mn, mx, q);
        hkArray<hkpWorldObject*> now;
        for (hkpWorldObject* o : q.found) {
            if (o->getCollidable()->getType() != HK_BROADPHASE_HANDLE_ENTITY || BvCallbackOf(o)) continue;
            if (!filterPair(*self->getCollidable(), *o->getCollidable())) continue;
            OverlapTest t;
            // Meeting boxes is not enough here, unlike for phantoms: a body counts as inside once
            // its actual shape touches the volume.
            m_bullet->world.contactPairTest(so, o->getBulletObject(), t);
            if (t.hit) now.push_back(o);
        }
        // Callbacks may remove and release any object of either list: all are held for the events.
        const hkpHeldList<hkpWorldObject> before(m_bullet->bvWatches[w].m_inside);
        const hkpHeldList<hkpWorldObject> nowHeld(now);
        // Stored before the events, so a body removed by a callback is found in this list by
        // removeEntity and taken out of it.
        m_bullet->bvWatches[w].m_inside = now;
        hkpPhantomCallbackShape* cb = m_bullet->bvWatches[w].m_callback;
        self->addReference();
        cb->addReference();
        hkpCollisionInput input;
        input.m_tolerance = m_tolerance;
        // Leaving events go out before entering ones. A body that stayed is in both lists and
        // causes none.
        for (hkpWorldObject* o : before)
            if (std::find(now.begin(), now.end(), o) == now.end() && SameWorld(self, this))
                cb->phantomLeaveEvent(self->getCollidable(), o->getCollidable());
        for (hkpWorldObject* o : now)
            if (std::find(before.begin(), before.end(), o) == before.end() && SameWorld(self, this) &&
                SameWorld(o, this))
                cb->phantomEnterEvent(self->getCollidable(), o->getCollidable(), input);
        const bool gone = !SameWorld(self, this);
        self->removeReference();
        if (gone) {
            // removed from inside a callback: its watches went with it
            cb->removeReference();
            // The increment turns this into 0, so the walk starts over, as any index may now be
            // off. Watches done already compare equal to what they stored and fire nothing new
            // unless something moved.
            w = std::size_t(-1);
            continue;
        }
        // find our place again (an object may hold several watches)
        for (w = 0; w < m_bullet->bvWatches.size() &&
                    (m_bullet->bvWatches[w].m_object != self || m_bullet->bvWatches[w].m_callback != cb);
             ++w) {
        }
        cb->removeReference();
    }
}

// ---- stepping ----------------------------------------------------------------------------------------
void hkpWorld::fixBodiesOutsideBorder() {
    // Under any other border behaviour, bodies may go beyond the world box.
    if (m_border != hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY &&
        m_border != hkpWorldCinfo::BROADPHASE_BORDER_REMOVE_ENTITY)
        return;
    for (hkpRigidBody* b : hkpHeldList<hkpRigidBody>(m_bodies)) {
        // Fixed bodies are skipped, so a body that was fixed here is not handled again each step.
        if (b->isFixed() || b->getWorld() != this) continue;
        btVector3 mn, mx;
        b->getBulletBody()->getAabb(mn, mx);
        const hkAabb box(toHk(mn), toHk(mx));
        bool inside = true;
        // The whole box must lie within the world box: with limits of -100 and 100, a body from 99
        // to 101 is outside. A box with NaN in it fails the comparisons too and is treated as
        // outside.
        for (int i = 0; i < 3; ++i)
            inside = inside && box.m_min(i) >= m_worldBox.m_min(i) && box.m_max(i) <= m_worldBox.m_max(i);
        if (inside) continue;
        if (m_border == hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY)
            b->setMotionType(hkpMotion::MOTION_FIXED);
        else
            removeEntity(b);
    }
}

void hkpWorld::deliverActivations() {
    hkArray<hkpRigidBody*> changed;
    // Activity is compared with what listeners last heard, so a body that slept and woke between
    // two deliveries causes no event.
    for (hkpRigidBody* b : m_bodies)
        if (!b->m_activationListeners.empty() && b->isActive() != b->m_heardActive) changed.push_back(b);
    hkpHeldList<hkpRigidBody> held(changed);
    for (hkpRigidBody* b : held) {
        if (b->getWorld() != this) continue;
        const bool active = b->isActive();
        // Checked again because a callback for an earlier body may have woken this one or put it
        // to sleep.
        if (active == b->m_heardActive) continue;
        b->m_heardActive = active;
        // a copy: a listener may remove itself
        const hkArray<hkpEntityActivationListener*> listeners(b->m_activationListeners);
        for (hkpEntityActivationListener* l : listeners) {
            // The copy may name a listener that an earlier callback took off the body, and that
            // one must not be called any more.
            if (std::find(b->m_activationListeners.begin(), b->m_activationListeners.end(), l) ==
                b->m_activationListeners.end())
                continue;
            if (active)
                l->entityActivatedCallback(b);
            else
                l->entityDeactivatedCallback(b);
            if (b->getWorld() != this) break;
        }
    }
}

// A keyframed body coming down (a lift) stops on a character under it rather than pressing it
// into what it stands on: a keyframed body pushes with no limit, and a character squeezed between
// it and the ground would be driven through the ground. Its way down this step ends where it
// meets the character's shape; it goes on once the character has stepped away.
void hkpWorld::holdOffCharacters(hkpRigidBody* keyframed, const btTransform& before, hkReal dt) {
    btRigidBody* k = keyframed->getBulletBody();
    // Up is the reverse of gravity, or the y axis when there is next to none, since a zero vector
    // cannot be normalized.
    btVector3 up = -toBt(m_gravity);
    if (up.length2() < 1e-12f) up.setValue(0, 1, 0);
    up.normalize();
    const btTransform after = k->getWorldTransform();
    // The distance moved downwards this step. Moving up, level or by NaN fails the test below, and
    // the body keeps the motion it was given.
    const btScalar drop = (before.getOrigin() - after.getOrigin()).dot(up);
    if (!(drop > 0)) return;
    btVector3 klo, khi, alo, ahi;
    k->getCollisionShape()->getAabb(before, klo, khi);
    k->getCollisionShape()->getAabb(after, alo, ahi);
    const btVector3 reach(std::fabs(up.x()), std::fabs(up.y()), std::fabs(up.z()));
    // The lowest reach of the starting box along up: its centre minus its half size projected on
    // up. For a box from y = 2 to y = 3 with up along y, this is 2.5 - 0.5 = 2. It must be
    // computed before the box is widened below.
    const btScalar bottom = (0.5f * (klo + khi)).dot(up) - (0.5f * (khi - klo)).dot(reach);
    // From here the box covers both the start and the end of the motion, so a character anywhere
    // along the way passes the box test.
    klo.setMin(alo);
    khi.setMax(ahi);
    btScalar allowed = drop;
    for (hkpRigidBody* c : m_bodies) {
        if (c == keyframed || c->getQualityType() != HK_COLLIDABLE_QUALITY_CHARACTER || c->getWorld() != this)
            continue;
        if (!filterPair(*keyframed->getCollidable(), *c->getCollidable())) continue;
        const btCollisionObject* co = c->getBulletObject();
        btVector3 clo, chi;
        co->getCollisionShape()->getAabb(co->getWorldTransform(), clo, chi);
        // only one under it: one that rides on it is carried down with it
        if (!TestAabbAgainstAabb2(klo, khi, clo, chi) || !((0.5f * (clo + chi)).dot(up) < bottom)) continue;
        // the character's shape (or each convex part of it) swept up by the body's drop, against the
        // body where it was
        const auto sweep = [&](const btCollisionShape* shape, const btTransform& from) {
            if (!shape->isConvex()) return;
            btTransform to = from;
            to.setOrigin(from.getOrigin() + up * drop);
            btCollisionWorld::ClosestConvexResultCallback hit(from.getOrigin(), to.getOrigin());
            btCollisionWorld::objectQuerySingle(static_cast<const btConvexShape*>(shape), from, to, k,
                                                k->getCollisionShape(), before, hit, 0);
            // The nearest hit over all characters and parts wins. With a drop of 0.1 and a hit at
            // fraction 0.4, the body may go down 0.04.
            if (hit.hasHit()) allowed = std::min(allowed, std::max(btScalar(0), hit.m_closestHitFraction * drop));
        };
        const btCollisionShape* shape = co->getCollisionShape();
        if (shape->isCompound()) {
            const auto* compound = static_cast<const btCompoundShape*>(shape);
            for (int i = 0; i < compound->getNumChildShapes(); ++i)
                sweep(compound->getChildShape(i), co->getWorldTransform() * compound->getChildTransform(i));
        } else {
            sweep(shape, co->getWorldTransform());
        }
    }
    if (!(allowed < drop)) return;
    btTransform held = after;
    // The part of the drop not allowed is added back along up; with 0.1 wanted and 0.04 allowed,
    // the body is raised by 0.06. Sideways motion and rotation stay.
    held.setOrigin(after.getOrigin() + up * (drop - allowed));
    k->setWorldTransform(held);
    k->setInterpolationWorldTransform(held);
    btVector3 v = k->getLinearVelocity();
    // The vertical speed is replaced by the one that matches the shortened drop, so contacts do
    // not see the body as pressing down faster than it moves: 0.04 in a step of 0.02 is 2
    // downwards.
    v -= up * v.dot(up);
    k->setLinearVelocity(v - up * (allowed / dt));
}

void hkpWorld::stepDeltaTime(hkReal dt) {
    if (!std::isfinite(dt) || dt <= 0) return;
    // Callbacks run inside the step, and a nested step would disturb the lists and queues being
    // walked, so it is refused with a report.
    if (m_stepping) return hkReportError("physics kit: world stepped from inside its own step; refused");
    m_stepping = true;
    // A callback may release the last outside reference to the world; this one keeps it alive
    // until the step is over.
    addReference();
    const hkStepInfo info(m_time, m_time + dt);

    // A held copy, because an action may add or remove actions while it runs. One removed by an
    // earlier action is skipped, and one added now first runs after the Bullet step.
    hkArray<hkpAction*> actions(m_actions);
    for (hkpAction* a : actions)
        a->addReference();
    for (hkpAction* a : actions)
        if (a->m_world == this) a->applyAction(info);
    for (hkpAction* a : actions)
        a->removeReference();

    for (hkpConstraintInstance* c : m_constraints)
        c->preStep(dt);
    for (hkpRigidBody* b : m_bodies)
        if (b->getMotionType() == hkpMotion::MOTION_KEYFRAMED) {
            // Keyframed bodies are moved before Bullet runs. The pose before the move is kept so
            // that holdOffCharacters can measure the drop and sweep against it.
            const btTransform before = b->getBulletBody()->getWorldTransform();
            b->integrateKeyframed(dt);
            holdOffCharacters(b, before, dt);
        }

    // Zero substeps makes Bullet advance by exactly dt in one step, without splitting or
    // interpolating. recordContact fills the pending queue during this call.
    m_bullet->world.stepSimulation(dt, 0, dt);
    ++m_bullet->steps;
    m_time += dt;
    actions = m_actions; // those the run before left in the world
    for (hkpAction* a : actions)
        a->addReference();
    for (hkpAction* a : actions)
        if (a->m_world == this) a->applyAfterStep(info);
    for (hkpAction* a : actions)
        a->removeReference();

    // Comes before contact delivery, so a body removed at the border gets no contact point events,
    // though the end of its contacts is still reported by deliverCollisions.
    fixBodiesOutsideBorder();
    deliverContacts();
    deliverCollisions();
    for (hkpPhantom* p : hkpHeldList<hkpPhantom>(m_phantoms))
        if (p->getWorld() == this) updatePhantomOverlaps(p, false);
    updateBvShapes();
    deliverActivations();

    // Listener slots emptied during the step are dropped now.
    const auto compact = [](hkArray<hkpContactListener*>& v) {
        v.erase(std::remove(v.begin(), v.end(), nullptr), v.end());
    };
    compact(m_contactListeners);
    for (hkpRigidBody* b : m_bodies)
        compact(const_cast<hkArray<hkpContactListener*>&>(b->getContactListeners()));
    m_stepping = false;
    // This may destroy the world, so nothing that touches a member can come after it.
    removeReference();
}

// ---- rays ---------------------------------------------------------------------------------------------
namespace {
struct RayBase : btCollisionWorld::RayResultCallback {
    const hkpWorld* world;
    const hkpWorldRayCastInput* input;
    // Replaces Bullet's own group and mask test with the kit's filter. Objects that are not the
    // kit's are rejected here, so the result handlers may use KitObject without a null check. Box
    // phantoms are not hit by rays.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const hkpWorldObject* o = KitObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!o) return false;
        if (o->getCollidable()->getType() == HK_BROADPHASE_HANDLE_PHANTOM &&
            static_cast<const hkpPhantom*>(o)->getType() == HK_PHANTOM_AABB)
            return false;
        return world->filterRay(*input, *o->getCollidable());
    }
    static hkpShapeRayCastCollectorOutput Output(const btCollisionWorld::LocalRayResult& r,
                                                 bool normalInWorld) {
        hkpShapeRayCastCollectorOutput out;
        // Some shapes report the normal in the object's frame, and that one is turned by the
        // object's rotation into world space.
        const btVector3 n = normalInWorld
                                ? r.m_hitNormalLocal
                                : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        out.m_hitFraction = r.m_hitFraction;
        out.m_normal = toHk(n);
        // The triangle index serves as the shape key; a hit without one gets the invalid key.
        out.m_shapeKey = r.m_localShapeInfo && r.m_localShapeInfo->m_triangleIndex >= 0
                             ? hkpShapeKey(r.m_localShapeInfo->m_triangleIndex)
                             : HK_INVALID_SHAPE_KEY;
        return out;
    }
};

struct ClosestRay : RayBase {
    hkpWorldRayCastOutput* output;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        // Of two hits at the same fraction, the first one reported stays.
        if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        static_cast<hkpShapeRayCastCollectorOutput&>(*output) = Output(r, normalInWorld);
        output->m_rootCollidable = KitObject(r.m_collisionObject)->getCollidable();
        return m_closestHitFraction;
    }
};

struct CollectorRay : RayBase {
    hkpRayHitCollector* collector;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        if (r.m_hitFraction < collector->m_earlyOutHitFraction) {
            const hkpShapeRayCastCollectorOutput out = Output(r, normalInWorld);
            const hkpCollidable* root = KitObject(r.m_collisionObject)->getCollidable();
            hkpCdBody leaf;
            leaf.m_shape = root->getShape();
            leaf.m_shapeKey = out.m_shapeKey;
            leaf.m_parent = root;
            collector->addRayHit(leaf, out);
        }
        // The collector steers the search: if it lowers its early-out fraction to 0.5 in
        // addRayHit, Bullet is told to drop hits beyond half the ray. If it leaves the value at 1,
        // it goes on hearing of hits in no particular order of distance.
        m_closestHitFraction = std::min<btScalar>(1, collector->m_earlyOutHitFraction);
        return m_closestHitFraction;
    }
};

bool RayOk(const hkpWorldRayCastInput& in) {
    if (in.m_from.isOk3() && in.m_to.isOk3()) return true;
    hkReportError("physics kit: ray end points not finite; refused");
    return false;
}
} // namespace

void hkpWorld::castRay(const hkpWorldRayCastInput& input, hkpWorldRayCastOutput& output) const {
    // A refused ray leaves the output as the caller passed it.
    if (!RayOk(input)) return;
    ClosestRay cb;
    cb.world = this;
    cb.input = &input;
    cb.output = &output;
    // The search starts from the fraction already in the output, so one reused with 0.3 accepts
    // only hits nearer than that. Use a fresh output for an independent cast.
    cb.m_closestHitFraction = output.m_hitFraction;
    BalanceBroadPhase(*m_bullet);
    m_bullet->world.rayTest(toBt(input.m_from), toBt(input.m_to), cb);
}

void hkpWorld::castRay(const hkpWorldRayCastInput& input, hkpRayHitCollector& collector) const {
    if (!RayOk(input)) return;
    CollectorRay cb;
    cb.world = this;
    cb.input = &input;
    cb.collector = &collector;
    // Capped at 1, the end of the ray, for collectors that start with a larger value.
    cb.m_closestHitFraction = std::min<btScalar>(1, collector.m_earlyOutHitFraction);
    BalanceBroadPhase(*m_bullet);
    m_bullet->world.rayTest(toBt(input.m_from), toBt(input.m_to), cb);
}
