/*
 * Keeps the points a web shot can hold in a doubly linked list threaded through the components
 * themselves, with one static head for them all. Init checks the swing radius, adds the interact
 * filter to the container's triggers and may switch the target on; after that the start and stop
 * messages link and unlink it. A search begins at the head and goes on with GetNextTriggered.
 * Apart from the list, each target records up to four persons holding it, whom its destructor
 * tells.
 */
#include "character/grapple_target_component.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "character/person_sim.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_struct.h"
#include "host/os/os.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"

namespace {

// The key is the Crc32 of the field's name as spelt here, so renaming a field changes the key its
// value is found by.
#define GRAPPLE_ROW(field, type)                                                                             \
    { Cinder::Crc32(#field).Value(), type, offsetof(GrappleTargetParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry kGrappleRows[9] = {
    GRAPPLE_ROW(isactive, CFT_WORD),    GRAPPLE_ROW(start, CFT_WORD),         GRAPPLE_ROW(stop, CFT_WORD),
    GRAPPLE_ROW(pull, CFT_WORD),        GRAPPLE_ROW(grappleon, CFT_WORD),     GRAPPLE_ROW(grappleoff, CFT_WORD),
    GRAPPLE_ROW(grappletext, CFT_WORD), GRAPPLE_ROW(alternatetext, CFT_WORD), GRAPPLE_ROW(swingradius, CFT_FLOAT),
};
#undef GRAPPLE_ROW

} // namespace

GrappleTargetComponent::GrappleTargetComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

GrappleTargetComponent::~GrappleTargetComponent() {
    Unlink();
    // The shots that still hold the target let go of it first; a release may end other holders.
    PersonSim* holders[kMaxHolders];
    // A callback that reached RemoveHolder would shift mapHolders under the loop; walking a copy
    // of the emptied table keeps a holder from being skipped.
    std::memcpy(holders, mapHolders, sizeof holders);
    std::memset(mapHolders, 0, sizeof mapHolders);
    for (PersonSim* p : holders)
        if (p) p->GrappleTargetDestroyed(this);
}

bool GrappleTargetComponent::HasRoomFor(const PersonSim* p) const {
    for (const PersonSim* h : mapHolders)
        if (!h || h == p) return true;
    return false;
}

// The search runs over the slots before the free one is used, so a person who already holds the
// target gets true and no second entry.
bool GrappleTargetComponent::AddHolder(PersonSim* p) {
    PersonSim** free = nullptr;
    for (PersonSim*& h : mapHolders) {
        if (h == p) return true;
        if (!h && !free) free = &h;
    }
    if (!free) return false;
    *free = p;
    return true;
}

// Closes the gap in place, keeping the order: A, B, C without A becomes B, C and two nulls.
// GetHolder relies on this, as it looks at slot 0 alone.
void GrappleTargetComponent::RemoveHolder(PersonSim* p) {
    int n = 0;
    for (PersonSim* h : mapHolders)
        if (h && h != p) mapHolders[n++] = h;
    while (n < kMaxHolders)
        mapHolders[n++] = nullptr;
}

void GrappleTargetComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 9, kGrappleRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void GrappleTargetComponent::Init() {
    mnActive = 0;
    // A swing needs a rope: a radius that is not a finite length of some size would swing the person
    // to NaN, or never finish working out the swing.
    const float r = mParams.swingradius;
    // 0 is let through, as it means no swing. NaN, infinity, negatives and, say, 0.05 fail the
    // test and are set to 0; 0.1 passes.
    if (r != 0 && !(std::isfinite(r) && r >= kMinSwingRadius)) {
        OSReport("GrappleTargetComponent: %08x swingradius %g is no rope length (at least %g); a zip target\n",
                 unsigned(mpContainer ? mpContainer->GetName() : 0), double(r), double(kMinSwingRadius));
        mParams.swingradius = 0;
    }
    if (ComponentContainer* c = mpContainer) {
        const int interact = TriggerMgr::ParseCollisionFilterStr("interact");
        for (u32 i = 0; i < c->GetNumComponents(); ++i) {
            Component* comp = c->GetComponent(i);
            if (!comp || u32(comp->GetType()) != TriggerComponent::kTypeId) continue;
            auto* t = static_cast<TriggerComponent*>(comp);
            t->AddCollisionFilter(interact);
            t->CommitCollisionFilter();
        }
    }
    if (mParams.isactive) TurnOn();
}

void GrappleTargetComponent::Message(int msg) {
    if (u32(msg) == mParams.start) {
        if (!mnActive) TurnOn();
    } else if (u32(msg) == mParams.stop) {
        if (mnActive) TurnOff();
    }
}

GrappleTargetComponent* GrappleTargetComponent::GetNextTriggered() {
    for (GrappleTargetComponent* t = mpNext; t; t = t->mpNext)
        if (t->mnActive) return t;
    return nullptr;
}

void GrappleTargetComponent::SetGrappleOn(int on) {
    if (!mpContainer) return;
    mpContainer->SendMsg(int(on ? mParams.grappleon : mParams.grappleoff), 0);
}

// An active target returns early, since Link would move it to the front of the list.
void GrappleTargetComponent::TurnOn() {
    if (mnActive) return;
    mnActive = 1;
    Link();
}

// Persons already holding the target stay in mapHolders; switching off just takes it out of the
// search.
void GrappleTargetComponent::TurnOff() {
    mnActive = 0;
    Unlink();
}

// Unlinking first lets a listed target be linked again: with A, B in the list, linking B gives B,
// A rather than a loop.
void GrappleTargetComponent::Link() {
    Unlink();
    mpNext = mpTriggeredHead;
    if (mpTriggeredHead) mpTriggeredHead->mpPrev = this;
    mpTriggeredHead = this;
}

// Clearing both pointers makes a second call do nothing, so the destructor and TurnOff can call it
// on a target that is not listed.
void GrappleTargetComponent::Unlink() {
    if (mpTriggeredHead == this) mpTriggeredHead = mpNext;
    if (mpNext) mpNext->mpPrev = mpPrev;
    if (mpPrev) mpPrev->mpNext = mpNext;
    mpPrev = mpNext = nullptr;
}

V_t GrappleTargetComponent::GetPosition() const {
    if (!mpContainer) return V_t{};
    const Mtx_t* m = mpContainer->GetCompMtx();
    return V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
}

namespace {

class GrappleTargetComponentFactory : public ComponentFactory {
  public:
    GrappleTargetComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(GrappleTargetComponent::kTypeId), this);
        // The table and its count of 9 must agree with those in LoadParams.
        ArchetypeMgr::RegisterComponent(int(GrappleTargetComponent::kTypeId), int(sizeof(GrappleTargetParams)),
                                        kGrappleRows, 9);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new GrappleTargetComponent(name, container, params);
    }
};

GrappleTargetComponentFactory gGrappleTargetCompFact;

} // namespace

void GrappleTargetComponentFactoryForceLink() {}
