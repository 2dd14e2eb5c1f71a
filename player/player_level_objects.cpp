// The hero and the level objects it handles itself: A at a hotspot enters it (the door's handle, a
// switch), or picks up the carried object the hotspot marks; A while carrying puts the object down, B
// uses it.
// The object's own stages (equip, unequip, put away) run in its component; the hero only takes and
// gives back ownership and keeps the object in its hands meanwhile.
#include "anim/character.h"
#include "anim/bone_array.h"
#include "core/matrix.h"
#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "host/os/os.h"
#include "character/carry_object_component.h"
#include "objects/hotspot_component.h"
#include "objects/level_component.h"
#include "physics/trigger_component.h"
#include "player/player.h"
#include "character/player_input.h"
#include "player/player_mgr.h"

namespace {
// Where a carried object rides: ahead of the hero and above its feet; where it is put down.
constexpr float kCarryAhead = 0.7f, kCarryHeight = 1.0f;
constexpr float kPutAhead = 1.3f, kPutHeight = 0.4f;
// How far ahead of the hands a held object's middle is (they hold it by its sides, a little behind).
constexpr float kHeldAhead = 0.1f;
} // namespace

void Player::ScanHotspot(TriggerComponent* t, float d2) {
    ComponentContainer* c = t->GetContainer();
    auto* hs = static_cast<HotspotComponent*>(c->GetComponentByType(int(HotspotComponent::kTypeId)));
    if (!hs || !hs->IsOn() || !hs->TstArea(GetPosition())) return;
    if (mpHotspot && d2 >= mfHotspotDist2) return;
    // The object in the hero's hands is not offered again.
    if (mpCarry && c == mpCarryContainer) return;
    mpHotspot = hs;
    mpHotspotOwner = c;
    mfHotspotDist2 = d2;
}

// Where the hero's hands hold a carried object, in the person's own frame: between the two hands, a
// little ahead of them; false without a posed figure.
static bool CarriedInHands(const PersonSim* p, V_t* out) {
    static const int kLeft = SkelBone_StringToType("l hand"), kRight = SkelBone_StringToType("r hand");
    const Character* c = p->mpCharacter;
    const Mtx_t* l = c ? c->GetBoneByType(kLeft) : nullptr;
    const Mtx_t* r = c ? c->GetBoneByType(kRight) : nullptr;
    if (!l || !r) return false;
    *out = V_t{{(l->m[3][0] + r->m[3][0]) / 2, (l->m[3][1] + r->m[3][1]) / 2,
                (l->m[3][2] + r->m[3][2]) / 2 + kHeldAhead}};
    return true;
}

void Player::PlaceCarried(float ahead, float height, bool inHands) {
    PersonSim* p = mpPersonSim;
    ComponentContainer* c = mpCarryContainer;
    if (!p || !c) return;
    Mtx_t m = p->mMtx;
    V_t held;
    if (inHands && CarriedInHands(p, &held)) {
        Mtx_MulV(&p->mRenderMtx, &held, &held);
        m.m[3][0] = held.x;
        m.m[3][1] = held.y;
        m.m[3][2] = held.z;
    } else {
        for (int k = 0; k < 3; ++k)
            m.m[3][k] += m.m[2][k] * ahead + m.m[1][k] * height;
    }
    c->SetFlags(ComponentContainer::MOVABLE);
    c->SetLocalMtx(&m);
    c->SetCompMtx(&m);
}

void Player::PickUp(CarryObjectComponent* carry) {
    PersonSim* p = mpPersonSim;
    if (!p || !carry || !carry->OwnershipAquire(p)) return;
    mpCarry = carry;
    mpCarryContainer = carry->GetContainer();
    mnCarryName = mpCarryContainer ? mpCarryContainer->GetName() : 0;
    carry->SetCallback(CarryCB);
    carry->Equip(1);
    PlaceCarried(kCarryAhead, kCarryHeight, true);
    OSHost_Trace("hero: picks up %08x at %.2f %.2f %.2f\n", unsigned(mpCarryContainer->GetName()), p->mvPos.x,
                 p->mvPos.y, p->mvPos.z);
}

void Player::PutDown() {
    if (mpCarry) mpCarry->Unequip(0); // its stages end with "put away": CarryCB lets go
}

void Player::CarryCB(PersonSim* owner, int code, u32) {
    if (code != CarryObjectComponent::PUT_AWAY || !owner) return;
    for (int i = 0; i < 2; ++i) {
        Player* pl = PlayerMgr::GetPlayer(i);
        if (!pl || pl->mpPersonSim != owner || !pl->mpCarry) continue;
        CarryObjectComponent* carry = pl->mpCarry;
        pl->PlaceCarried(kPutAhead, kPutHeight);
        const Mtx_t* m = pl->mpCarryContainer->GetCompMtx();
        OSHost_Trace("hero: puts %08x down at %.2f %.2f %.2f\n", unsigned(pl->mpCarryContainer->GetName()),
                     m->m[3][0], m->m[3][1], m->m[3][2]);
        pl->mpCarry = nullptr;
        pl->mpCarryContainer = nullptr;
        carry->SetCallback(nullptr);
        carry->OwnershipRelease(owner); // last: the object may go with its lock
        return;
    }
}

void Player::DropCarried() {
    CarryObjectComponent* carry = mpCarry;
    ComponentContainer* c = mnCarryName ? ComponentContainerMgr::FindContainer(mnCarryName) : nullptr;
    mpCarry = nullptr;
    mpCarryContainer = nullptr;
    if (!carry || !c || LevelSend::Gone(c) ||
        c->GetComponentByType(int(CarryObjectComponent::kTypeId)) != carry)
        return;
    carry->SetCallback(nullptr);
    carry->OwnershipRelease(mpPersonSim);
}

void Player::UpdateLevelObjects(AliveGuard& alive) {
    PersonSim* p = mpPersonSim;
    if (mpCarry) {
        // The object's container may have been destroyed meanwhile (a mission's data going): it is
        // found again by name, never through the old pointer.
        ComponentContainer* c = ComponentContainerMgr::FindContainer(mnCarryName);
        const bool same =
            c && !LevelSend::Gone(c) && c->GetComponentByType(int(CarryObjectComponent::kTypeId)) == mpCarry;
        mpCarryContainer = same ? c : nullptr;
        if (!same || mpCarry->GetOwner() != p) mpCarry = nullptr;
    }
    if (mpCarry) PlaceCarried(kCarryAhead, kCarryHeight, true);
    PlayerInput* in = mpPlayerInput;
    if (!p || !in || NoControl() || (p->mnState != PS_IDLE && p->mnState != PS_RUN)) return;
    if (mpCarry && in->mvBPressed) {
        // B uses it instead of striking (refused while it is busy)
        in->mvBPressed = in->mvBPressed2 = 0;
        in->mvPressed &= ~u32(INPUT_BTN_B);
        if (mpCarry->Use()) OSHost_Trace("hero: uses %08x\n", unsigned(mnCarryName));
    }
    if (!in->mvJump) return;
    if (mpCarry) {
        in->mvJump = 0; // A puts it down instead of jumping
        if (mpCarry->GetStage() <= 1) PutDown();
        return;
    }
    HotspotComponent* hs = mpHotspot;
    if (!hs) return;
    in->mvJump = 0; // A uses the hotspot instead of jumping
    ComponentContainer* c = hs->GetContainer();
    if (auto* carry =
            static_cast<CarryObjectComponent*>(c->GetComponentByType(int(CarryObjectComponent::kTypeId)))) {
        PickUp(carry);
        return;
    }
    ComponentContainer::Hold hold(c);
    OSHost_Trace("hero: enters the hotspot of %08x at %.2f %.2f %.2f\n", unsigned(c->GetName()), p->mvPos.x,
                 p->mvPos.y, p->mvPos.z);
    hs->Enter(); // its message may run scripts that end this player
    (void)alive;
}
