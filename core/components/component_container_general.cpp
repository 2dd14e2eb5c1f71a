// The ordinary container: makes its components from the archetype and the instance's records.
#include <algorithm>

#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/heap.h"
#include "core/rom_instance.h"
#include "host/os/os.h"

// Builds the component table of one container and takes it down again. The constructor passes the
// instance's record chain to Init, which makes the archetype's components, lets the records adjust
// them or add more, then sorts and initialises the result. PreDelete shows the mesh component to
// the hook, if one is set, and destroys the components while the container object still exists.
// The destructor runs the same destruction again and then finds an empty table.
void (*ComponentContainerGeneral::mpMeshKestrelPreDestroy)(Component*) = nullptr;

ComponentContainerGeneral::ComponentContainerGeneral(const Mtx_t* m, Archetype* archetype,
                                                     RomInstanceStr* instance, CityGridInstance* city,
                                                     int name, ComponentContainer* parent, int autoDelete,
                                                     int persistent, int globalSave, unsigned tag)
    : ComponentContainer(m, archetype, instance, city, name, parent, autoDelete, persistent, globalSave,
                         tag) {
    const ::RomInstance* record = GetRomInstance();
    Init(record ? RomInstance_Components(record) : nullptr);
}

ComponentContainerGeneral::~ComponentContainerGeneral() {
    DestroyComponents();
}

namespace {

int Priority(Component* c) {
    ComponentFactory* f = ComponentFactoryMgr::GetFactoryFromType(c->GetType());
    return f ? f->GetPriority() : 0;
}

} // namespace

void ComponentContainerGeneral::Init(const ComponentHeader* chain) {
    Component* made[kMaxComponents];
    bool fromArchetype[kMaxComponents];
    u32 n = 0;
    // The archetype holds at most 16 components: room for all of them.
    if (mpArchetype)
        for (u32 i = 0; i < mpArchetype->componentCount && i < u32(kArchetypeMaxComponents); ++i) {
            const ComponentDef* d = mpArchetype->components[i];
            if (Component* c =
                    ComponentFactoryMgr::CreateComponent(int(d->name), int(d->type), this, d->params)) {
                // Only components that were really made take a slot, so n can stay below the
                // archetype's count.
                made[n] = c;
                fromArchetype[n++] = true;
            }
        }
    for (const ComponentHeader* h = chain; h; h = ComponentHeader_Next(h)) {
        // Only records of kind 0 with room for the leading type word start a component; the others
        // are stepped over.
        if (h->kind != 0 || h->size < sizeof(ComponentHeader) + 4) continue;
        const int type = int(*static_cast<const u32*>(ComponentHeader_Data(h)));
        Component* c = nullptr;
        bool archetype = false;
        // Records match by name and the first match wins, so an instance record tunes the
        // archetype's component instead of adding a twin.
        for (u32 i = 0; i < n && !c; ++i)
            if (made[i]->GetName() == int(h->key)) {
                c = made[i];
                archetype = fromArchetype[i];
            }
        if (!c) {
            if (n >= u32(kMaxComponents)) {
                OSReport("ComponentContainer - Error, %08x holds %d components: %08x is not made\n",
                         unsigned(mvName), kMaxComponents, h->key);
                continue;
            }
            c = ComponentFactoryMgr::CreateComponent(int(h->key), type, this, nullptr);
            if (!c) continue;
            made[n] = c;
            fromArchetype[n++] = false;
        }
        // A record whose type differs from the component's leaves its parameters alone. LoadParams
        // gets the chain from the following record on, and is told whether the component came from
        // the archetype.
        if (c->GetType() == type) c->LoadParams(ComponentHeader_Next(h), archetype ? 1 : 0);
    }

    // Set before the allocation, so a failure leaves an empty container and not a count without a
    // table.
    mvNumComponents = 0;
    mapComponents = n ? static_cast<Component**>(_Mem_AllocAlign(n * sizeof(Component*), ALIGN_8)) : nullptr;
    if (n && !mapComponents) {
        OSReport("ComponentContainer - Error, no memory for the %u components of %08x\n", n,
                 unsigned(mvName));
        for (u32 i = 0; i < n; ++i)
            delete made[i];
        return;
    }
    // Higher factory priority first; components of equal priority keep their order.
    std::stable_sort(made, made + n, [](Component* a, Component* b) { return Priority(a) > Priority(b); });
    // Table and count are complete before the first Init, so a component can already find its
    // neighbours, though later ones are not initialised yet.
    for (u32 i = 0; i < n; ++i)
        mapComponents[i] = made[i];
    mvNumComponents = n;
    for (u32 i = 0; i < n; ++i) {
        mapComponents[i]->Init();
        // One refusing component clears the flag for the whole container; Tail tests it after
        // construction and then makes no children.
        if (!mapComponents[i]->IsChildrenCreatedAtStartup()) mvFlags &= ~u32(CREATE_CHILDREN);
    }
}

void ComponentContainerGeneral::DestroyComponents() {
    for (u32 i = 0; i < mvNumComponents; ++i)
        delete mapComponents[i];
    Mem_Free(mapComponents);
    // Pointer and count are cleared so that a second call deletes nothing.
    mapComponents = nullptr;
    mvNumComponents = 0;
}

void ComponentContainerGeneral::PreDelete() {
    ComponentContainer::PreDelete();
    // The hook needs a living component, so it runs before DestroyComponents.
    if (mpMeshKestrelPreDestroy)
        if (Component* c = GetComponentByType(int(kMeshKestrelType))) mpMeshKestrelPreDestroy(c);
    DestroyComponents();
}
