// The enter, overlap and exit events of attack phantoms.
#include "combat/phantom_collision.h"

#include <algorithm>
#include <cmath>

#include "core/components/component_container.h"
#include "core/crc32.h"
#include "physics/havok_physics.h"

namespace {

constexpr u32 kOwnerProperty = Cinder::Crc32("owner");

// Goes through the root collidable, so a child shape resolves to the body that carries the
// properties. The result may be null, which PhantomCollision_AcceptPair rejects.
const hkpWorldObject* RootObject(const hkpCdBody& body) {
    const hkpCollidable* root = body.getRootCollidable();
    return root ? root->getOwner() : nullptr;
}

bool Contains(const hkArray<const hkpCollidable*>& list, const hkpCollidable* c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

// Gathers the root collidable of the other side for each accepted pair. Several pairs can lead to
// one body, so the list may hold duplicates.
class HitObjectsCollection : public hkpCdBodyPairCollector {
  public:
    void addCdBodyPair(const hkpCdBody& a, const hkpCdBody& b) override {
        if (!PhantomCollision_AcceptPair(RootObject(a), RootObject(b))) return;
        mHits.push_back(b.getRootCollidable());
    }
    hkArray<const hkpCollidable*> mHits;
};

class AOECollection : public hkpCdBodyPairCollector {
  public:
    AOECollection(const float* height, const float* radius) : mpHeight(height), mpRadius(radius) {}
    void addCdBodyPair(const hkpCdBody& a, const hkpCdBody& b) override {
        if (!PhantomCollision_AcceptPair(RootObject(a), RootObject(b))) return;
        const hkVector4& pa = a.getTransform().getTranslation();
        const hkVector4& pb = b.getTransform().getTranslation();
        const float h = mpHeight ? *mpHeight : 0.0f, r = mpRadius ? *mpRadius : 0.0f;
        // A height of 0, or no height pointer, means no vertical limit.
        if (h != 0 && std::fabs(pb(1) - pa(1)) > h) return;
        const float dx = pa(0) - pb(0), dy = pa(1) - pb(1), dz = pa(2) - pb(2);
        // Measures between the origins of the two bodies, not their surfaces, and compares squares
        // to save the root. With radius 5, an offset of (3, 0, 4) gives 25 and still counts.
        if (dx * dx + dy * dy + dz * dz > r * r) return;
        mHits.push_back(b.getRootCollidable());
    }
    hkArray<const hkpCollidable*> mHits;

  private:
    const float* mpHeight;
    const float* mpRadius;
};

} // namespace

bool PhantomCollision_AcceptPair(const hkpWorldObject* a, const hkpWorldObject* b) {
    if (!a || !b) return false;
    // The property values are compared as plain pointers, so two null values also count as the
    // same owner.
    if (HavokPhysics::GetObjectPropertyPtr(a, kOwnerProperty) == HavokPhysics::GetObjectPropertyPtr(b, kOwnerProperty))
        return false;
    if (HavokPhysics::GetObjectPropertyPtr(a, ComponentContainer::kTypeId) ==
        HavokPhysics::GetObjectPropertyPtr(b, ComponentContainer::kTypeId))
        return false;
    return true;
}

// With A and B known and B, C, C found, B raises overlap, C raises enter and two overlaps, and A
// raises exit. A new body is recorded before its enter callback, so a duplicate does not enter
// twice. Without a listener the known set is still kept up to date.
int NarrowPhaseOverlapPhantom::ProcessCollisions(const hkArray<const hkpCollidable*>& current) {
    int result = 0;
    const hkpCollidable* self = getCollidable();
    for (const hkpCollidable* c : current) {
        if (!Contains(mKnown, c)) {
            mKnown.push_back(c);
            if (mpListener && mpListener->collisionEnterCallback({self, c, 0}) == 0) result = 1;
        }
        if (mpListener) mpListener->collisionOverlapCallback({self, c, 0});
    }
    for (size_t i = 0; i < mKnown.size();) {
        if (Contains(current, mKnown[i])) {
            ++i;
            continue;
        }
        const hkpCollidable* gone = mKnown[i];
        // Fills the gap with the last entry. The index stays put, because the entry moved in has
        // not been checked yet. The removal comes before the exit callback, so the listener sees a
        // set without the body.
        mKnown[i] = mKnown.back();
        mKnown.pop_back();
        if (mpListener) mpListener->collisionExitCallback({self, gone, 0});
    }
    return result;
}

int NarrowPhaseOverlapPhantom::refreshNarrowPhaseCollisions() {
    HitObjectsCollection collector;
    getPenetrations(collector);
    return ProcessCollisions(collector.mHits);
}

// Differs from the base class in the collector, which reads height and radius through their
// pointers, so a volume that grows between refreshes is tested at its current size.
int AOEPhantom::refreshNarrowPhaseCollisions() {
    AOECollection collector(mpHeight, mpRadius);
    getPenetrations(collector);
    return ProcessCollisions(collector.mHits);
}
