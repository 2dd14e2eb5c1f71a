// Component containers: the objects of a world. A container has a local and a world matrix, a place
// in the tree of containers (parent, children, level), the components that give it behaviour, a
// lock count that keeps it alive and a persistent state made of its components' states. Scripts hold
// containers as objects of the class "componentcontainer".
#pragma once
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/kestrel_object.h"

struct Archetype;
struct ComponentHeader;
struct CityGridInstance;
struct RomInstance;
class RomInstanceStr;
class Component;

class ComponentContainer : public KestrelObject {
  public:
    enum Flags : u32 {
        AUTO_DELETE = 0x1,
        PERSISTENT = 0x2,
        GLOBAL_SAVE = 0x4,
        HELD_BY_PARENT = 0x8,
        CHILDREN_CREATED = 0x10,
        CREATE_CHILDREN = 0x20,
        MTX_SET = 0x40,
        RENDERED = 0x80,
        MOVABLE = 0x100,
        RENDERING = 0x200,
        LOCKED_FILE = 0x400,
        MAY_OCCLUDE = 0x800,
        PREDELETED = 0x2000,
    };
    static constexpr u32 kTypeId = Cinder::Crc32("componentcontainer");
    static constexpr int kMaxLevel = 15;
    static constexpr int kMsgRenderOn = 0x4C96481D;
    static constexpr int kMsgRenderOff = 0x33547FFD;

    // Keeps a data file loaded (lock 1) or lets it go (0); installed by the mission manager.
    typedef void (*LockFileFn)(unsigned file, int lock);
    static LockFileFn mpLockFileFn;

    ComponentContainer(const Mtx_t* m, Archetype* archetype, RomInstanceStr* instance, CityGridInstance* city,
                       int name, ComponentContainer* parent, int autoDelete, int persistent, int globalSave,
                       unsigned tag);

    // Virtual slots, in order.
    ~ComponentContainer() override;
    void InitKestrelFields(VM::VMObject* table) override;
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    // Clears the matrix mark, runs the archetype's update script, clears the rendered mark.
    virtual void Update(float dt);
    // The OR of the components' and the children's results: 2 when it has bit 2, else its bit 1.
    virtual int Render(int pass);
    virtual u32 GetNumComponents() = 0;
    virtual Component* GetComponent(unsigned i) = 0;
    virtual int PersistenceSize();
    virtual void* PersistenceLoad(void* cursor);
    virtual void* PersistenceSave(void* cursor);
    virtual void PersistenceReset();
    // Detaches the container from its parent (the general container also destroys its components).
    virtual void PreDelete();

    Component* GetComponentByName(int name);
    Component* GetComponentByType(int type);
    int GetAllComponentsByType(int type, Component** out, int max);
    ::RomInstance* GetRomInstance() const;

    int GetName() const { return mvName; }
    Archetype* GetArchetype() const { return mpArchetype; }
    const Mtx_t* GetCompMtx() const { return &mvWorldMtx; }
    const Mtx_t* GetLocalMtx() const { return &mvLocalMtx; }
    void SetLocalMtx(const Mtx_t* m) { mvLocalMtx = *m; }
    void SetCompMtx(const Mtx_t* m) { mvWorldMtx = *m; }
    void ClearMtxSetFlag() { mvFlags &= ~u32(MTX_SET); }
    // Computes the world matrix once per frame: local x the parent's world, or local.
    void UpdateCompMtx();
    // Moves the container at once: world = m x the parent's world; its components and children hear it.
    void Beam(const Mtx_t* m);

    // Messages: every component, then the archetype's event script, then (toChildren) every child's
    // subtree, depth first. A message key of 0 does nothing.
    void SendMsg(int msg, int toChildren);

    bool IsMovable() const;
    void EnableMovable();
    void EnableRendering(int on);
    void EnableOcclusion(int on);
    // Whether EnableOcclusion(1) is honoured at all (flag 0x800).
    void SetCanOcclude(int can) { can ? SetFlags(MAY_OCCLUDE) : ClearFlags(MAY_OCCLUDE); }

    // A lock count at 255 stays there (reported): the container is then never deleted by Release.
    void Lock();
    // Returns 1 when the container was deleted (lock count 0 with auto-delete). The city's own lock
    // of a city object is not given back here: refused with a report.
    int Release();
    void UnlockByCityMgrNoDelete();
    // The first lock of a container the city made (or of a child instance, held by its parent): the
    // lock count only.
    void LockByCityMgr();

    // A temporary lock held while the container runs a script or a component's update or message:
    // the container outlives the call even when the call releases it. What reached 0 meanwhile is
    // deleted by the container manager's next update.
    class Hold {
      public:
        explicit Hold(ComponentContainer* c);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        ComponentContainer* mpContainer;
        bool mvTaken;
    };
    void LockCityInst(int n);
    void UnlockCityInst(int n);
    void SetLockedFile(unsigned file);

    void CreateChildren();
    void DeleteChildren();
    // Makes child a child of this container (script "addchild"); hold: the parent owns a lock of it;
    // keepLocal: the child's local matrix stays (else its world placement stays).
    // False (nothing changes) for this container itself or one of its ancestors.
    bool AddChild(ComponentContainer* child, bool hold, bool keepLocal);
    // Detaches the child keeping its world placement; a child held only by this container is deleted.
    void RemoveChild(ComponentContainer* child);
    // Leaves the parent, keeping the world placement (the first part of pre-deletion).
    void Detach();

    int GetLevel() const { return mvLevel; }
    u32 GetFlags() const { return mvFlags; }
    void SetFlags(u32 bits) { mvFlags |= bits; }
    void ClearFlags(u32 bits) { mvFlags &= ~bits; }
    int GetLockCount() const { return mvLockCount; }
    int GetCityLockCount() const { return mvCityLockCount; }
    unsigned GetLockedFile() const { return mvLockedFile; }
    unsigned GetTag() const { return mvTag; }
    RomInstanceStr* GetWorldInstance() const { return mpWorldInstance; }
    CityGridInstance* GetCityInstance() const { return mpCityInstance; }
    ComponentContainer* GetParent() const { return mpParent; }
    ComponentContainer* GetFirstChild() const { return mpFirstChild; }
    ComponentContainer* GetNextSibling() const { return mpNextSibling; }
    // Links in the container manager's list.
    ComponentContainer* GetPrev() const { return mpPrev; }
    ComponentContainer* GetNext() const { return mpNext; }
    void SetPrev(ComponentContainer* c) { mpPrev = c; }
    void SetNext(ComponentContainer* c) { mpNext = c; }

    // The script class table, made on first use; released by the container manager's teardown.
    static KeptClassTable ComponentContainer_pClassTable;
    static void ReleaseClassTable();

  protected:
    // City locks of this container and the containers below it, taken from (n < 0) or added to every
    // ancestor, with their city instances.
    void AddCityLocksToAncestors(int n);
    void PushChild(ComponentContainer* child);
    void UnlinkChild(ComponentContainer* child);
    bool IsAncestorInstance(u32 key) const;
    // Counts saturate (reported): the lock count at 255, the city-lock count at -128 and 127.
    bool RaiseLockCount();
    bool DropLock();
    void AddCityLockCount(int n);
    bool TakeHold();
    void DropHold(bool taken);

    int mvName;
    Archetype* mpArchetype;
    Mtx_t mvLocalMtx;
    Mtx_t mvWorldMtx;
    RomInstanceStr* mpWorldInstance;
    CityGridInstance* mpCityInstance;
    unsigned mvTag;
    s8 mvLevel;
    u8 mvLockCount = 0;
    s8 mvCityLockCount = 0;
    u32 mvFlags;
    u8 mvHoldCount = 0;      // temporary locks among the lock count
    bool mvCityHeld = false; // the city owns one lock (LockByCityMgr)
    unsigned mvLockedFile = 0;
    ComponentContainer* mpParent;
    ComponentContainer* mpNextSibling = nullptr;
    ComponentContainer* mpFirstChild = nullptr;
    ComponentContainer* mpPrev = nullptr;
    ComponentContainer* mpNext = nullptr;
};

// The ordinary container: owns the array of its components.
class ComponentContainerGeneral : public ComponentContainer {
  public:
    static constexpr int kMaxComponents = 32;
    static constexpr u32 kMeshKestrelType = Cinder::Crc32("meshkestrel");

    // Runs Init with the component chain of the instance's record (or null).
    ComponentContainerGeneral(const Mtx_t* m, Archetype* archetype, RomInstanceStr* instance,
                              CityGridInstance* city, int name, ComponentContainer* parent, int autoDelete,
                              int persistent, int globalSave, unsigned tag);
    ~ComponentContainerGeneral() override;

    u32 GetNumComponents() override { return mvNumComponents; }
    Component* GetComponent(unsigned i) override { return i < mvNumComponents ? mapComponents[i] : nullptr; }
    void PreDelete() override;

    // Makes the archetype's components, then applies the chain: its component records override the
    // components of the same name and type, or make new ones; sorts them by factory priority and
    // initialises them. At most 32 components.
    void Init(const ComponentHeader* chain);

    // Lets the first component of the type "meshkestrel" prepare for being destroyed; set by the
    // renderer that owns that type.
    static void (*mpMeshKestrelPreDestroy)(Component* meshKestrel);

  private:
    void DestroyComponents();

    u32 mvNumComponents = 0;
    Component** mapComponents = nullptr;
};
