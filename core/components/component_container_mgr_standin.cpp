// Stand-in of the container manager: container creation without the persistence store, pre-deletion
// and the list. Replaced when the container manager lands.
#include "core/components/component_container_mgr.h"

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/stream/rom_instance_str.h"
#include "host/os/os.h"

namespace {

// Head of the doubly linked list of containers, newest first; null while there are none.
ComponentContainer* sFirst;

// The archetype's factory builds the container unless it forbids modification and the placed
// record carries components of its own; then, or without a factory, a general container is made. A
// container made without an instance has no record, so a factory is always used when there is one.
ComponentContainer* Make(const Mtx_t* m, Archetype* a, RomInstanceStr* instance, CityGridInstance* city,
                         int name, ComponentContainer* parent, int autoDelete, int persistent, unsigned tag) {
    const int globalSave = a->globalSave;
    ComponentContainerFactory* f = a->factory;
    const ::RomInstance* record = instance ? instance->RomInstance() : nullptr;
    if (f && (f->IsModificationAllowed() || !record || !RomInstance_Components(record)))
        return f->Create(m, a, instance, city, name, parent, autoDelete, persistent, globalSave, tag);
    return new ComponentContainerGeneral(m, a, instance, city, name, parent, autoDelete, persistent,
                                         globalSave, tag);
}

// Shared end of both creation paths. The container is linked at the head before its children are
// made, so it is already in the list when CreateChildren runs and containers linked during that
// call go in front of it.
void Tail(ComponentContainer* c) {
    c->PersistenceReset();
    c->SetNext(sFirst);
    c->SetPrev(nullptr);
    if (sFirst) sFirst->SetPrev(c);
    sFirst = c;
    if (c->GetFlags() & ComponentContainer::CREATE_CHILDREN) c->CreateChildren();
}

} // namespace

ComponentContainer* ComponentContainerMgr::CreateContainer(const Mtx_t* m, int archetype, int autoDelete,
                                                           int name, int persistOK,
                                                           ComponentContainer* parent) {
    Archetype* a = ArchetypeMgr::Find(archetype);
    if (!a) return nullptr;
    // Persistence needs the caller's consent, a nonzero name and a persistent archetype. The
    // script function "create" passes 0 for the first two, so its containers are not persistent.
    const int persistent = persistOK && name && a->persistent;
    ComponentContainer* c = Make(m, a, nullptr, nullptr, name, parent, autoDelete, persistent, 0);
    if (!c) return nullptr;
    // The first lock is taken before Tail, so the container holds it by the time it is listed and
    // makes its children.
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
    // A nonzero argument wins over the record's own archetype: FactoryMgr passes 0 when the record
    // names one and a default when it does not.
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

// The flag is set before any other work, so a second call, even one made from within
// DeleteChildren or PreDelete, returns at once and the container is unlinked only once.
void ComponentContainerMgr::PreDeleteContainer(ComponentContainer* c) {
    if (c->GetFlags() & ComponentContainer::PREDELETED) return;
    c->SetFlags(ComponentContainer::PREDELETED);
    c->DeleteChildren();
    c->PreDelete();
    // The neighbours are read only now, because deleting the children or PreDelete may have
    // changed the list around c.
    ComponentContainer* prev = c->GetPrev();
    ComponentContainer* next = c->GetNext();
    if (prev) prev->SetNext(next);
    if (next) next->SetPrev(prev);
    if (sFirst == c) sFirst = next;
    c->SetPrev(nullptr);
    c->SetNext(nullptr);
}

// Deletes a whole subtree, depth first. With children A, B and C, where A is the first, B and C go
// first, then A, then c itself.
void ComponentContainerMgr::DestroyContainer(ComponentContainer* c) {
    if (!c) return;
    ComponentContainer* first = c->GetFirstChild();
    if (first) {
        for (ComponentContainer* child = first->GetNextSibling(); child;) {
            // The sibling is read before the child is deleted, as the link goes with it.
            ComponentContainer* next = child->GetNextSibling();
            DestroyContainer(child);
            child = next;
        }
        DestroyContainer(first);
    }
    // Takes c out of the list before its memory goes; a container that was pre-deleted earlier
    // passes through unchanged.
    PreDeleteContainer(c);
    delete c;
}

ComponentContainer* ComponentContainerMgr::GetFirst() {
    return sFirst;
}
