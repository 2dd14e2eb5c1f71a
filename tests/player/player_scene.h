// Objects placed around the player for its trigger scan: a container of components, with a trigger
// of the given type names at the container's place.
#pragma once
#include <memory>
#include <vector>

#include "core/components/component_container.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "tests/player/player_fixture.h"

class PlacedObject : public ComponentContainer {
  public:
    explicit PlacedObject(const Mtx_t* m)
        : ComponentContainer(m, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0) {}
    ~PlacedObject() override {
        for (Component* c : mComponents)
            delete c;
    }
    u32 GetNumComponents() override { return u32(mComponents.size()); }
    Component* GetComponent(unsigned i) override { return i < mComponents.size() ? mComponents[i] : nullptr; }

    template <class C> C* Add() {
        C* c = new C(0, this);
        mComponents.push_back(c);
        return c;
    }
    // A trigger of the type names (see the trigger manager's table), on.
    TriggerComponent* AddTrigger(const char* types, float radius) {
        auto* t = new TriggerComponent(0, this, nullptr);
        mComponents.push_back(t);
        t->AddCollisionFilter(TriggerMgr::ParseCollisionFilterStr(types));
        t->CommitCollisionFilter();
        t->TurnOn();
        t->SetRadius(radius); // placed from the container
        TriggerMgr::Update(1.0f / 60);
        return t;
    }

    std::vector<Component*> mComponents;
};

// An object at x on the x axis.
inline std::unique_ptr<PlacedObject> PlaceAt(float x, float z = 0) {
    Mtx_t m;
    PSMTX44Identity(&m);
    m.m[3][0] = x;
    m.m[3][2] = z;
    auto o = std::make_unique<PlacedObject>(&m);
    o->UpdateCompMtx();
    return o;
}
