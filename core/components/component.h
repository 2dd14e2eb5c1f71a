// Components: the parts an object is made of. Each component type has one factory (one global
// instance per type, registered during static initialisation) that makes its components and updates
// them level by level; ComponentFactoryMgr maps type keys to factories and runs the per-frame update
// over the 16 container levels, factories by priority.
#pragma once
#include "core/components/component_struct.h"
#include "core/crc32.h"
#include "core/script/kestrel_object.h"

struct Mtx_t;
struct HashTab;
struct DynArray;
class ComponentContainer;

class Component : public KestrelObject {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("component");

    Component(int name = 0, ComponentContainer* container = nullptr);

    // Virtual slots, in order, after those of KestrelObject.
    ~Component() override; // unlinks the component from its level list
    bool IsKestrelType(int typeId) const override;
    virtual int GetName() { return mvName; }
    virtual int GetType() { return 0; }
    // `first` is the record after this component's own record in the instance data, or null;
    // fromArchetype is 1 when the archetype made the component.
    virtual void LoadParams(const ComponentHeader* first, int fromArchetype) {}
    virtual void Init() {}
    virtual void Update(float dt); // brings the container's world matrix up to date
    virtual int Render(int pass) { return 0; }
    virtual void Message(int msg) {}
    virtual bool IsDead() { return true; }
    virtual bool IsChildrenCreatedAtStartup() { return true; }
    virtual void Beam(const Mtx_t* m) {}
    virtual int PersistenceSize() { return 0; }
    virtual void* PersistenceLoad(void* cursor) { return cursor; }
    virtual void* PersistenceSave(void* cursor) { return cursor; }
    virtual void PersistenceReset() {}
    virtual void OnMoveableChanged(bool movable) {}
    virtual bool IsKestrelObject() { return false; }

    void SetPrev(Component* c) { mpPrev = c; }
    void SetNext(Component* c) { mpNext = c; }
    Component* GetPrev() const { return mpPrev; }
    Component* GetNext() const { return mpNext; }
    ComponentContainer* GetContainer() const { return mpContainer; }

  protected:
    int mvName;
    ComponentContainer* mpContainer;
    Component* mpPrev = nullptr;
    Component* mpNext = nullptr;
};

class ComponentFactory {
  public:
    static constexpr int kLevels = 16;

    // Clears the level lists; a concrete factory's constructor then calls
    // ComponentFactoryMgr::PreRegister(this).
    ComponentFactory();
    virtual ~ComponentFactory() = default;
    // Allocates the sentinel heads of the level lists (once). A concrete factory then registers its
    // type with ComponentFactoryMgr::Register and ArchetypeMgr::RegisterComponent.
    virtual void Create();
    // Makes a component of the factory's type; params: the default block (of the registered size),
    // or null for zeros. The component is not linked anywhere.
    virtual Component* CreateComponent(int name, ComponentContainer* container, void* params) = 0;
    virtual int GetPriority() { return 0; }
    // Updates every component of the level's list, the newest first.
    virtual void Update(float dt, int level);
    // One component's update with its container held: an update that releases the container (a
    // message whose script calls "release") leaves it to the container manager's next update.
    static void UpdateHeld(Component* c, float dt);

    Component* GetHead(int level) const { return level >= 0 && level < kLevels ? mapHeads[level] : nullptr; }

  protected:
    Component* mapHeads[kLevels];
};

class ComponentFactoryMgr {
  public:
    static constexpr int kMaxFactories = 512;
    static constexpr int kBuckets = 251;

    // During static initialisation; beyond 128 factories the call is ignored.
    static void PreRegister(ComponentFactory* factory);
    // Builds the manager: every pre-registered factory's Create (each registers itself), then the
    // factories sorted by priority, higher first. ArchetypeMgr::Create must have run.
    static void Create();
    static void Destroy();
    static void Register(int type, ComponentFactory* factory);
    static ComponentFactory* GetFactoryFromType(int type);
    // Makes a component through its type's factory and links it at the head of the factory's list
    // for the container's level; null when no factory has the type.
    static Component* CreateComponent(int name, int type, ComponentContainer* container, void* params);
    // Levels 0 to 15; in each, the factories in priority order.
    static void Update(float dt);
    // qsort order of factories: higher priority first.
    static int ComparePriority(const void* a, const void* b);

    static int NumFactories();
    static ComponentFactory* GetFactory(int i);
    static int NumPreRegistered();

    static ComponentFactoryMgr* mpInstance;

  private:
    HashTab* mpTypes = nullptr;
    DynArray* mpFactories = nullptr; // ComponentFactory*, sorted after Create
};
