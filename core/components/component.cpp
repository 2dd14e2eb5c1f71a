/*
 * Keeps components in per-level lists owned by their factories and updates them through a manager
 * that finds factories by type key. Factories enter a static table before the manager exists;
 * ComponentFactoryMgr::Create then lets each one register and sorts them by priority.
 * CreateComponent links a new component behind the sentinel head of its container's level, and the
 * component's destructor takes it out again. The frame update walks levels first and factories
 * second, holding each component's container while it runs.
 */
#include "core/components/component.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/components/component_container.h"
#include "core/dyn_array.h"
#include "core/hash_tab.h"
#include "core/heap.h"
#include "host/os/os.h"

// The component starts unlinked; ComponentFactoryMgr::CreateComponent puts it into a level list.
Component::Component(int name, ComponentContainer* container) : mvName(name), mpContainer(container) {}

// No factory is needed to unlink: the sentinel head gives even the first component of a list a
// predecessor. One that was never linked has two null links and changes nothing.
Component::~Component() {
    if (mpPrev) mpPrev->mpNext = mpNext;
    if (mpNext) mpNext->mpPrev = mpPrev;
    mpPrev = mpNext = nullptr;
}

// Accepts its own type key, then asks the base class, so a component also answers to its base's
// types.
bool Component::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

void Component::Update(float) {
    if (mpContainer) mpContainer->UpdateCompMtx();
}

// Factories ------------------------------------------------------------------------------------------

ComponentFactory::ComponentFactory() {
    for (Component*& h : mapHeads)
        h = nullptr;
}

void ComponentFactory::Create() {
    for (Component*& h : mapHeads) {
        if (h) continue; // made by an earlier game: the lists stay
        h = new Component(0, nullptr);
        if (!h) OSReport("ComponentFactory::Create - Error, no memory for a level list\n");
    }
}

void ComponentFactory::Update(float dt, int level) {
    // Null for a level outside 0 to 15 or a list that was not made.
    Component* head = GetHead(level);
    if (!head) return;
    // The next link is read after each update: the component's container is held meanwhile, so the
    // component is still there.
    for (Component* c = head->GetNext(); c; c = c->GetNext())
        UpdateHeld(c, dt);
}

// The hold lasts until the end of the function, so it covers the whole update.
void ComponentFactory::UpdateHeld(Component* c, float dt) {
    ComponentContainer::Hold hold(c->GetContainer());
    c->Update(dt);
}

// The manager -------------------------------------------------------------------------------------------

ComponentFactoryMgr* ComponentFactoryMgr::mpInstance = nullptr;

namespace {

// Filled during static initialisation: zero-initialised storage, no constructor to run late.
ComponentFactory* aPreRegistered[ComponentFactoryMgr::kMaxFactories];
int gPreRegisteredCount;

} // namespace

// Runs before the manager is created, so it only notes the pointer. The language does not fix the
// order of static initialisation between source files; a type that must update before another
// needs a higher priority.
void ComponentFactoryMgr::PreRegister(ComponentFactory* factory) {
    if (gPreRegisteredCount >= kMaxFactories) {
        // a build with more component types than the table: a programming error, never data
        std::fprintf(stderr, "zorix: more than %d component factories\n", kMaxFactories);
        std::abort();
    }
    aPreRegistered[gPreRegisteredCount++] = factory;
}

int ComponentFactoryMgr::NumPreRegistered() {
    return gPreRegisteredCount;
}

// Takes pointers to table entries, as qsort passes them. Priorities 5 and 2 give -1, so the 5
// comes first. Comparing instead of subtracting cannot overflow.
int ComponentFactoryMgr::ComparePriority(const void* a, const void* b) {
    const int pa = (*static_cast<ComponentFactory* const*>(a))->GetPriority();
    const int pb = (*static_cast<ComponentFactory* const*>(b))->GetPriority();
    return pa < pb ? 1 : pa > pb ? -1 : 0;
}

// Does nothing when a manager already exists.
void ComponentFactoryMgr::Create() {
    if (mpInstance) return;
    void* mem = _Mem_AllocAlign(sizeof(ComponentFactoryMgr), ALIGN_16);
    if (!mem) return;
    ComponentFactoryMgr* mgr = new (mem) ComponentFactoryMgr;
    mgr->mpTypes = HashTab_New(kBuckets);
    mgr->mpFactories = DynArray_New(sizeof(ComponentFactory*));
    if (!mgr->mpTypes || !mgr->mpFactories || !DynArray_Grow(mgr->mpFactories, kMaxFactories)) {
        OSReport("ComponentFactoryMgr::Create - Error, no memory for the tables\n");
        HashTab_Delete(mgr->mpTypes);
        DynArray_Delete(mgr->mpFactories);
        Mem_Free(mem);
        return;
    }
    // Must be set before the loop, because each factory's Create calls Register, which returns at
    // once without an instance.
    mpInstance = mgr;
    for (int i = 0; i < gPreRegisteredCount; ++i)
        aPreRegistered[i]->Create();
    // Stable: factories of equal priority keep their registration order.
    ComponentFactory** f = static_cast<ComponentFactory**>(mgr->mpFactories->data);
    std::stable_sort(f, f + mgr->mpFactories->count,
                     [](ComponentFactory* a, ComponentFactory* b) { return ComparePriority(&a, &b) < 0; });
}

// Frees the tables but not the factories, which are not owned here. Their level lists survive too,
// and ComponentFactory::Create keeps them the next time.
void ComponentFactoryMgr::Destroy() {
    ComponentFactoryMgr* mgr = mpInstance;
    if (!mgr) return;
    HashTab_Delete(mgr->mpTypes);
    DynArray_Delete(mgr->mpFactories);
    mgr->~ComponentFactoryMgr();
    Mem_Free(mgr);
    mpInstance = nullptr;
}

void ComponentFactoryMgr::Register(int type, ComponentFactory* factory) {
    ComponentFactoryMgr* mgr = mpInstance;
    if (!mgr || !factory) return;
    // The type goes into the map first; if that fails, the factory is not added to the update
    // table either.
    if (!HashTab_Insert(mgr->mpTypes, u32(type), factory) || !DynArray_Add(mgr->mpFactories, &factory))
        OSReport("ComponentFactoryMgr::Register - Error, no memory to register the type %08x\n",
                 unsigned(type));
}

ComponentFactory* ComponentFactoryMgr::GetFactoryFromType(int type) {
    if (!mpInstance) return nullptr;
    return static_cast<ComponentFactory*>(HashTab_Find(mpInstance->mpTypes, u32(type)));
}

Component* ComponentFactoryMgr::CreateComponent(int name, int type, ComponentContainer* container,
                                                void* params) {
    ComponentFactory* factory = GetFactoryFromType(type);
    if (!factory) return nullptr;
    // A component without a container goes to level 0.
    const int level = container ? container->GetLevel() : 0;
    Component* head = factory->GetHead(level);
    if (!head) return nullptr; // the factory could not make its lists
    Component* c = factory->CreateComponent(name, container, params);
    if (!c) return nullptr;
    // Inserting between the head and the old first component makes the newest come first. A
    // component made during an update of the same list therefore lands before the current one and
    // is not visited in that pass.
    Component* first = head->GetNext();
    c->SetNext(first);
    c->SetPrev(head);
    head->SetNext(c);
    if (first) first->SetPrev(c);
    return c;
}

void ComponentFactoryMgr::Update(float dt) {
    ComponentFactoryMgr* mgr = mpInstance;
    if (!mgr) return;
    // Level is the outer loop: every factory finishes level 0 before any starts level 1, so
    // priority orders factories only within a level.
    for (int level = 0; level < ComponentFactory::kLevels; ++level)
        for (int i = 0; i < DynArray_NumElements(mgr->mpFactories); ++i)
            (*static_cast<ComponentFactory**>(DynArray_Element(mgr->mpFactories, i)))->Update(dt, level);
}

int ComponentFactoryMgr::NumFactories() {
    return mpInstance ? DynArray_NumElements(mpInstance->mpFactories) : 0;
}

ComponentFactory* ComponentFactoryMgr::GetFactory(int i) {
    if (!mpInstance) return nullptr;
    ComponentFactory** f = static_cast<ComponentFactory**>(DynArray_Element(mpInstance->mpFactories, i));
    return f ? *f : nullptr;
}
