// The fire-and-forget launcher: launches, the hand-over to the projectile's weapons, and its factory.
#include "character/fire_and_forget_component.h"

#include <cstring>

#include "character/person_sim.h"
#include "character/attack_owners.h"
#include "combat/attack_phantom_component.h"
#include "character/seeker_component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/stream/rom_instance_str.h"
#include "host/os/os.h"
#include "objects/level_component.h"
#include "physics/trigger_component.h"

namespace {
#define FAF_ROW(field) LEVEL_ROW(FireAndForgetParams, field, CFT_WORD)
const ComponentStructDescEntry kFireAndForgetRows[3] = {FAF_ROW(fireMessage), FAF_ROW(projectile),
                                                        FAF_ROW(turnOnMessage)};
#undef FAF_ROW
// Capacity of the lookup buffer in HandOver: in one container at most ten attack phantoms, ten
// lasers and ten seekers are set up.
constexpr int kMaxPerType = 10;
constexpr int kMaxDepth = 16; // a container tree is at most 16 levels deep
} // namespace

FireAndForgetComponent::FireAndForgetComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // The block is copied as raw bytes, so it must have the layout of FireAndForgetParams; with
    // null the three fields stay 0 until LoadParams.
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

// The request is found again by the same pair FireAndForget passed, this and LaunchCB; left alive,
// it would call LaunchCB on a destroyed launcher.
FireAndForgetComponent::~FireAndForgetComponent() {
    // Projectiles still streaming in are not launched by a launcher that is gone.
    if (mnPending) ComponentContainerMgr::CancelStreamingContainer(this, LaunchCB);
}

void FireAndForgetComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 3, kFireAndForgetRows, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void FireAndForgetComponent::SetHeatTarget(TriggerComponent* t) {
    mHeatTarget.Set(t);
}

TriggerComponent* FireAndForgetComponent::GetHeatTarget() const {
    return static_cast<TriggerComponent*>(mHeatTarget.Get());
}

// An unset fireMessage is 0, so message 0 is turned away first; otherwise it would fire a launcher
// that has none.
void FireAndForgetComponent::Message(int msg) {
    if (msg && u32(msg) == mParams.fireMessage) FireAndForget();
}

// Launches at once when the projectile's instance is ready, or else asks for a streamed container
// and leaves the launch to LaunchCB. Without a projectile or a container nothing happens.
void FireAndForgetComponent::FireAndForget() {
    if (!mParams.projectile || !mpContainer) return;
    // Refreshed first because both paths below read this matrix as the projectile's starting
    // place.
    mpContainer->UpdateCompMtx();
    RomInstanceStr* instance = RomInstanceStr::Create(mParams.projectile, 0, 0);
    if (!instance) return; // found nowhere (reported)
    if (instance->isReady()) {
        ComponentContainer* c =
            ComponentContainerMgr::CreateContainer(mpContainer->GetCompMtx(), instance, 0, 0, nullptr);
        instance->Delete(0);
        if (!c) return;
        Launch(c);
        c->Release();
        return;
    }
    // Not streamed in yet: the projectile leaves once it has arrived.
    instance->Delete(0);
    // Counted just when the request is accepted, since LaunchCB takes one off per arrival: two
    // shots fired during streaming make 2, then 1, then 0.
    if (ComponentContainerMgr::CreateContainer(int(mParams.projectile), mpContainer->GetCompMtx(), 0,
                                               LaunchCB, this, 0, nullptr))
        ++mnPending;
}

void FireAndForgetComponent::LaunchCB(void* launcher, ComponentContainer* c) {
    auto* f = static_cast<FireAndForgetComponent*>(launcher);
    if (!f || !c) return;
    --f->mnPending;
    f->Launch(c);
    c->Release();
}

// The owner set-up comes before the turn-on message, so whatever that message starts already has
// its owner, damage and factions. Without an owner the set-up is skipped, but the message still
// goes out.
void FireAndForgetComponent::Launch(ComponentContainer* c) {
    if (mpOwner)
        SetupAttackPhantomComponentOwners(c, mpOwner, mnOwnerType, GetHeatTarget(), mfDmgMultiplier,
                                          mpAttackDef, mnAffectedFactions, mpOriginPos);
    const Mtx_t* m = c->GetCompMtx();
    OSHost_Trace("launcher: %08x fires %08x from %.2f %.2f %.2f\n",
                 unsigned(mpContainer ? mpContainer->GetName() : 0), unsigned(mParams.projectile),
                 double(m->m[3][0]), double(m->m[3][1]), double(m->m[3][2]));
    if (mParams.turnOnMessage) c->SendMsg(int(mParams.turnOnMessage), 0);
}

namespace {
// Sets up one container, then calls itself for each child. A non-zero ownerType promises that
// owner points to a PersonSim: the casts below rest on it, and with 0 owner is passed on as a
// plain pointer.
void HandOver(ComponentContainer* c, void* owner, int ownerType, TriggerComponent* heatTarget,
              float dmgMultiplier, const AttackDefinition::AttackDefinitionDesc* def, int factions,
              const V_t* origin, int depth) {
    // The top container has depth 0, so depths 0 to 15 are visited and a container at depth 16 is
    // left alone.
    if (!c || depth >= kMaxDepth) return;
    {
        Component* found[kMaxPerType];
        int n = c->GetAllComponentsByType(int(AttackPhantomComponent::kTypeId), found, kMaxPerType);
        for (int i = 0; i < n; ++i) {
            auto* a = static_cast<AttackPhantomComponent*>(found[i]);
            a->SetOwner(owner, AttackPhantomComponent::OWNER_OBJECT);
            a->SetDmgMultiplier(dmgMultiplier);
            if (def) a->SetHitType(int(def->hitType));
            if (origin) a->SetOriginatingPos(origin);
            if (ownerType) a->SetAttackerType(static_cast<PersonSim*>(owner)->mnType);
            a->SetAffectedFactions(factions);
        }
        n = c->GetAllComponentsByType(int(LaserComponent::kTypeId), found, kMaxPerType);
        // Lasers take a person as owner, so with an ownerType of 0 the loop ends before its first
        // pass.
        for (int i = 0; i < n && ownerType; ++i) {
            static_cast<LaserComponent*>(found[i])->SetPersonOwner(static_cast<PersonSim*>(owner));
            static_cast<LaserComponent*>(found[i])->SetAffectedFactions(factions);
        }
        n = c->GetAllComponentsByType(int(SeekerComponent::kTypeId), found, kMaxPerType);
        for (int i = 0; i < n; ++i)
            static_cast<SeekerComponent*>(found[i])->SetHeatOverrideTarget(heatTarget);
    }
    // Every descendant; the projectile's own siblings are not its part.
    for (ComponentContainer* child = c->GetFirstChild(); child; child = child->GetNextSibling())
        HandOver(child, owner, ownerType, heatTarget, dmgMultiplier, def, factions, origin, depth + 1);
}
} // namespace

void FireAndForgetComponent::SetupAttackPhantomComponentOwners(
    ComponentContainer* c, void* owner, int ownerType, TriggerComponent* heatTarget, float dmgMultiplier,
    const AttackDefinition::AttackDefinitionDesc* def, int factions, const V_t* origin) {
    HandOver(c, owner, ownerType, heatTarget, dmgMultiplier, def, factions, origin, 0);
}

namespace {
LevelFactory<FireAndForgetComponent> gFireAndForgetCompFact(FireAndForgetComponent::kTypeId,
                                                            sizeof(FireAndForgetParams), kFireAndForgetRows,
                                                            3);
} // namespace

// Does nothing when run; a call to it from elsewhere makes the linker take this object file from a
// library, and with it the global factory above.
void FireAndForgetComponentFactoryForceLink() {}
