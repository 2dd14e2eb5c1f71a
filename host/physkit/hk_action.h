// Physics kit: actions, run by the world before each step.
#pragma once
#include "host/physkit/hk_body.h"

class hkpPhantom;

class hkpAction : public hkReferencedObject {
  public:
    ~hkpAction() override = default;
    // Runs before the step with its delta time; may read and wake entities and apply forces for the step.
    virtual void applyAction(const hkStepInfo& stepInfo) = 0;
    virtual void getEntities(hkArray<hkpEntity*>& entitiesOut) {}
    virtual void getPhantoms(hkArray<hkpPhantom*>& phantomsOut) {}
    // The world removes the action when an entity it names leaves the world.
    virtual void entityRemovedCallback(hkpEntity* entity) {}
    virtual hkpAction* clone(const hkArray<hkpEntity*>& newEntities,
                             const hkArray<hkpPhantom*>& newPhantoms) const {
        return nullptr;
    }
    // Host: runs after the step, before its events are delivered.
    virtual void applyAfterStep(const hkStepInfo& stepInfo) {}
    hkpWorld* getWorld() const { return m_world; }
    hkUint64 getUserData() const { return m_userData; }
    void setUserData(hkUint64 data) { m_userData = data; }

  private:
    friend class hkpWorld;
    hkpWorld* m_world = nullptr;
    hkUint64 m_userData = 0;
};

// An action on one entity (which it references).
class hkpUnaryAction : public hkpAction {
  public:
    explicit hkpUnaryAction(hkpEntity* entity = nullptr) : m_entity(nullptr) { setEntity(entity); }
    ~hkpUnaryAction() override { setEntity(nullptr); }
    void setEntity(hkpEntity* entity) {
        if (entity) entity->addReference();
        if (m_entity) m_entity->removeReference();
        m_entity = entity;
    }
    hkpEntity* getEntity() const { return m_entity; }
    void getEntities(hkArray<hkpEntity*>& out) override {
        if (m_entity) out.push_back(m_entity);
    }

  protected:
    hkpEntity* m_entity;
};
