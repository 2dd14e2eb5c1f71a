// The container manager: making containers, their first lock and persistent state, pre-deletion,
// single instances and lookups.
#include "core/components/component_container_mgr_walk.h"

#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "core/grid_definition.h"
#include "core/rom_instance.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/rom_instance_str.h"
#include "host/os/os.h"

// Makes containers, keeps them in one doubly linked list and takes them out again. Each
// CreateContainer here resolves an archetype, lets Make choose the container class, takes the
// first lock and ends in Tail, which restores state, links the container at the head and makes its
// children. Removal goes through PreDeleteContainer, which saves state, clears the tables that
// point at the container and repairs the walks under way; only then may the object be deleted. The
// lookups and checkpoint functions run over the same list.
bool ComponentContainerMgr::mvCreated = false;
ComponentContainer* ComponentContainerMgr::mpFirst = nullptr;
// Walks can nest, for instance when a container's update starts another one; they are chained
// through up so that a removal can correct them all.
ComponentContainerMgr::Walk* ComponentContainerMgr::mpWalks = nullptr;
ComponentContainerMgr::SingleInstance ComponentContainerMgr::maSingle[kMaxSingleInstances];
int ComponentContainerMgr::mvNumSingle = 0;
Mtx_t ComponentContainerMgr::mvIdentity;
ComponentContainerMgr::PendingCreation ComponentContainerMgr::maPending[kMaxPending];
int ComponentContainerMgr::mvNumPending = 0;
ComponentContainerMgr::GoingFn ComponentContainerMgr::maGoingHooks[8] = {};
bool (*ComponentContainerMgr::mpMeshStreaming)(Component*) = nullptr;

// Making containers ----------------------------------------------------------------------------------------

ComponentContainer* ComponentContainerMgr::Make(const Mtx_t* m, Archetype* a, RomInstanceStr* instance,
                                                CityGridInstance* city, int name, ComponentContainer* parent,
                                                int autoDelete, int persistent, unsigned tag) {
    const int globalSave = a->globalSave;
    ComponentContainerFactory* f = a->factory;
    const ::RomInstance* record = instance ? instance->RomInstance() : nullptr;
    // A factory that forbids changes does not get an instance that brings its own components: the
    // ordinary container keeps them.
    if (f && (f->IsModificationAllowed() || !record || !RomInstance_Components(record)))
        return f->Create(m, a, instance, city, name, parent, autoDelete, persistent, globalSave, tag);
    ComponentContainer* c = new ComponentContainerGeneral(m, a, instance, city, name, parent, autoDelete,
                                                          persistent, globalSave, tag);
    if (!c) OSReport("ComponentContainerMgr - Error, no memory for the container %08x\n", unsigned(name));
    return c;
}

namespace {

// Both function pointers are null until SetStateStore; loading then resets the container and
// saving does nothing.
ComponentContainerMgr::StateStore sStore{};

int IsGlobal(ComponentContainer* c) {
    return (c->GetFlags() & ComponentContainer::GLOBAL_SAVE) ? 1 : 0;
}

} // namespace

void ComponentContainerMgr::SetStateStore(const StateStore& store) {
    sStore = store;
}

void ComponentContainerMgr::PersistenceLoad(ComponentContainer* c) {
    // Containers that are not persistent are reset, so each one passing here ends in a defined
    // state.
    if (!(c->GetFlags() & ComponentContainer::PERSISTENT)) {
        c->PersistenceReset();
        return;
    }
    unsigned size = 0;
    void* state = sStore.load ? sStore.load(unsigned(c->GetName()), IsGlobal(c), &size) : nullptr;
    // Too small a block would be read past its end. With 24 bytes needed, a saved block of 16 is
    // refused and the container reset, while one of 32 is loaded.
    if (state && size < unsigned(c->PersistenceSize())) {
        OSReport("ComponentContainerMgr - Error, the saved state of %08x holds %u bytes, %d are needed: "
                 "it is reset\n",
                 unsigned(c->GetName()), size, c->PersistenceSize());
        state = nullptr;
    }
    if (state)
        c->PersistenceLoad(state);
    else
        c->PersistenceReset();
}

void ComponentContainerMgr::PersistenceSave(ComponentContainer* c) {
    if (!(c->GetFlags() & ComponentContainer::PERSISTENT)) return;
    const int size = c->PersistenceSize();
    if (size <= 0) return;
    if (!sStore.save) return;
    // A store that returns null has no room to give, and the state is then not saved.
    if (void* state = sStore.save(unsigned(c->GetName()), IsGlobal(c), unsigned(size))) c->PersistenceSave(state);
}

void ComponentContainerMgr::Tail(ComponentContainer* c) {
    // State is restored before the container can be found in the list and before its children are
    // made.
    PersistenceLoad(c);
    c->SetPrev(nullptr);
    c->SetNext(mpFirst);
    if (mpFirst) mpFirst->SetPrev(c);
    mpFirst = c;
    // Last, because children made through this manager run Tail themselves and link in front of
    // this container, which must already be at the head.
    if (c->GetFlags() & ComponentContainer::CREATE_CHILDREN) c->CreateChildren();
}

ComponentContainer* ComponentContainerMgr::CreateContainer(const Mtx_t* m, int archetype, int autoDelete,
                                                           int name, int persistOK,
                                                           ComponentContainer* parent) {
    Archetype* a = ArchetypeMgr::Find(archetype);
    if (!a) return nullptr;
    // The stores find a state by container name, so a container named 0 is not made persistent.
    const int persistent = persistOK && name && a->persistent;
    ComponentContainer* c = Make(m, a, nullptr, nullptr, name, parent, autoDelete, persistent, 0);
    if (!c) return nullptr;
    // Locked before Tail puts it in the list, where Update and Flush may delete containers with a
    // lock count of 0.
    c->Lock();
    Tail(c);
    return c;
}

ComponentContainer* ComponentContainerMgr::CreateContainer(const Mtx_t* m, RomInstanceStr* instance,
                                                           int autoDelete, int persistOK,
                                                           ComponentContainer* parent) {
    const ::RomInstance* record = instance ? instance->RomInstance() : nullptr;
    if (!record) return nullptr;
    Archetype* a = ArchetypeMgr::Find(int(record->archetype));
    if (!a) return nullptr;
    const int persistent = persistOK && a->persistent;
    ComponentContainer* c =
        Make(m, a, instance, nullptr, int(record->key), parent, autoDelete, persistent, 0);
    if (!c) return nullptr;
    c->Lock();
    Tail(c);
    return c;
}

ComponentContainer* ComponentContainerMgr::CreateContainer(RomInstanceStr* instance, CityGridInstance* city,
                                                           int autoDelete, int persistOK,
                                                           ComponentContainer* parent, unsigned tag,
                                                           int archetype) {
    const ::RomInstance* record = instance ? instance->RomInstance() : nullptr;
    if (!record) return nullptr;
    // A nonzero argument overrides the record's archetype, while name, placement and instance
    // still come from the record.
    Archetype* a = ArchetypeMgr::Find(archetype ? archetype : int(record->archetype));
    if (!a) return nullptr;
    Mtx_t m;
    Mtx_QV(&m, &record->rotation, &record->position);
    const int persistent = persistOK && a->persistent;
    ComponentContainer* c =
        Make(&m, a, instance, city, int(record->key), parent, autoDelete, persistent, tag);
    if (!c) return nullptr;
    c->LockByCityMgr();
    Tail(c);
    return c;
}

// Deletion -------------------------------------------------------------------------------------------------

void ComponentContainerMgr::PreDeleteContainer(ComponentContainer* c) {
    // The flag is set before anything else happens, so a call that comes back for the same
    // container during the steps below returns at once.
    if (c->GetFlags() & ComponentContainer::PREDELETED) return;
    c->SetFlags(ComponentContainer::PREDELETED);
    // A city object that goes another way than through its row: the row lets go of it.
    if (CityGridInstance* row = c->GetCityInstance(); row && row->container.get() == c)
        CityMgrPub::DestroyCityInstance(row);
    // Saved while children and components still exist, since DeleteChildren and PreDelete take
    // them away.
    PersistenceSave(c);
    c->DeleteChildren();
    c->PreDelete();
    ForgetContainer(c);
    // The neighbours are read only now, because the steps above may have removed other containers
    // and changed these links.
    ComponentContainer* prev = c->GetPrev();
    ComponentContainer* next = c->GetNext();
    if (prev) prev->SetNext(next);
    if (next) next->SetPrev(prev);
    if (mpFirst == c) mpFirst = next;
    // Each walk is corrected, not just the innermost. In a list C, B, A with a walk standing on C,
    // removing B moves its next to A; removing C sets current to null, which tells the loop not to
    // touch C again.
    for (Walk* w = mpWalks; w; w = w->up) {
        if (w->current == c) w->current = nullptr;
        if (w->next == c) w->next = next;
    }
    c->SetPrev(nullptr);
    c->SetNext(nullptr);
}

void ComponentContainerMgr::AddGoingHook(GoingFn fn) {
    // The whole table is searched for a duplicate first, since removals leave holes and a free
    // slot may come before the existing entry.
    for (GoingFn& h : maGoingHooks)
        if (h == fn) return;
    for (GoingFn& h : maGoingHooks)
        if (!h) {
            h = fn;
            return;
        }
    OSReport("ComponentContainerMgr - no room for another hook of containers that go\n");
}

void ComponentContainerMgr::RemoveGoingHook(GoingFn fn) {
    // Slots are emptied, not closed up, so a hook may remove itself while ForgetContainer goes
    // through the table and no other hook is skipped.
    for (GoingFn& h : maGoingHooks)
        if (h == fn) h = nullptr;
}

// A container about to go leaves the tables that point at it.
void ComponentContainerMgr::ForgetContainer(ComponentContainer* c) {
    for (GoingFn h : maGoingHooks)
        if (h) h(c);
    // The last entry fills the gap; order does not matter as lookups go by archetype. The next
    // request for that archetype makes a new container.
    for (int i = 0; i < mvNumSingle; ++i)
        if (maSingle[i].container == c) {
            maSingle[i] = maSingle[--mvNumSingle];
            break;
        }
    for (int i = 0; i < mvNumPending;) {
        PendingCreation& p = maPending[i];
        // A record goes when its container is deleted, or when its parent is deleted before the
        // container was made.
        if (p.container == c || (p.state == 0 && p.parent == c)) {
            OSReport("ComponentContainerMgr - a streamed creation is dropped: %s %08x is deleted\n",
                     p.container == c ? "its container" : "its parent", unsigned(c->GetName()));
            // Cleared so that DropPending does not release a container that is already being
            // deleted.
            if (p.container == c) p.container = nullptr;
            DropPending(i);
            // DropPending moved another record into slot i, so the same index is looked at again.
            continue;
        }
        if (p.parent == c) p.parent = nullptr; // made already: it stays, detached
        ++i;
    }
}

void ComponentContainerMgr::Delete(ComponentContainer* c) {
    // Must come first: it unlinks the container and moves the walks off it while its memory is
    // still valid.
    PreDeleteContainer(c);
    delete c;
}

void ComponentContainerMgr::DestroyContainer(ComponentContainer* c) {
    if (!c) return;
    ComponentContainer* first = c->GetFirstChild();
    if (first) {
        // The first child goes last among its siblings. With children A, B and C the order is B,
        // C, A and then c, each after its own subtree.
        for (ComponentContainer* child = first->GetNextSibling(); child;) {
            // Read before the recursion, which frees the child.
            ComponentContainer* next = child->GetNextSibling();
            DestroyContainer(child);
            child = next;
        }
        DestroyContainer(first);
    }
    Delete(c);
}

// Single instances and lookups -----------------------------------------------------------------------------

ComponentContainer* ComponentContainerMgr::GetSingleInstance(int archetype) {
    for (int i = 0; i < mvNumSingle; ++i)
        if (maSingle[i].archetype == archetype) return maSingle[i].container;
    if (mvNumSingle >= kMaxSingleInstances) {
        OSReport("ComponentContainerMgr::GetSingleInstance - Error, %d archetypes have one already: %08x "
                 "gets none\n",
                 kMaxSingleInstances, unsigned(archetype));
        return nullptr;
    }
    // Made with auto-delete, no name, no persistence and no parent. The creation lock stays with
    // the table until Destroy releases it, which keeps Update from deleting the container.
    ComponentContainer* c = CreateContainer(&mvIdentity, archetype, 1, 0, 0, nullptr);
    if (c) maSingle[mvNumSingle++] = {c, archetype};
    return c;
}

ComponentContainer* ComponentContainerMgr::FindContainer(int name) {
    // Names need not be unique; the newest container with the name is found.
    for (ComponentContainer* c = mpFirst; c; c = c->GetNext())
        if (c->GetName() == name) return c;
    return nullptr;
}

int ComponentContainerMgr::GetAllContainersByFile(int file, ComponentContainer** out, int max) {
    int n = 0;
    // The result stops at max, so a return value equal to max may mean that more exist.
    for (ComponentContainer* c = mpFirst; c && n < max; c = c->GetNext())
        if ((c->GetFlags() & ComponentContainer::LOCKED_FILE) && c->GetLockedFile() == unsigned(file))
            out[n++] = c;
    return n;
}

int ComponentContainerMgr::GetAllComponentsByType(int type, Component** out, int max) {
    int n = 0;
    for (ComponentContainer* c = mpFirst; c && n < max; c = c->GetNext())
        n += c->GetAllComponentsByType(type, out + n, max - n);
    return n;
}

// Persistence at checkpoints -------------------------------------------------------------------------------

void ComponentContainerMgr::ForcePersistenceLoad() {
    // This also resets the containers that are not persistent. It is a plain loop and not a Walk,
    // so a container must not be deleted while its state is being restored.
    for (ComponentContainer* c = mpFirst; c; c = c->GetNext())
        PersistenceLoad(c);
}

void ComponentContainerMgr::ForcePersistenceSave() {
    for (ComponentContainer* c = mpFirst; c; c = c->GetNext())
        PersistenceSave(c);
}

void ComponentContainerMgr::CheckCityContainersAreDead() {
    for (ComponentContainer* c = mpFirst; c; c = c->GetNext()) {
    }
}
