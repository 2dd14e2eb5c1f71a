// The base of every component that owns a rigid body or a phantom, with a callback told when the
// component goes.
#pragma once
#include "core/components/component.h"

class hkpRigidBody;
class hkpPhantom;

class PhysicalBaseComponent : public Component {
  public:
    typedef void (*DestroyCallback)(void* userData, PhysicalBaseComponent* component);

    PhysicalBaseComponent(int name = 0, ComponentContainer* container = nullptr)
        : Component(name, container) {}
    // Calls the destroy callback (once) before the component's teardown.
    ~PhysicalBaseComponent() override;

    // Virtual slots after those of Component, in order.
    virtual hkpRigidBody* GetRigidBody() const = 0;
    virtual hkpPhantom* GetPhantom() const { return nullptr; }
    virtual int IsPhantom() { return 0; }
    virtual void SetDynamic(int dynamic) {}

    // A later call replaces both; a null callback calls nothing.
    void SetDestroyCallback(void* userData, DestroyCallback callback) {
        mpDestroyUserData = userData;
        mpDestroyCallback = callback;
    }

  private:
    void* mpDestroyUserData = nullptr;
    DestroyCallback mpDestroyCallback = nullptr;
};
