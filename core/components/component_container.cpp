// Component containers: construction, matrices, messages, movement and rendering switches, locks,
// children and persistence.
#include "core/components/component_container.h"

#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/script/script_mgr.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/rom_instance_str.h"
#include "host/os/os.h"

// Keeps a tree of world objects placed, informed and alive. Messages, rendering and beaming run
// down through the child links, while occlusion, movability and city locks are followed up through
// the parent links. mvLockCount decides deletion, mvHoldCount says how many of those locks are
// temporary, and mvCityLockCount gathers the city locks of a container and of those below it. Code
// that takes a container out of the tree must move its city locks while the parent is still
// linked, and turn its local matrix into a world placement. Update reopens the matrix computation,
// which needs parents done before children.
ComponentContainer::LockFileFn ComponentContainer::mpLockFileFn = nullptr;

ComponentContainer::ComponentContainer(const Mtx_t* m, Archetype* archetype, RomInstanceStr* instance,
                                       CityGridInstance* city, int name, ComponentContainer* parent,
                                       int autoDelete, int persistent, int globalSave, unsigned tag)
    : mvName(name), mpArchetype(archetype), mvLocalMtx(*m), mpWorldInstance(instance), mpCityInstance(city),
      mvTag(tag), mpParent(parent) {
    if (instance) instance->AddReference();
    if (parent) {
        // The local matrix is relative to the parent, whose world matrix is used as it stands at
        // this moment.
        PSMTX44Concat(&mvLocalMtx, &parent->mvWorldMtx, &mvWorldMtx);
        int level = parent->mvLevel + 1;
        // A child of a level 15 parent would get 16 and is kept at 15, the same level as its
        // parent.
        if (level > kMaxLevel) {
            OSReport(
                "ComponentContainer - Error, %08x lies deeper than level %d: it is updated with level %d\n",
                unsigned(name), kMaxLevel, kMaxLevel);
            level = kMaxLevel;
        }
        mvLevel = s8(level);
        // In the parent's child list from the start, so that the parent's deletion reaches it.
        mpNextSibling = parent->mpFirstChild;
        parent->mpFirstChild = this;
    } else {
        mvWorldMtx = mvLocalMtx;
        mvLevel = 0;
    }
    mvFlags = CREATE_CHILDREN | RENDERING | MAY_OCCLUDE;
    if (autoDelete) mvFlags |= AUTO_DELETE;
    if (persistent) mvFlags |= PERSISTENT;
    if (globalSave) mvFlags |= GLOBAL_SAVE;
}

ComponentContainer::~ComponentContainer() {
    if (mpWorldInstance) mpWorldInstance->Delete(0);
    // The flag, not the value of mvLockedFile, tells whether a file has to be given back.
    if ((mvFlags & LOCKED_FILE) && mpLockFileFn) mpLockFileFn(mvLockedFile, 0);
}

bool ComponentContainer::IsKestrelType(int typeId) const {
    // The key is a u32 and typeId a signed int, so the cast makes both sides unsigned before the
    // comparison; other types are left to the base class.
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

void ComponentContainer::InitKestrelFields(VM::VMObject* table) {
    KestrelObject::InitKestrelFields(table);
    // Components that are script objects themselves are put into the container's table under their
    // name key, so a script reaches them as fields.
    for (u32 i = 0; i < GetNumComponents(); ++i) {
        Component* c = GetComponent(i);
        if (!c || !c->IsKestrelObject()) continue;
        VM::VarType v{};
        VM::SetTable(&v, c->GetKestrelTable());
        VM::SetTableVar(table, unsigned(c->GetName()), &v);
    }
}

::RomInstance* ComponentContainer::GetRomInstance() const {
    return mpWorldInstance ? mpWorldInstance->RomInstance() : nullptr;
}

// Script calls with the container's table in slot 0 (direct calls take their arguments from there).
namespace {

// Both callers test this last, so slot 0 is written only when a script is about to run. False,
// without a VM or a table, skips just the script and not the rest of the caller's work.
bool PutTable(ComponentContainer* c) {
    if (!VM::IsCreated()) return false;
    VM::VMObject* table = c->GetKestrelTable();
    if (!table) return false;
    VM::SetTable(0, table);
    return true;
}

} // namespace

void ComponentContainer::Update(float) {
    // Cleared before the script, so that an UpdateCompMtx made from here on computes the world
    // matrix again.
    mvFlags &= ~u32(MTX_SET);
    if (mpArchetype && mpArchetype->updateScript && PutTable(this)) {
        // The script may release this container; the hold keeps the count above 0, so that the
        // flag write below still finds a live object.
        Hold hold(this);
        DScriptMgr::Call(mpArchetype->updateScript, 1, -1);
    }
    // Cleared after the script, which can therefore still see whether the container was rendered
    // since the last update.
    mvFlags &= ~u32(RENDERED);
}

int ComponentContainer::Render(int pass) {
    int r = 0;
    for (u32 i = 0; i < GetNumComponents(); ++i)
        if (Component* c = GetComponent(i)) r |= c->Render(pass);
    for (ComponentContainer* child = mpFirstChild; child; child = child->mpNextSibling)
        r |= child->Render(pass);
    // A result with any bit set marks the container, even one that the return value drops: 4 sets
    // RENDERED and returns 0, while 3 returns 2 and 1 returns 1.
    if (r) mvFlags |= RENDERED;
    return (r & 2) ? 2 : (r & 1);
}

int ComponentContainer::PersistenceSize() {
    int size = 0;
    for (u32 i = 0; i < GetNumComponents(); ++i)
        if (Component* c = GetComponent(i)) size += c->PersistenceSize();
    return size;
}

// Nothing here writes a count or a name between the components' states. Loading therefore has to
// meet the same components in the same order as PersistenceSave, each one handing on the cursor
// for the next. Children are not part of this state.
void* ComponentContainer::PersistenceLoad(void* cursor) {
    for (u32 i = 0; i < GetNumComponents(); ++i)
        if (Component* c = GetComponent(i)) cursor = c->PersistenceLoad(cursor);
    return cursor;
}

void* ComponentContainer::PersistenceSave(void* cursor) {
    for (u32 i = 0; i < GetNumComponents(); ++i)
        if (Component* c = GetComponent(i)) cursor = c->PersistenceSave(cursor);
    return cursor;
}

void ComponentContainer::PersistenceReset() {
    for (u32 i = 0; i < GetNumComponents(); ++i)
        if (Component* c = GetComponent(i)) c->PersistenceReset();
}

void ComponentContainer::PreDelete() {
    Detach();
}

// Finding components -------------------------------------------------------------------------------------

Component* ComponentContainer::GetComponentByName(int name) {
    // Slots may be null, so they are tested before use; among components of equal name the lowest
    // index wins.
    for (u32 i = 0; i < GetNumComponents(); ++i)
        if (Component* c = GetComponent(i); c && c->GetName() == name) return c;
    return nullptr;
}

Component* ComponentContainer::GetComponentByType(int type) {
    for (u32 i = 0; i < GetNumComponents(); ++i)
        if (Component* c = GetComponent(i); c && c->GetType() == type) return c;
    return nullptr;
}

int ComponentContainer::GetAllComponentsByType(int type, Component** out, int max) {
    int n = 0;
    // Stops once max entries are written, so a result equal to max does not tell whether more
    // components match. With max 0 nothing is written.
    for (u32 i = 0; i < GetNumComponents() && n < max; ++i)
        if (Component* c = GetComponent(i); c && c->GetType() == type) out[n++] = c;
    return n;
}

// Matrices -----------------------------------------------------------------------------------------------

void ComponentContainer::UpdateCompMtx() {
    // Later calls do nothing until Update or ClearMtxSetFlag removes the mark, so a changed local
    // matrix shows only after that. The parent's matrix is not brought up to date here: compute
    // the parent first.
    if (mvFlags & MTX_SET) return;
    mvFlags |= MTX_SET;
    if (mpParent)
        PSMTX44Concat(&mvLocalMtx, &mpParent->mvWorldMtx, &mvWorldMtx);
    else
        mvWorldMtx = mvLocalMtx;
}

void ComponentContainer::Beam(const Mtx_t* m) {
    // The world matrix has to be complete before the children are beamed, because each child
    // multiplies its own matrix by this one.
    if (mpParent)
        PSMTX44Concat(m, &mpParent->mvWorldMtx, &mvWorldMtx);
    else
        mvWorldMtx = *m;
    for (u32 i = 0; i < GetNumComponents(); ++i)
        if (Component* c = GetComponent(i)) c->Beam(m);
    // Each child keeps its own placement under this container (beaming it with this container's
    // matrix would put it there twice over).
    for (ComponentContainer* child = mpFirstChild; child; child = child->mpNextSibling)
        child->Beam(&child->mvLocalMtx);
}

// Messages -----------------------------------------------------------------------------------------------

void ComponentContainer::SendMsg(int msg, int toChildren) {
    if (msg == 0) return;
    // A component or the event script may release this container, yet its archetype and child list
    // are read afterwards.
    Hold hold(this);
    for (u32 i = 0; i < GetNumComponents(); ++i)
        if (Component* c = GetComponent(i)) c->Message(msg);
    if (mpArchetype && mpArchetype->eventScript && PutTable(this)) {
        // The message key follows the table, in slot 1, hence the 2 in the call where Update
        // passes 1.
        VM::GetStack(1)->Set(VM::TYPE_USERDATA, u32(msg));
        DScriptMgr::Call(mpArchetype->eventScript, 2, -1);
    }
    if (!toChildren) return;
    // The next child is held before the current one hears the message, so that neither goes
    // meanwhile; a child moved elsewhere takes the walk with it.
    ComponentContainer* child = mpFirstChild;
    bool held = child && child->TakeHold();
    while (child) {
        ComponentContainer* next = child->mpNextSibling;
        // False for a missing sibling and also for one with a saturated count. The result is
        // carried along so that DropHold takes back only a hold that was really taken.
        const bool nextHeld = next && next->TakeHold();
        child->SendMsg(msg, toChildren);
        child->DropHold(held);
        child = next;
        held = nextHeld;
    }
}

// Movement and rendering ---------------------------------------------------------------------------------

bool ComponentContainer::IsMovable() const {
    // Looks upward as well, so a child added later under a movable container counts as movable
    // although its own bit is clear.
    for (const ComponentContainer* c = this; c; c = c->mpParent)
        if (c->mvFlags & MOVABLE) return true;
    return false;
}

void ComponentContainer::EnableMovable() {
    mvFlags |= MOVABLE;
    for (u32 i = 0; i < GetNumComponents(); ++i)
        if (Component* c = GetComponent(i)) c->OnMoveableChanged(true);
    for (ComponentContainer* child = mpFirstChild; child; child = child->mpNextSibling)
        child->EnableMovable();
}

void ComponentContainer::EnableRendering(int on) {
    if (on)
        mvFlags |= RENDERING;
    else
        mvFlags &= ~u32(RENDERING);
    // The bit changes on this container alone; its components and the whole subtree learn of the
    // switch by message. Render does not test the bit itself.
    SendMsg(on ? kMsgRenderOn : kMsgRenderOff, 1);
}

void ComponentContainer::EnableOcclusion(int on) {
    if (on && !(mvFlags & MAY_OCCLUDE)) return;
    // Finds the nearest container with a city instance, starting with this one, and changes that
    // instance only. Switching on stops at a container on the way that lacks MAY_OCCLUDE,
    // switching off does not. Occlusion on means dynamic state 0, hence the negation.
    for (ComponentContainer* c = this; c; c = c->mpParent) {
        if (on && !(c->mvFlags & MAY_OCCLUDE)) return;
        if (c->mpCityInstance) {
            CityMgrPub::SetObjectDynamicState(c->mpCityInstance, !on);
            return;
        }
    }
}

// Locks ----------------------------------------------------------------------------------------------------

namespace {
constexpr u8 kLockSaturated = 0xFF; // a count this high is never lowered
} // namespace

bool ComponentContainer::RaiseLockCount() {
    // Going from 254 to 255 still succeeds, but from then on DropLock and DropHold leave the count
    // alone, so the container can no longer reach 0.
    if (mvLockCount == kLockSaturated) {
        OSReport("ComponentContainer - Error, %08x is locked %d times: it stays for good\n", unsigned(mvName),
                 kLockSaturated);
        return false;
    }
    ++mvLockCount;
    return true;
}

// One lock less (a saturated count stays); true when that was the last and the container auto-deletes.
bool ComponentContainer::DropLock() {
    // A count of 0 does not wrap round. It would still give true for an auto-deleting container,
    // so callers first make sure that there is a lock to drop.
    if (mvLockCount != kLockSaturated && mvLockCount) --mvLockCount;
    return mvLockCount == 0 && (mvFlags & AUTO_DELETE);
}

void ComponentContainer::AddCityLockCount(int n) {
    // The sum is made as an int so that it can be checked before it is narrowed: 126 plus 3 gives
    // 129 and is stored as 127.
    int v = mvCityLockCount + n;
    if (v > 127 || v < -128) {
        OSReport("ComponentContainer - Error, the city locks of %08x reach %d: kept at %d\n",
                 unsigned(mvName), v, v > 127 ? 127 : -128);
        v = v > 127 ? 127 : -128;
    }
    mvCityLockCount = s8(v);
}

bool ComponentContainer::TakeHold() {
    if (mvLockCount == kLockSaturated) return false; // kept for good anyway
    ++mvLockCount;
    ++mvHoldCount;
    return true;
}

void ComponentContainer::DropHold(bool taken) {
    if (!taken) return;
    --mvHoldCount;
    // Reaching 0 here deletes nothing, as the caller may still be working inside the container. If
    // the count reached 255 during the hold it stays there, though the hold itself is taken off.
    if (mvLockCount != kLockSaturated) --mvLockCount;
}

ComponentContainer::Hold::Hold(ComponentContainer* c) : mpContainer(c), mvTaken(c && c->TakeHold()) {}

ComponentContainer::Hold::~Hold() {
    if (mpContainer) mpContainer->DropHold(mvTaken);
}

void ComponentContainer::LockByCityMgr() {
    RaiseLockCount();
    // Without a city instance the lock counts as an ordinary one, which Release may give back.
    mvCityHeld = mpCityInstance != nullptr; // a child instance's first lock is its parent's hold
}

void ComponentContainer::Lock() {
    RaiseLockCount();
    AddCityLockCount(1);
    if (mpCityInstance) CityMgrPub::LockObject(mpCityInstance);
    // Every ancestor is locked along with the container, so an ancestor's city count covers its
    // whole subtree. Release walks the same chain to undo it.
    for (ComponentContainer* a = mpParent; a; a = a->mpParent) {
        a->AddCityLockCount(1);
        if (a->mpCityInstance) CityMgrPub::LockObject(a->mpCityInstance);
    }
}

int ComponentContainer::Release() {
    // Temporary locks and the city's own lock are not the caller's to give back.
    const int own = int(mvLockCount) - mvHoldCount - (mvCityHeld ? 1 : 0);
    // With a lock count of 3, one hold and the city's lock, own is 1: one release is accepted and
    // the next one is refused.
    if (own <= 0) {
        if (mvCityHeld && mvLockCount > mvHoldCount)
            OSReport("ComponentContainer::Release - Error, %08x holds only the city's lock: not released\n",
                     unsigned(mvName));
        else
            OSReport("ComponentContainer::Release - Error, %08x is not locked\n", unsigned(mvName));
        return 0;
    }
    // Evaluated now but acted on last, because the city locks must be given back through members
    // and parent links that deletion would destroy.
    const bool last = DropLock();
    AddCityLockCount(-1);
    if (mpCityInstance) CityMgrPub::UnlockObject(mpCityInstance);
    for (ComponentContainer* a = mpParent; a; a = a->mpParent) {
        a->AddCityLockCount(-1);
        if (a->mpCityInstance) CityMgrPub::UnlockObject(a->mpCityInstance);
    }
    if (last) {
        ComponentContainerMgr::PreDeleteContainer(this);
        // No member may be touched after this; the result 1 tells the caller that its pointer is
        // dead.
        delete this;
        return 1;
    }
    return 0;
}

void ComponentContainer::UnlockByCityMgrNoDelete() {
    if (mvLockCount && mvLockCount != kLockSaturated) --mvLockCount;
    // From now on Release treats all locks except the holds as the callers' own.
    mvCityHeld = false;
}

void ComponentContainer::LockCityInst(int n) {
    for (ComponentContainer* c = this; c; c = c->mpParent) {
        // Pass n as 0 or more: the loop below makes no call for a negative n, though the counter
        // would move.
        c->AddCityLockCount(n);
        if (c->mpCityInstance)
            for (int i = 0; i < n; ++i)
                CityMgrPub::LockObject(c->mpCityInstance);
    }
}

void ComponentContainer::UnlockCityInst(int n) {
    for (ComponentContainer* c = this; c; c = c->mpParent) {
        c->AddCityLockCount(-n);
        if (c->mpCityInstance)
            for (int i = 0; i < n; ++i)
                CityMgrPub::UnlockObject(c->mpCityInstance);
    }
}

void ComponentContainer::AddCityLocksToAncestors(int n) {
    for (ComponentContainer* a = mpParent; a; a = a->mpParent) {
        a->AddCityLockCount(n);
        if (!a->mpCityInstance) continue;
        // The sign of n picks the loop: 2 locks twice and skips the second loop, while -3 skips
        // this one and unlocks three times.
        for (int i = 0; i < n; ++i)
            CityMgrPub::LockObject(a->mpCityInstance);
        for (int i = 0; i < -n; ++i)
            CityMgrPub::UnlockObject(a->mpCityInstance);
    }
}

void ComponentContainer::SetLockedFile(unsigned file) {
    // One file is kept locked, and given back once when the container goes: the same file again takes
    // no second lock, another file lets the first go.
    if (mvFlags & LOCKED_FILE) {
        if (mvLockedFile == file) return;
        if (mpLockFileFn) mpLockFileFn(mvLockedFile, 0);
    }
    mvLockedFile = file;
    if (mpLockFileFn) mpLockFileFn(file, 1);
    mvFlags |= LOCKED_FILE;
}

// Children
// ---------------------------------------------------------------------------------------------------

void ComponentContainer::PushChild(ComponentContainer* child) {
    // The old sibling link is overwritten, so a child must have left its former parent's list
    // before it comes here.
    child->mpNextSibling = mpFirstChild;
    mpFirstChild = child;
    child->mpParent = this;
}

void ComponentContainer::UnlinkChild(ComponentContainer* child) {
    // Walks the links rather than the containers, so the first child is removed in the same way as
    // a later one.
    for (ComponentContainer** link = &mpFirstChild; *link; link = &(*link)->mpNextSibling) {
        if (*link == child) {
            *link = child->mpNextSibling;
            break;
        }
    }
    child->mpNextSibling = nullptr;
    child->mpParent = nullptr;
}

void ComponentContainer::Detach() {
    ComponentContainer* parent = mpParent;
    if (!parent) return;
    Mtx_t local;
    // A root's world matrix is a copy of its local one, so the product with the parent's matrix
    // becomes the new local matrix and the container stays in place.
    PSMTX44Concat(&mvLocalMtx, &parent->mvWorldMtx, &local);
    mvLocalMtx = local;
    // Has to come before the unlinking, which clears the parent pointer that this walk starts
    // from. The count includes the containers below, so the whole subtree's locks leave the
    // ancestors at once.
    AddCityLocksToAncestors(-mvCityLockCount);
    parent->UnlinkChild(this);
}

// Whether this container or one above it was made from the instance of that key.
bool ComponentContainer::IsAncestorInstance(u32 key) const {
    for (const ComponentContainer* c = this; c; c = c->mpParent)
        if (const ::RomInstance* record = c->GetRomInstance(); record && record->key == key) return true;
    return false;
}

void ComponentContainer::CreateChildren() {
    if (mvFlags & CHILDREN_CREATED) return;
    const ::RomInstance* record = GetRomInstance();
    if (!record) return;
    // Set before the child list is looked up, so a record without children is not searched again.
    // Without a record the mark stays clear and a later call tries again.
    mvFlags |= CHILDREN_CREATED;
    const RomInstanceChildren* children = RomInstance_Children(record);
    if (!children) return;
    for (u32 i = 0; i < children->count; ++i) {
        // If A lists B and B lists A, the A under B is skipped; otherwise such a pair could nest
        // without end.
        if (IsAncestorInstance(children->keys[i])) {
            OSReport(
                "ComponentContainer - Error, %08x lists the instance %08x, found among its own ancestors: "
                "not made again\n",
                unsigned(mvName), children->keys[i]);
            continue;
        }
        RomInstanceStr* entry = RomInstanceStr::Create(children->keys[i], 0, 0);
        if (!entry) continue;
        ComponentContainer* child = ComponentContainerMgr::CreateContainer(
            entry, nullptr, mvFlags & AUTO_DELETE, mvFlags & PERSISTENT, this, 0, 0);
        // Made with this container as parent, it heads the child list already.
        if (child) child->mvFlags |= HELD_BY_PARENT;
        // The container took its own reference in its constructor, so entry is finished with here
        // whether or not a child was made.
        entry->Delete(0);
    }
}

void ComponentContainer::DeleteChildren() {
    ComponentContainer* child = mpFirstChild;
    while (child) {
        // Read first, because the child's link is cleared below and the child itself may be
        // deleted.
        ComponentContainer* next = child->mpNextSibling;
        child->AddCityLocksToAncestors(-child->mvCityLockCount);
        child->mpParent = nullptr;
        child->mpNextSibling = nullptr;
        bool deleted = false;
        // DropLock lowers the count, so it stands last and runs only for a child that this
        // container holds and that still has a lock.
        if ((child->mvFlags & HELD_BY_PARENT) && child->mvLockCount > 0 && child->DropLock()) {
            ComponentContainerMgr::PreDeleteContainer(child);
            delete child;
            deleted = true;
        }
        if (!deleted) {
            // Stays where it was, now as a root.
            Mtx_t local;
            PSMTX44Concat(&child->mvLocalMtx, &mvWorldMtx, &local);
            child->mvLocalMtx = local;
        }
        child = next;
    }
    mpFirstChild = nullptr;
    mvFlags &= ~u32(CHILDREN_CREATED);
}

bool ComponentContainer::AddChild(ComponentContainer* child, bool hold, bool keepLocal) {
    if (!child) return false;
    // The walk begins with this container, which refuses itself too. A loop in the parent links
    // would keep walks such as IsMovable from ending.
    for (const ComponentContainer* a = this; a; a = a->mpParent)
        if (a == child) return false; // it would become its own ancestor
    // A container that is already a child here is neither linked nor counted a second time.
    if (child->mpParent != this) {
        if (child->mpParent) child->Detach();
        PushChild(child);
        child->AddCityLocksToAncestors(child->mvCityLockCount);
    }
    if (hold) {
        child->mvFlags |= HELD_BY_PARENT;
        child->RaiseLockCount();
    }
    if (!keepLocal) {
        Mtx_t inverse, local;
        Mtx_FastInverse(&inverse, &mvWorldMtx);
        // A newly joined child has its world placement in its local matrix, and the inverse makes
        // that relative to this container. With plain offsets, a child at 10 under a parent at 4
        // gets 6, and 6 plus 4 is 10 again.
        PSMTX44Concat(&child->mvLocalMtx, &inverse, &local);
        child->mvLocalMtx = local;
    }
    return true;
}

void ComponentContainer::RemoveChild(ComponentContainer* child) {
    if (!child || child->mpParent != this) return;
    // Done while the child is surely alive: it takes the city locks off the ancestors and leaves a
    // child with other locks standing as a root.
    child->Detach();
    if ((child->mvFlags & HELD_BY_PARENT) && child->mvLockCount > 0 && child->DropLock()) {
        ComponentContainerMgr::PreDeleteContainer(child);
        delete child;
    }
}
