// Physics kit: collidables, collision bodies and world objects with their user properties.
#pragma once
#include "host/physkit/hk_shape.h"

class btCollisionObject;
class hkpWorld;
class hkpWorldObject;

// One shape of a collidable's hierarchy under its world transform; the root is the collidable.
class hkpCdBody {
  public:
    const hkpShape* getShape() const { return m_shape; }
    hkpShapeKey getShapeKey() const { return m_shapeKey; }
    const hkpCdBody* getParent() const { return m_parent; }
    const class hkpCollidable* getRootCollidable() const;
    const hkTransform& getTransform() const;

    const hkpShape* m_shape = nullptr;
    hkpShapeKey m_shapeKey = HK_INVALID_SHAPE_KEY;
    const hkpCdBody* m_parent = nullptr;
    const hkTransform* m_transform = nullptr; // null: the root collidable's
};

typedef int hkpBroadPhaseHandleType;
enum { HK_BROADPHASE_HANDLE_ENTITY = 1, HK_BROADPHASE_HANDLE_PHANTOM = 2 };

// The collision part of a world object: shape, filter info and owner.
class hkpCollidable : public hkpCdBody {
  public:
    hkpWorldObject* getOwner() const { return m_owner; }
    hkUint32 getCollisionFilterInfo() const { return m_filterInfo; }
    void setCollisionFilterInfo(hkUint32 info) { m_filterInfo = info; }
    // HK_BROADPHASE_HANDLE_ENTITY for rigid bodies, HK_BROADPHASE_HANDLE_PHANTOM for phantoms.
    hkpBroadPhaseHandleType getType() const { return m_handleType; }

    hkpWorldObject* m_owner = nullptr;
    hkUint32 m_filterInfo = 0;
    hkpBroadPhaseHandleType m_handleType = HK_BROADPHASE_HANDLE_ENTITY;
    hkTransform m_worldTransform; // refreshed when read through getTransform
};

struct hkpPropertyValue {
    hkpPropertyValue() = default;
    hkpPropertyValue(hkUint64 v) : m_data(v) {}
    hkpPropertyValue(int v) : m_data(hkUint64(hkUint32(v))) {}
    hkpPropertyValue(hkUint32 v) : m_data(v) {}
    hkpPropertyValue(const void* p) : m_data(hkUint64(reinterpret_cast<std::uintptr_t>(p))) {}
    int getInt() const { return int(hkUint32(m_data)); }
    void* getPtr() const { return reinterpret_cast<void*>(std::uintptr_t(m_data)); }
    void setInt(int v) { m_data = hkUint64(hkUint32(v)); }
    void setPtr(const void* p) { m_data = hkUint64(reinterpret_cast<std::uintptr_t>(p)); }
    hkUint64 m_data = 0;
};

struct hkpProperty {
    hkUint32 m_key;
    hkpPropertyValue m_value;
};

// Anything that lives in a world: rigid bodies and phantoms.
class hkpWorldObject : public hkReferencedObject {
  public:
    ~hkpWorldObject() override;

    hkpWorld* getWorld() const { return m_world; }
    hkpCollidable* getCollidableRw() { return &m_collidable; }
    const hkpCollidable* getCollidable() const { return &m_collidable; }
    hkpCollidable* getCollidable() { return &m_collidable; }
    hkUint64 getUserData() const { return m_userData; }
    void setUserData(hkUint64 data) { m_userData = data; }

    // Keys are unique: adding a key already present reports and keeps the old value.
    void addProperty(hkUint32 key, hkpPropertyValue value);
    hkpPropertyValue removeProperty(hkUint32 key);           // absent: 0
    void editProperty(hkUint32 key, hkpPropertyValue value); // adds when absent
    hkpPropertyValue getProperty(hkUint32 key) const;        // absent: 0
    bool hasProperty(hkUint32 key) const;
    const hkArray<hkpProperty>& getProperties() const { return m_properties; }

    // Internals shared by the kit.
    btCollisionObject* getBulletObject() const { return m_bt; }
    hkUint32 getSerial() const { return m_serial; }

  protected:
    explicit hkpWorldObject(const hkpShape* shape, hkpBroadPhaseHandleType type);

    hkpCollidable m_collidable;
    btCollisionObject* m_bt = nullptr;

  private:
    friend class hkpWorld;
    hkpWorld* m_world = nullptr;
    hkUint64 m_userData = 0;
    hkUint32 m_serial;
    hkArray<hkpProperty> m_properties;
};
