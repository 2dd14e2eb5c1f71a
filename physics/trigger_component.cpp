// The trigger component and its factory.
#include "physics/trigger_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/endian.h"
#include "core/matrix.h"
#include "host/os/os.h"
#include "physics/trigger_mgr.h"

// Keeps a sphere, placed relative to its container, in the trigger broadphase while the component
// is on. Parameters come first, then Init derives the masks, radius and world position from them,
// and only then can TurnOn build a meaningful box and take a handle. While on, Update rewrites the
// box of a movable container, and the manager's own update turns box changes into enters and
// exits. Turning on or off and committing masks run listener callbacks at once, so member state is
// settled before each such call.
#define TRIGGER_ROW(field, type, converter)                                                                  \
    { Cinder::Crc32(#field), type, offsetof(TriggerComponentParams, field), 0, converter, 0 }
const ComponentStructDescEntry aTriggerComponentStructDesc[8] = {
    TRIGGER_ROW(isactive, CFT_WORD, nullptr),    TRIGGER_ROW(startmessage, CFT_WORD, nullptr),
    TRIGGER_ROW(stopmessage, CFT_WORD, nullptr), TRIGGER_ROW(objectlist, CFT_CONVERTED, ParseTriggerList),
    TRIGGER_ROW(range, CFT_FLOAT, nullptr),      TRIGGER_ROW(entermessage, CFT_WORD, nullptr),
    TRIGGER_ROW(exitmessage, CFT_WORD, nullptr), TRIGGER_ROW(triggerpos, CFT_VECTOR, nullptr),
};
#undef TRIGGER_ROW

// The keys are looked up in the manager's type table, or in the built-in one while no manager
// exists. The result may hold trip bits too; Init strips them.
u32 ParseTriggerList(const ComponentListHeader* list) {
    if (!list) return 0;
    return u32(
        TriggerMgr::ParseCollisionFilterCrc32(reinterpret_cast<const int*>(list->keys), int(list->count)));
}

namespace {
// The box is the cube around the sphere, and pairs come from box overlap alone. With r = 1 a point
// at (0.9, 0.9, 0.9) from the centre is inside, though about 1.56 away.
void SetBox(hkAabb* box, const V_t& p, float r) {
    box->m_min.set(p.x - r, p.y - r, p.z - r, 0.0f);
    box->m_max.set(p.x + r, p.y + r, p.z + r, 0.0f);
}
} // namespace

TriggerComponent::TriggerComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

TriggerComponent::~TriggerComponent() {
    mvOn = 0;
    // State is cleared before Destroy because exit callbacks run inside it: one that calls TurnOff
    // then finds nothing to do.
    if (TriggerMgrHkBroadPhaseHandle* h = mpHandle) {
        mvExitSuppressed = 1;
        mpHandle = nullptr;
        h->Destroy();
    }
    // Needed even without a handle here: if an exit callback of TurnOff deletes the component,
    // mpHandle is already null but the handle still names this owner, and the running walk would
    // use it.
    TriggerMgrHkBroadPhaseHandle::ForgetOwner(this);
}

void TriggerComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 8, aTriggerComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

// The centre is in container space; without a container mPos keeps its previous value.
void TriggerComponent::PlaceFromContainer() {
    if (mpContainer) Mtx_MulV(mpContainer->GetCompMtx(), &mParams.triggerpos, &mPos);
}

void TriggerComponent::Init() {
    // A pair matches only if both masks share a group bit and a trip bit. This supplies the trip
    // bit, and OR keeps bits added before Init.
    if (mParams.entermessage || mParams.exitmessage)
        mvPendingMask |= u32(TriggerMgr::ParseCollisionFilterStr("playercallback"));
    mvPendingMask |= mParams.objectlist & TriggerMgrHkBroadPhaseHandle::GetGroupMask();
    CommitCollisionFilter();
    // The radius is at least 0.1: range 0 gives 0.1, range 5 stays 5, and a NaN fails the
    // comparison and also gives 0.1.
    mfRadius = mParams.range > 0.1f ? mParams.range : 0.1f;
    PlaceFromContainer();
}

void TriggerComponent::TurnOn() {
    if (mvOn) return;
    TriggerMgrHkBroadPhaseHandle* h =
        TriggerMgrHkBroadPhaseHandle::Create(TriggerMgrHkBroadPhaseHandle::kTrigger, this);
    if (!h) return; // reported; it stays off
    // Set before the box enters the broadphase, so an enter callback can already call TurnOff.
    mvOn = 1;
    mpHandle = h;
    // A container that doesn't move keeps the position computed in Init.
    if (mpContainer && mpContainer->IsMovable()) PlaceFromContainer();
    SetBox(h->GetAABB(), mPos, mfRadius);
    if (!h->GetAABB()->isValid()) {
        OSReport(
            "TriggerComponent - Error, the trigger %08x of %08x has no finite box (at %g %g %g, range %g): "
            "it stays off\n",
            unsigned(mvName), mpContainer ? unsigned(mpContainer->GetName()) : 0u, double(mPos.x),
            double(mPos.y), double(mPos.z), double(mfRadius));
        mvOn = 0;
        mpHandle = nullptr;
        h->Destroy(); // never in the broadphase: no callbacks
        return;
    }
    h->AddToBroadPhase(); // the last use of this component: a callback may delete it
}

// Unlike the destructor, this leaves the exit message enabled. The handle is held in a local
// because a callback during Destroy may delete the component.
void TriggerComponent::TurnOff() {
    if (!mvOn) return;
    mvOn = 0;
    TriggerMgrHkBroadPhaseHandle* h = mpHandle;
    mpHandle = nullptr;
    if (h) h->Destroy();
}

// Places the box even if the container isn't movable. No callback runs here; overlaps change at
// the manager's next update.
void TriggerComponent::UpdateAABB() {
    PlaceFromContainer();
    if (mpHandle) SetBox(mpHandle->GetAABB(), mPos, mfRadius);
}

void TriggerComponent::SetRadius(float r) {
    mfRadius = r;
    if (mpHandle) UpdateAABB();
}

void TriggerComponent::CommitCollisionFilter() {
    TriggerMgrHkBroadPhaseHandle* h = mpHandle;
    // Exits must run while the old mask is still committed, or pairs matching only the old mask
    // would never get one. On false the component may be gone, so no member is touched.
    if (h && h->IsInBroadPhase() && !h->ReportCurrentPairs(false)) return; // left during its exits
    mvCommittedMask = mvPendingMask;
    if (h && h->IsInBroadPhase()) h->ReportCurrentPairs(true);
}

void TriggerComponent::Update(float dt) {
    Component::Update(dt);
    if (mpHandle && mpContainer && mpContainer->IsMovable()) {
        PlaceFromContainer();
        SetBox(mpHandle->GetAABB(), mPos, mfRadius);
    }
}

void TriggerComponent::Message(int msg) {
    // An unset message parameter is 0, so a zero message would otherwise match it.
    if (!msg) return;
    // Start is tested first: if both parameters hold the same key, that message only ever turns
    // the trigger on.
    if (u32(msg) == mParams.startmessage)
        TurnOn();
    else if (u32(msg) == mParams.stopmessage && mvOn)
        TurnOff();
}

void TriggerComponent::SendEnterMessage() {
    if (mParams.entermessage && mpContainer) mpContainer->SendMsg(int(mParams.entermessage), 0);
}

void TriggerComponent::SendExitMessage() {
    if (mParams.exitmessage && mpContainer && !mvExitSuppressed)
        mpContainer->SendMsg(int(mParams.exitmessage), 0);
}

// ---- persistence: the on state, one big-endian word ---------------------------------------------------

void* TriggerComponent::PersistenceSave(void* cursor) {
    WriteBE32(cursor, mvOn ? 1u : 0u);
    return static_cast<u8*>(cursor) + 4;
}

void* TriggerComponent::PersistenceLoad(void* cursor) {
    // Any nonzero word means on. Restoring the state it already has does nothing; a change runs
    // callbacks during the load.
    const s32 on = s32(ReadBE32(cursor));
    if (on)
        TurnOn();
    else
        TurnOff();
    return static_cast<u8*>(cursor) + 4;
}

void TriggerComponent::PersistenceReset() {
    if (mParams.isactive)
        TurnOn();
    else
        TurnOff();
}

// ---- the factory --------------------------------------------------------------------------------------

namespace {

class TriggerComponentFactory : public ComponentFactory {
  public:
    // Runs during static initialisation and only queues the factory; the type and its parameter
    // table are registered later, in Create.
    TriggerComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(TriggerComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(TriggerComponent::kTypeId), int(sizeof(TriggerComponentParams)),
                                        aTriggerComponentStructDesc, 8);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new TriggerComponent(name, container, params);
    }
};

TriggerComponentFactory gTriggerCompFact;

} // namespace

void TriggerComponentFactoryForceLink() {}
