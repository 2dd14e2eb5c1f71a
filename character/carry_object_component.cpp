/*
 * Runs a carried object as a small state machine over its hold, use, draw, equip, unequip and drop
 * animations. A person must first take ownership, which locks the container; Equip, Unequip and
 * Use then only set mnState, and Update does the work on later steps. Update plays each animation
 * on the owner's character, AnimCB sets mfTimer from its length, and the stage ends when the timer
 * runs out. Messages to the container and callbacks to the owner's code may delete the object, so
 * Update checks for that before it goes on.
 */
#include "character/carry_object_component.h"

#include <cstddef>

#include "anim/anim_table.h"
#include "anim/character.h"
#include "anim/skel_anim.h"
#include "character/person_sim.h"
#include "core/script/desc_mgr.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"

namespace {
#define CROW(field) LEVEL_ROW(CarryObjectParams, field, CFT_WORD)
const ComponentStructDescEntry kCarryRows[10] = {
    CROW(kind),      CROW(holdMask),  CROW(holdAnim),    CROW(useMask),  CROW(useAnim),
    CROW(equipMask), CROW(equipAnim), CROW(unequipAnim), CROW(drawAnim), CROW(dropAnim),
};
#undef CROW
LevelFactory<CarryObjectComponent> gCarryObjectCompFact(CarryObjectComponent::kTypeId, sizeof(CarryObjectParams),
                                                        kCarryRows, 10);
KeptClassTable gpCarryClass;
constexpr float kTicksPerSecond = 4800;
constexpr u32 kShow = Cinder::Crc32("show"), kHide = Cinder::Crc32("hide");
} // namespace

CarryObjectComponent::CarryObjectComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kCarryRows, 10) {}

CarryObjectComponent::~CarryObjectComponent() {
    // The container is being destroyed: its lock count no longer matters, only the owner's link.
    mpOwner = nullptr;
}

bool CarryObjectComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || Component::IsKestrelType(typeId);
}

VM::VMObject* CarryObjectComponent::GetKestrelClass() {
    // Before the VM exists this returns null and creates nothing, so a later call can still build
    // the table.
    if (gpCarryClass || !VM::IsCreated()) return gpCarryClass;
    gpCarryClass = VM::NewTable(nullptr);
    if (!gpCarryClass) return nullptr;
    VM::LockObject(gpCarryClass);
    // Its own global: the interaction point's "interact_lastinteracter" reads another object.
    DScriptMgr::AddClassFunction(gpCarryClass, "lastinteracter", "carryobject_lastinteracter", 1, DLastInteracter,
                                 nullptr);
    return gpCarryClass;
}

void CarryObjectComponent::DestroyKestrelClass() {
    if (!gpCarryClass) return;
    VM::UnlockObject(gpCarryClass);
    gpCarryClass = nullptr;
}

void CarryObjectComponent::DLastInteracter(int, int result) {
    KestrelObject* o = KestrelObject::GetThis(int(kScriptTypeId));
    // The type is checked before the cast, since a script may call the function on another kind of
    // object. With no owner or no owner table, the script gets nil.
    auto* c = o && o->IsKestrelType(int(kScriptTypeId)) ? static_cast<CarryObjectComponent*>(o) : nullptr;
    VM::VMObject* table = c && c->mpOwner ? c->mpOwner->GetKestrelTable() : nullptr;
    if (table)
        VM::ReturnTable(result, table);
    else
        VM::ReturnNil(result);
}

void CarryObjectComponent::Init() {
    mpCallback = nullptr;
    mbPaused = 0;
    mnState = 0;
    mbDropAfter = 0;
    mfTimer = 10;
    // The owner link is cleared before the lock is given back, and nothing may follow the release,
    // because it can delete this component.
    if (mpOwner && mpContainer) {
        mpOwner = nullptr;
        mpContainer->Release(); // a reset while owned gives the owner's lock back
        return;
    }
    mpOwner = nullptr;
}

// Asking again as the current owner returns 1 without a second lock, so one OwnershipRelease
// always balances the ownership. Another person gets 0 until then.
int CarryObjectComponent::OwnershipAquire(PersonSim* p) {
    if (mpOwner) return mpOwner == p ? 1 : 0;
    if (!p) return 0;
    mpOwner = p;
    if (mpContainer) mpContainer->Lock();
    return 1;
}

int CarryObjectComponent::OwnershipRelease(PersonSim* p) {
    if (!mpOwner || mpOwner != p) return 0;
    mpOwner = nullptr;
    if (mpContainer) mpContainer->Release(); // last: may delete this component
    return 1;
}

// State 20 goes straight to the equip animation, while 40 plays the draw animation first. Equip(0)
// with both animations set runs through 40, 41, 20, 21 and 0.
int CarryObjectComponent::Equip(int direct) {
    mnState = direct ? 20 : 40;
    return 1;
}

int CarryObjectComponent::Unequip(int keep) {
    mnState = 30;
    mbDropAfter = keep ? 0 : 1;
    return 1;
}

int CarryObjectComponent::Use() {
    // Use is accepted only while idle (0) or holding (1), so it cannot cut into an equip, an
    // unequip or another use.
    if ((mnState != 0 && mnState != 1) || mParams.kind == kKindNoUse) return 0;
    mnState = 10;
    return 1;
}

void CarryObjectComponent::AnimCB(Character*, void* self, const SkelAnim* anim) {
    // Turns animation ticks into seconds: a duration of 2400 gives a timer of 0.5.
    if (self && anim) static_cast<CarryObjectComponent*>(self)->mfTimer = SkelAnim_Duration(anim) / kTicksPerSecond;
}

// Does nothing without an owner who has a character. AnimCB gets this component as its self
// pointer, which is how the length of the animation reaches mfTimer.
void CarryObjectComponent::Play(u32 anim, u32 mask, bool hold) {
    Character* c = mpOwner ? mpOwner->mpCharacter : nullptr;
    if (!c) return;
    const auto* m = static_cast<const CharacterBlendMaskDesc*>(
        DescMgr::FindID(int(mask), int(Cinder::Crc32("characterblendmask").Value())));
    c->PlayMaskOverrideAnim(int(anim), m, 60, AnimCB, this, hold ? 1 : 0, hold ? 0 : 1, 0);
}

bool CarryObjectComponent::CountDown(float dt) {
    mfTimer -= dt;
    return mfTimer <= 0;
}

void CarryObjectComponent::Call(int code) {
    if (mpCallback) mpCallback(mpOwner, code, mParams.kind);
}

void CarryObjectComponent::Update(float dt) {
    // While the owner interacts, the stage and its timer stand still. The flag makes sure the
    // animation is stopped just once.
    if (mpOwner && mpOwner->mnState == PS_INTERACT) {
        if (!mbPaused) {
            if (mpOwner->mpCharacter) mpOwner->mpCharacter->StopMaskOverrideAnim();
            mbPaused = 1;
        }
        return;
    }
    if (mbPaused) {
        mbPaused = 0;
        // The hold animation was stopped by the pause, so it goes back to state 0 to be played
        // again. Other stages carry on with the time they had left.
        if (mnState == 1) {
            mnState = 0;
            mfTimer = 0;
        }
    }
    WorldMtx();
    if (!mpOwner) return;
    // Kept in a local because the gone test must not read a member of a component that may have
    // been deleted.
    ComponentContainer* own = mpContainer;
    ComponentContainer::Hold hold(own);
    const int notes = mpOwner->mpCharacter ? mpOwner->mpCharacter->GetNotesMaskAnim() : 0;
    // Messages and callbacks may delete the object: after each, a container being deleted ends the
    // update.
    auto gone = [own] { return LevelSend::Gone(own); };
    // A request state such as 10, 20 or 30 starts the animation, and the state one higher waits
    // for it to end. A request without an animation is passed over.
    switch (mnState) {
    case 0:
        if (mParams.holdAnim) {
            Play(mParams.holdAnim, mParams.holdMask, true);
            mnState = 1;
        }
        break;
    case 1:
        // Going back to 0 starts the hold animation afresh on the next update, which keeps it
        // repeating.
        if (CountDown(dt)) mnState = 0;
        break;
    case 10:
        if (!mParams.useAnim) {
            mnState = 0;
            break;
        }
        if (mpOwner->mpCharacter) mpOwner->mpCharacter->CancelLoadingAnim();
        Play(mParams.useAnim, mParams.useMask, false);
        mnState = 11;
        break;
    case 11:
        if (notes & 0x40) {
            Send(kMsgUseNote, 1);
            if (gone()) return;
            Call(USE_NOTE);
            if (gone()) return;
        }
        if (CountDown(dt)) {
            // The state is set before the callback, so that a new Equip or Unequip asked for
            // inside it is not overwritten. The other stages that end in a callback do the same.
            mnState = 0;
            Call(USE_DONE);
        }
        break;
    case 20:
        if (!mParams.equipAnim) {
            mnState = 0;
            break;
        }
        Play(mParams.equipAnim, mParams.equipMask, false);
        mnState = 21;
        break;
    case 21:
        if (notes & 0x40) {
            Send(kShow, 1);
            if (gone()) return;
        }
        if (notes & 0x80) {
            Call(EQUIP_NOTE);
            if (gone()) return;
        }
        if (CountDown(dt)) {
            mnState = 0;
            Call(EQUIP_DONE);
        }
        break;
    case 30:
        if (!mParams.unequipAnim) {
            mnState = 100;
            break;
        }
        Play(mParams.unequipAnim, mParams.equipMask, false);
        mnState = 31;
        break;
    case 31:
        if (notes & 0x40) {
            Send(kHide, 1);
            if (gone()) return;
        }
        // Without a callback, the container does not get the unequip note's message either.
        if ((notes & 0x80) && mpCallback) {
            Call(UNEQUIP_NOTE);
            if (gone()) return;
            Send(kMsgUnequipNote, 1);
            if (gone()) return;
        }
        if (CountDown(dt)) {
            // Unequip(0) goes on to the drop animation, while Unequip(1) goes directly to the
            // final report.
            mnState = mbDropAfter ? 50 : 100;
            Call(UNEQUIP_DONE);
        }
        break;
    case 40:
        if (!mParams.drawAnim) {
            mnState = 20;
            break;
        }
        Play(mParams.drawAnim, mParams.equipMask, false);
        mnState = 41;
        break;
    case 41:
        if (CountDown(dt)) mnState = 20;
        break;
    case 50:
        if (!mParams.dropAnim) {
            mnState = 100;
            break;
        }
        Play(mParams.dropAnim, mParams.equipMask, false);
        mnState = 51;
        break;
    case 51:
        if (CountDown(dt)) mnState = 100;
        break;
    case 100:
        // State 101 has no case of its own, so PUT_AWAY is reported once and the object then rests
        // until another stage is requested or Init resets it.
        mnState = 101;
        Call(PUT_AWAY); // last: the owner usually lets go of the object here
        break;
    default:
        break;
    }
}

void CarryObjectComponentForceLink() {}
