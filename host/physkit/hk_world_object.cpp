// Physics kit: world objects and their user properties.
#include "host/physkit/hk_world_object.h"

#include <algorithm>

#include "host/physkit/bt_bridge.h"
#include "host/physkit/hk_body.h"
#include "host/physkit/hk_phantom.h"

namespace {
// Sets up the part world objects have in common: a serial in order of construction, a collidable
// tied to its owner, and a list of keyed properties. A transform read climbs from a child body to
// the root, then takes the pose from the root's owner. The property methods scan one unsorted
// array, where a key stays single because both inserting paths look for it first.
hkUint32 gNextSerial = 1;
} // namespace

hkpWorldObject::hkpWorldObject(const hkpShape* shape, hkpBroadPhaseHandleType type)
    : m_serial(gNextSerial++) {
    m_collidable.m_shape = shape;
    m_collidable.m_owner = this;
    m_collidable.m_handleType = type;
}

hkpWorldObject::~hkpWorldObject() = default;

const hkpCollidable* hkpCdBody::getRootCollidable() const {
    const hkpCdBody* b = this;
    while (b->m_parent)
        b = b->m_parent;
    // The cast holds only if every parent chain ends in a collidable.
    return static_cast<const hkpCollidable*>(b);
}

const hkTransform& hkpCdBody::getTransform() const {
    if (m_transform) return *m_transform;
    const hkpCollidable* root = getRootCollidable();
    // Const is cast away because the read refreshes the root's stored transform; the returned
    // reference shows later refreshes too.
    auto* c = const_cast<hkpCollidable*>(root);
    if (c->m_owner && c->m_handleType == HK_BROADPHASE_HANDLE_ENTITY)
        c->m_worldTransform = static_cast<hkpRigidBody*>(c->m_owner)->getTransform();
    else if (c->m_owner && c->m_owner->getBulletObject())
        c->m_worldTransform = toHk(c->m_owner->getBulletObject()->getWorldTransform());
    // With no owner, or a non-entity without a Bullet object, this is the last stored transform.
    return c->m_worldTransform;
}

void hkpWorldObject::addProperty(hkUint32 key, hkpPropertyValue value) {
    if (hasProperty(key)) {
        hkReportError("physics kit: property 0x%08x already present; kept", key);
        return;
    }
    m_properties.push_back({key, value});
}

hkpPropertyValue hkpWorldObject::removeProperty(hkUint32 key) {
    for (std::size_t i = 0; i < m_properties.size(); ++i)
        if (m_properties[i].m_key == key) {
            // Copied before the erase, which destroys or overwrites that slot.
            const hkpPropertyValue v = m_properties[i].m_value;
            m_properties.erase(m_properties.begin() + long(i));
            return v;
        }
    return hkpPropertyValue();
}

void hkpWorldObject::editProperty(hkUint32 key, hkpPropertyValue value) {
    for (hkpProperty& p : m_properties)
        if (p.m_key == key) {
            p.m_value = value;
            return;
        }
    m_properties.push_back({key, value});
}

hkpPropertyValue hkpWorldObject::getProperty(hkUint32 key) const {
    for (const hkpProperty& p : m_properties)
        if (p.m_key == key) return p.m_value;
    // A stored 0 looks the same; hasProperty tells them apart.
    return hkpPropertyValue();
}

bool hkpWorldObject::hasProperty(hkUint32 key) const {
    return std::any_of(m_properties.begin(), m_properties.end(),
                       [key](const hkpProperty& p) { return p.m_key == key; });
}
