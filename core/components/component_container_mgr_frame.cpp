// The container manager's life and frame: creation and teardown, streamed creations, the update,
// rendering and flushing of the list.
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr_walk.h"
#include "core/grid_definition.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/script/vm.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/rom_instance_str.h"
#include "host/os/os.h"

namespace {

// Runs the manager from Create to Destroy and drives its list each frame. A streamed creation
// waits in a table until its instance is ready, is made into a container, waits for its mesh and
// is then handed to its callback. Update completes these creations first, then updates the
// containers and deletes those that are finished. Code called from these loops may delete
// containers or change the pending table, so the loops use a Walk or look at their slot again
// after such calls.
constexpr u32 kMeshType = Cinder::Crc32("mesh");

bool AllDead(ComponentContainer* c) {
    // Null entries are ignored, and a container without components counts as dead.
    for (u32 i = 0; i < c->GetNumComponents(); ++i)
        if (Component* comp = c->GetComponent(i); comp && !comp->IsDead()) return false;
    return true;
}

// A city object nothing holds any more is let go by the city.
void DropDeadCityInstance(ComponentContainer* c) {
    CityGridInstance* city = c->GetCityInstance();
    // This can delete c itself, so callers test the walk's current before using c again.
    if (city && city->refCount == 0) CityMgrPub::DestroyCityInstance(city);
}

} // namespace

ComponentContainer* ComponentContainerMgr::Walk::Step(ComponentContainer* c) {
    current = c;
    // The successor is noted in advance, so the walk can go on after c is deleted;
    // PreDeleteContainer corrects it if the successor goes instead.
    next = c ? c->GetNext() : nullptr;
    return c;
}

// Life -----------------------------------------------------------------------------------------------------

namespace componentmgr_script {
VM::VMObject* CreateClass();
void ReleaseClass();
} // namespace componentmgr_script

void ComponentContainerMgr::Create() {
    // A second call changes nothing. The container list is not cleared either, so containers made
    // earlier stay in it.
    if (mvCreated) return;
    mvCreated = true;
    PSMTX44Identity(&mvIdentity);
    mvNumSingle = 0;
    if (VM::IsCreated())
        if (VM::VMObject* cls = componentmgr_script::CreateClass())
            VM::SetVarTable(Cinder::Crc32("componentmgr"), VM::NewTable(cls));
}

void ComponentContainerMgr::Destroy() {
    // The singles are copied and the table emptied first, because a release that leads to
    // pre-deletion makes ForgetContainer move entries in maSingle.
    SingleInstance singles[kMaxSingleInstances];
    const int numSingles = mvNumSingle;
    for (int i = 0; i < numSingles; ++i)
        singles[i] = maSingle[i];
    mvNumSingle = 0;
    for (int i = 0; i < numSingles; ++i)
        singles[i].container->Release();
    // The count is read anew each round, since a release may drop further records.
    while (mvNumPending)
        DropPending(mvNumPending - 1);
    // Locks are not asked here; each Delete unlinks the head until the list is empty.
    while (mpFirst)
        Delete(mpFirst);
    ComponentContainer::ReleaseClassTable();
    if (mvCreated && VM::IsCreated()) {
        VM::VarType nil{};
        nil.SetNil();
        VM::SetVar(Cinder::Crc32("componentmgr"), &nil);
    }
    componentmgr_script::ReleaseClass();
    mvCreated = false;
}

// Streamed creations ---------------------------------------------------------------------------------------

bool ComponentContainerMgr::CreateContainer(int instanceKey, const Mtx_t* m, int autoDelete,
                                            CreatedFn callback, void* user, int persistOK,
                                            ComponentContainer* parent) {
    if (mvNumPending >= kMaxPending) {
        OSReport("ComponentContainerMgr::CreateContainer - Error, %d creations are waiting: %08x is not "
                 "made\n",
                 kMaxPending, unsigned(instanceKey));
        return false;
    }
    RomInstanceStr* instance = RomInstanceStr::Create(unsigned(instanceKey), 0, 0);
    if (!instance) {
        OSReport("ComponentContainerMgr::CreateContainer - Error, the instance %08x is found nowhere\n",
                 unsigned(instanceKey));
        return false;
    }
    PendingCreation& p = maPending[mvNumPending++];
    // The matrix is copied, so the caller's need not outlive the call.
    p.matrix = *m;
    p.instance = instance;
    p.callback = callback;
    p.parent = parent;
    p.container = nullptr;
    // Kept as flags: a request of 256 must not become 0 in the narrow fields.
    p.autoDelete = s8(autoDelete != 0);
    p.persistent = s8(persistOK != 0);
    p.state = 0;
    p.user = user;
    return true;
}

// The last record moves into the freed slot; the instance reference and, once made, the creation lock
// are given back.
void ComponentContainerMgr::DropPending(int i) {
    // The record is copied and its slot freed before anything is released, because the release may
    // reach ForgetContainer, which goes through the same table. Dropping slot 1 of 5 moves record
    // 4 there and leaves 4.
    const PendingCreation p = maPending[i];
    maPending[i] = maPending[--mvNumPending];
    if (p.instance) p.instance->Delete(0);
    if (p.container) p.container->Release();
}

void ComponentContainerMgr::CancelStreamingContainer(void* user, CreatedFn callback) {
    for (int i = 0; i < mvNumPending;) {
        // User and callback must both match. After a drop, slot i holds another record and is
        // tested again.
        if (maPending[i].user == user && maPending[i].callback == callback)
            DropPending(i);
        else
            ++i;
    }
}

void ComponentContainerMgr::CompletePending() {
    for (int i = 0; i < mvNumPending;) {
        PendingCreation& p = maPending[i];
        if (p.state == 0) {
            if (!p.instance->isReady()) {
                ++i;
                continue;
            }
            // Instance and matrix are kept in locals because making a container can run code that
            // moves the records.
            RomInstanceStr* instance = p.instance;
            const Mtx_t m = p.matrix;
            ComponentContainer* c = CreateContainer(&m, instance, p.autoDelete, p.persistent, p.parent);
            if (i >= mvNumPending || maPending[i].instance != instance) continue; // the table changed
            PendingCreation& q = maPending[i];
            if (!c) {
                OSReport("ComponentContainerMgr - Error, the streamed instance %08x makes no container\n",
                         unsigned(instance->RomInstance()->key));
                DropPending(i);
                continue;
            }
            // From here the record owns the container's lock and no longer the instance, so a
            // later DropPending gives back only the lock.
            q.instance = nullptr;
            instance->Delete(0);
            q.container = c;
            q.state = 1;
        }
        PendingCreation& q = maPending[i];
        ComponentContainer* c = q.container;
        // With no mesh callback set, or no mesh component, the container is finished in the same
        // pass that made it.
        if (mpMeshStreaming)
            if (Component* mesh = c->GetComponentByType(int(kMeshType)); mesh && mpMeshStreaming(mesh)) {
                ++i;
                continue;
            }
        const CreatedFn callback = q.callback;
        void* const user = q.user;
        // Removed before the callback runs, so the callback may queue or cancel creations and its
        // lock is not given back by DropPending. With 3 records, finishing slot 0 moves record 2
        // there and goes on with slot 1.
        maPending[i] = maPending[--mvNumPending]; // the moved record waits for the next update
        ++i;
        if (callback) {
            callback(user, c);
        } else {
            // Sent before the release, after which the container may no longer exist.
            c->SendMsg(int(kMsgStart), 1);
            c->Release();
        }
    }
}

// The frame ------------------------------------------------------------------------------------------------

void ComponentContainerMgr::Update(float dt) {
    // Done before the walk, so containers made here get their first update in this frame. Those
    // made during the walk join ahead of it and wait for the next one.
    CompletePending();
    Walk w;
    for (ComponentContainer* c = w.Start(); c; c = w.Next()) {
        c->Update(dt);
        // Null means that c was deleted during its own update, so nothing of it may be read.
        if (!w.current) continue;
        DropDeadCityInstance(c);
        if (!w.current) continue;
        // With a lock count of 0, a container without AUTO_DELETE stays as long as one component
        // lives.
        if (c->GetLockCount() == 0 && ((c->GetFlags() & ComponentContainer::AUTO_DELETE) || AllDead(c)))
            Delete(c);
    }
}

void ComponentContainerMgr::Render() {
    // A Walk keeps its place even if rendering removes containers.
    Walk w;
    for (ComponentContainer* c = w.Start(); c; c = w.Next())
        if (!c->GetCityInstance() && !c->GetParent() && (c->GetFlags() & ComponentContainer::RENDERING))
            c->Render(1);
}

void ComponentContainerMgr::Flush() {
    // Deleting one container may give back its lock on another that this pass has already left
    // behind, so passes repeat until one deletes nothing.
    for (bool deleted = true; deleted;) {
        deleted = false;
        Walk w;
        for (ComponentContainer* c = w.Start(); c; c = w.Next()) {
            DropDeadCityInstance(c);
            // Unlike Update, this asks neither for AUTO_DELETE nor for dead components.
            if (w.current && c->GetLockCount() == 0) {
                Delete(c);
                deleted = true;
            }
        }
    }
    // Containers waiting for their mesh still hold the creation lock, so the passes left them;
    // dropping their records releases it.
    while (mvNumPending)
        DropPending(mvNumPending - 1);
}
