// The "person" bindings that act: scripted animations and poses, freezing and stuns, weapons in the
// hands and slots, the hint marker, attached objects and character changes.
#include <cmath>

#include "anim/bone_array.h"
#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_hits_keys.h"
#include "character/person_script.h"
#include "character/person_sim_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/script/script_args.h"
#include "core/matrix.h"
#include "core/stream/rom_instance_str.h"
#include "host/physkit/hk_body.h"
#include "render/light_state.h"

using namespace PersonScript;

namespace {

// Turns script calls into work on a PersonSim: a binding finds the person in slot 0, reads the
// other slots and calls the person's own methods. nargs counts the person too, so
// person:sethand(hand, weapon) arrives with nargs 3 and its arguments in slots 1 and 2. Except for
// DGetWeapon, the bindings return nil, so a script can't tell from the result whether a request
// was refused. Calls that run state functions or let go of containers can end the person, so such
// bindings open a PersonSim::LiveFrame and ask Alive() before they use p again.
constexpr float kUserAnimBlend = 5.0f;
constexpr float kBlendTimeDefault = 5.0f;
// Divided by the blend time to give the blend rate: the default of 5 gives 30 / 5 = 6, and a blend
// time of 30 gives 1.
constexpr float kBlendAnimScale = 30.0f;
constexpr u32 kRight = Cinder::Crc32("right"), kLeft = Cinder::Crc32("left");
constexpr u32 kPlayerMatrix = Cinder::Crc32("player_matrix");
// These index mapWeapons and must agree with the order of kSlots in DSetWeapon and of the weapon
// list in PersonSim::Create().
constexpr int kLeftHand = 0, kRightHand = 1;
constexpr int kLeftHandMarker = 97, kRightHandMarker = 98;

const char* const kPlayAnimSyntax =
    "Error: Syntax is person:playanim('anim_name', nloops=[0-x], isOverwrite=false, end_cb=nil) ***\n";
const char* const kBlendAnimSyntax = "Error: Syntax is person:blendanim('anim_name', blendtime = 5.0f) \n";
const char* const kSetHandSyntax =
    "Error: Expected 2 or 3 parameters! Syntax is person:sethand(left/right_hand, weapon_name, offset) ***\n";
const char* const kSetWeaponSyntax = "Error: Expected 1 or 2 parameters! Syntax is "
                                     "person:setweapon(left_hand/right_hand/left_foot/right_foot, weapon_name) ***\n";

// Declares p in the calling function and leaves that function when there is no person, so it needs
// a parameter called result and has to stand before the first use of p.
#define PERSON_OR_NIL                                                                                           \
    PersonSim* p = Self();                                                                                      \
    if (!p) return VM::ReturnNil(result)

// Anything but a function counts as no callback and is not reported, unlike in SetCallback().
VM::VMObject* FunctionOrNull(int slot) {
    return VM::IsFunction(slot) ? VM::GetFunction(slot) : nullptr;
}

void StopZoneBody(PersonSim* p) {
    if (!p->mpZoneBody) return;
    p->mpZoneBody->activate();
    p->mpZoneBody->setLinearVelocity(hkVector4(0, 0, 0));
}

// Both flags are set because the freeze has two parts: DFreeze(false) clears the script's own flag
// and leaves the rest to Unfreeze().
void FreezeByScript(PersonSim* p) {
    p->SetFlag(PSF_FROZEN | PSF_SCRIPT_FROZEN);
    if (p->mpLocoMotion) p->mpLocoMotion->Freeze();
    StopZoneBody(p);
}

// A container of a world instance or archetype at m; the person takes the creation lock.
ComponentContainer* MakeFromArchetype(u32 archetype, const Mtx_t* m) {
    // The number is tried as a world instance first and taken as an archetype only if that fails.
    // The instance is needed just while the container is built, so it is deleted even when the
    // container came out null.
    if (RomInstanceStr* instance = RomInstanceStr::Create(archetype, 0, 0)) {
        ComponentContainer* c = ComponentContainerMgr::CreateContainer(m, instance, 1, 0, nullptr);
        instance->Delete(0);
        return c;
    }
    return ComponentContainerMgr::CreateContainer(m, int(archetype), 1, 0, 0, nullptr);
}

ComponentContainer* ContainerOfTable(int slot) {
    KestrelObject* o = KestrelObject::GetThis(VM::GetStack(slot), int(ComponentContainer::kTypeId));
    // The type is checked before the cast, so a table that belongs to an object of another class
    // gives null.
    return o && o->IsKestrelType(int(ComponentContainer::kTypeId)) ? static_cast<ComponentContainer*>(o) : nullptr;
}

} // namespace

namespace PersonScript {

// playanim(anim [, nloops [, isOverwrite [, end_cb]]]); without arguments it asks a playing user
// animation to stop.
void DPlayAnim(int nargs, int result) {
    PERSON_OR_NIL;
    // The nil result is set up front, so the early returns below need not do it.
    VM::ReturnNil(result);
    if (nargs == 1) {
        // Stopping is only a request, left in mbUserAnimStop. It applies to an animation in the
        // user animation state and passes over one started by blendanim, which carries
        // PSF_BLEND_ANIM.
        if (p->mnState == PS_USERANIM && !p->TstFlag(PSF_BLEND_ANIM)) p->mbUserAnimStop = 1;
        return;
    }
    if (!VM::IsUserdata(1)) {
        VM::Error("%s", kPlayAnimSyntax);
        return;
    }
    int loops = 1, overwrite = 0;
    VM::VMObject* endCB = nullptr;
    if (nargs > 5) VM::Error("%s", kPlayAnimSyntax);
    // Optional arguments are read by count. For playanim(a, 2, true) nargs is 4, so loops becomes
    // 2, overwrite 1 and endCB stays null. Above 5 the syntax is reported and the defaults 1, 0
    // and null stand.
    if (nargs == 5) endCB = FunctionOrNull(4);
    if (nargs >= 3 && nargs <= 5) loops = Int(2);
    if (nargs >= 4 && nargs <= 5) overwrite = VM::GetAsBool(3) ? 1 : 0;
    // The end callback is the started animation's own: the one it replaces reports its end with its
    // own callback, and a refused animation leaves the playing one's callback in place.
    if (p->PlayUserAnim(int(VM::GetStack(1)->value), 0, 0, loops, overwrite, kUserAnimBlend))
        Hold(p->mpPlayAnimCB, endCB);
}

// blendanim(anim [, blendtime [, callback]]): blends in at 30 / blendtime per second; a blend time
// that is not above 0 takes the default.
void DBlendAnim(int nargs, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    if (!VM::IsUserdata(1)) {
        VM::Error("%s", kBlendAnimSyntax);
        return;
    }
    float blendTime = kBlendTimeDefault;
    VM::VMObject* cb = nullptr;
    if (nargs == 4) cb = FunctionOrNull(3);
    if (nargs == 3 || nargs == 4)
        blendTime = ScriptArg::NumberOr(2, kBlendTimeDefault);
    else
        VM::Error("%s", kBlendAnimSyntax);
    // The negated test also catches NaN, which fails every comparison, and isfinite() catches
    // infinity. The division below therefore gets a finite divisor above 0.
    if (!(blendTime > 0) || !std::isfinite(blendTime)) blendTime = kBlendTimeDefault;
    // The callback is replaced before the animation is known to start, so here, unlike in
    // playanim, a refusal doesn't keep the earlier one.
    Hold(p->mpBlendAnimCB, cb);
    PersonSim::LiveFrame self(p);
    // The refusal is tested first, so a refused request leaves the current state untouched.
    // LeaveState() can still say no, and then nothing of the animation is set.
    if (!p->IsUserAnimRefused() && p->LeaveState()) {
        p->mnUserAnim = int(VM::GetStack(1)->value);
        p->mnUserAnimIn = p->mnUserAnimOut = p->mnUserAnimLoops = 0;
        p->mfUserAnimBlend = kBlendAnimScale / blendTime;
        p->EnterState(PS_USERANIM);
    }
    if (self.Alive()) p->SetFlag(PSF_BLEND_ANIM);
}

void DFreeze(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    if (VM::GetAsBool(1)) {
        FreezeByScript(p);
    } else {
        // Cleared before Unfreeze(), so that call no longer finds the person held by a script.
        p->ClrFlag(PSF_SCRIPT_FROZEN);
        p->Unfreeze();
    }
}

// freezepose(anim, fraction): holds the animation's pose at that fraction of its length.
void DFreezePose(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    const int anim = int(Raw(1));
    const float fraction = ScriptArg::NumberOr(2, 0.0f);
    p->mfFreezePoseFraction = fraction;
    FreezeByScript(p);
    PersonSim::LiveFrame self(p);
    if (p->mpCharacter)
        p->mpCharacter->PlayAnim(anim, 0, nullptr, 0.0f, PersonSim::FreezeAnimCB, p, kUserAnimBlend, 0, nullptr, p,
                                 0, 3, 0, 1.0f);
    // The person joins the user animation state unless it is already there or refuses. The
    // character was told to play the animation above in either case.
    if (!p->IsUserAnimRefused() && p->mnState != PS_USERANIM)
        p->PlayUserAnim(anim, 0, 0, 1, 0, kUserAnimBlend);
    if (!self.Alive()) return;
    p->SetFlag(PSF_SETUP_PENDING);
    // The character is read again because starting the animation may have changed it. The freeze
    // fields are set before Update(), so this very update already works with the held fraction.
    if (Character* c = p->mpCharacter) {
        c->mfFreezeTime = fraction;
        c->mbFreezePose = 1;
        if (p->mpLightState) p->mpLightState->Update(&p->mRenderMtx, 1.0f);
        c->Update(&p->mRenderMtx, p->mfFrameTime, 0, 0);
    }
}

void DDoStunned(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    PersonSim::LiveFrame self(p);
    p->CreateAttributeEffect(PersonHitKeys::kStun, 0, 0.0f);
    if (!self.Alive()) return;
    // In the air, jumping or gliding, the person gets the effect made above but no stun request.
    if (p->mnState == PS_AIR || p->mnState == PS_JUMP || p->mnState == PS_GLIDE) return;
    const float time = ScriptArg::NumberOr(2, 0.0f);
    p->RequestStun(time, int(Raw(1)), 0.0f, nullptr);
}

// Weapons -------------------------------------------------------------------------------------------

// sethand(hand, weapon [, offset]): nil empties the hand ("right", else the left); a container's table
// or an archetype id arms it.
void DSetHand(int nargs, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    const u32 hand = Raw(1);
    // Any key other than "right" selects the left hand here. The nil and table forms accept that,
    // while the archetype form below insists on one of the two keys.
    const int slot = hand == kRight ? kRightHand : kLeftHand;
    if (VM::IsNil(2)) {
        p->SetWeapon(slot, nullptr, 0);
        return;
    }
    const bool table = VM::IsTable(2), archetype = VM::IsUserdata(2);
    if (!table && !archetype) return;
    if (nargs != 3 && nargs != 4) {
        VM::Error("%s", kSetHandSyntax);
        return;
    }
    if (table) {
        ComponentContainer* c = ContainerOfTable(2);
        if (!c) return;
        PersonSim::LiveFrame self(p);
        // The hand's own weapon given again stays in it: letting it go first could free it.
        if (p->mapWeapons[slot] != c) p->SetWeapon(slot, nullptr, 0);
        // The last argument is 1 for a container the script already had, and 0 for one made here,
        // whose creation lock passes to the person.
        if (self.Alive()) p->SetWeapon(slot, c, 1);
        return;
    }
    if (hand != kRight && hand != kLeft) return;
    // The person's own matrix is the fallback position, used when the character has no marker for
    // this hand.
    Mtx_t m = p->mMtx;
    if (const Mtx_t* marker = p->GetMarkerMtx(slot == kRightHand ? kRightHandMarker : kLeftHandMarker))
        PSMTX44Concat(marker, &p->mMtx, &m);
    ComponentContainer* c = MakeFromArchetype(VM::GetStack(2)->value, &m);
    if (!c) return;
    // The new container is made before the hand is emptied, so a failed creation leaves the old
    // weapon in place. If emptying the hand ends the person, nobody takes the new container and
    // its lock is given back here.
    PersonSim::LiveFrame self(p);
    p->SetWeapon(slot, nullptr, 0);
    if (self.Alive())
        p->SetWeapon(slot, c, 0);
    else
        c->Release();
}

// setweapon(location, weapon): the slot named by the location key.
void DSetWeapon(int nargs, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    // The position in this table is the slot number, from left_hand at 0 to head at 4. An unknown
    // key leaves slot at -1 and the call does nothing.
    static const u32 kSlots[5] = {Cinder::Crc32("left_hand"), Cinder::Crc32("right_hand"), Cinder::Crc32("left_foot"),
                                  Cinder::Crc32("right_foot"), Cinder::Crc32("head")};
    const u32 key = Raw(1);
    int slot = -1;
    for (int i = 0; i < 5; ++i)
        if (kSlots[i] == key) slot = i;
    if (slot < 0) return;
    if (VM::IsNil(2)) {
        p->SetWeapon(slot, nullptr, 0);
        return;
    }
    const bool table = VM::IsTable(2), archetype = VM::IsUserdata(2);
    if (!table && !archetype) return;
    if (nargs != 3) {
        VM::Error("%s", kSetWeaponSyntax);
        return;
    }
    if (table) {
        if (ComponentContainer* c = ContainerOfTable(2)) p->SetWeapon(slot, c, 1);
        return;
    }
    ComponentContainer* c = MakeFromArchetype(VM::GetStack(2)->value, &p->mRenderMtx);
    if (!c) return;
    p->SetWeapon(slot, c, 0);
}

void DGetWeapon(int, int result) {
    PERSON_OR_NIL;
    // Only the right hand is asked. An empty hand and a weapon without a script table both give
    // nil.
    VM::VMObject* t = p->mapWeapons[kRightHand] ? p->mapWeapons[kRightHand]->GetKestrelTable() : nullptr;
    if (t)
        VM::ReturnTable(result, t);
    else
        VM::ReturnNil(result);
}

// The hint marker and attached objects ---------------------------------------------------------------

void DSetHintComponent(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    PersonSim::LiveFrame self(p);
    p->CancelHint();
    if (!self.Alive()) return;
    const float height = ScriptArg::NumberOr(2, 0.0f);
    p->mfHintHeight = height;
    Mtx_t m = p->mMtx;
    // Row 3 holds the translation, so a person at y = 10 with a height of 2 gets the hint at y =
    // 12. Only the copy is raised.
    m.m[3][1] += height;
    // The flag records that a request is under way with p as its callback data. Destroy() relies
    // on it to cancel that request.
    if (ComponentContainerMgr::CreateContainer(int(Raw(1)), &m, 1, PersonSim::HintCreationCB, p, 0, nullptr))
        p->SetFlag(PSF_HINT_STREAMING);
}

void DCancelHintComponent(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    p->CancelHint();
}

// attachobject(marker key, archetype [, lock [, callback]])
void DAttachObject(int nargs, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    if (nargs < 3) return;
    const u32 key = Raw(1);
    // "player_matrix" is not looked up as a skeleton marker: its key is passed on in place of a
    // marker number.
    const int marker = key == kPlayerMatrix ? int(key) : SkelMarker_GetSkelMarker(key);
    // An omitted lock counts as 1, while an explicit false gives 0.
    const int lock = nargs >= 4 ? (VM::GetAsBool(3) ? 1 : 0) : 1;
    p->AddAttachRequest(int(Raw(2)), marker, 0, 1.0f, nargs >= 5 ? FunctionOrNull(4) : nullptr, lock);
}

void DAttachObjectToBone(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    // The bone is found by its text, so a bare key is not enough here.
    if (!VM::IsString(1)) return;
    p->AttachObjectToBone(VM::GetString(1)->Text(), int(Raw(2)), 1);
}

void DDetachObject(int nargs, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    p->RemoveAttachedObject(int(Raw(1)), nargs >= 3 ? int(Raw(2)) : 0);
}

// switchcharacter(character id, loaded callback)
void DSwitchCharacter(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    // Held before the change begins, because PersonSim::Loaded() calls whatever is held at that
    // moment. A second argument that is no function clears an earlier callback.
    Hold(p->mpLoadedCB, FunctionOrNull(2));
    PersonSimMgr* mgr = PersonSimMgr::GetInstance();
    if (const CharacterDesc* d = mgr ? mgr->ChangeCharacter(p, Raw(1)) : nullptr) p->SetCharacter(d, 0);
}

} // namespace PersonScript
