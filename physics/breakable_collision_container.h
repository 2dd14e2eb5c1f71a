// Breakable objects: the container class of archetypes that name the container factory
// "breakable_collision". It finds its breakable and collision-listener components once at creation;
// a hit the listener reports breaks the object with the hit's vector. Without either component it
// updates as an ordinary container.
#pragma once
#include "core/components/component_container.h"
#include "core/components/component_container_factory.h"

class BreakableComponent;
class CollisionListenerComponent;

class BreakableCollisionContainer : public ComponentContainerGeneral {
  public:
    static constexpr u32 kBreakableType = Cinder::Crc32("breakable");
    static constexpr u32 kCollisionListenerType = Cinder::Crc32("collisionlistener");

    BreakableCollisionContainer(const Mtx_t* m, Archetype* archetype, RomInstanceStr* instance,
                                CityGridInstance* city, int name, ComponentContainer* parent, int autoDelete,
                                int persistent, int globalSave, unsigned tag);
    ~BreakableCollisionContainer() override;
    void Update(float dt) override;

    BreakableComponent* GetBreakable() const { return mpBreakable; }
    CollisionListenerComponent* GetCollisionListener() const { return mpCollisionListener; }

  private:
    BreakableComponent* mpBreakable;
    CollisionListenerComponent* mpCollisionListener;
};

class BreakableCollisionFactory : public ComponentContainerFactory {
  public:
    static constexpr u32 kKey = Cinder::Crc32("breakable_collision");
    static_assert(kKey == 0x03591E8C);

    BreakableCollisionFactory();
    ComponentContainer* Create(const Mtx_t* m, Archetype* archetype, RomInstanceStr* instance,
                               CityGridInstance* city, int name, ComponentContainer* parent, int autoDelete,
                               int persistent, int globalSave, unsigned tag) override;
};

// Keeps the factory linked into programs that do not name it otherwise.
void BreakableCollisionFactoryForceLink();
