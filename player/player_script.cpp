// The script class "player": 25 functions by which missions give and take abilities, lock movement,
// play the hero's voice-overs, attach the hero to props, hand the controller to animation-control
// objects and manage the attack table.
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "core/script/script_class_table.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "core/cutscene_query.h"
#include "player/animation_control_component.h"
#include "player/player.h"
#include "player/player_mgr.h"
#include "sound/ai_vo_manager.h"

namespace {
// Its functions are reached through the class's tables only: a global of a long name would outlive them.
ScriptClassTable sClassTable{false};

// The script may call with a wrong or vanished object, so the type is checked before the cast and
// null is returned on a mismatch.
Player* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(Player::kTypeId));
    return o && o->IsKestrelType(int(Player::kTypeId)) ? static_cast<Player*>(o) : nullptr;
}

// Declares p and leaves the calling function with nil when there is no player. It works only in a
// function whose result slot is named result.
#define PLAYER_OR_NIL                                                                                        \
    Player* p = Self();                                                                                      \
    if (!p) return VM::ReturnNil(result)

// playvo_ex plays at this position and flushvoex flushes and stops at the same one, which keeps
// those lines apart from the ones at the player's position.
const V_t kOrigin{};

// An argument of another type is treated as no callback rather than as an error.
VM::VMObject* FunctionArg(int slot) {
    return VM::IsFunction(slot) ? VM::GetFunction(slot) : nullptr;
}

VM::VMObject* LookupTable(const Player* p) {
    return p->mpPersonSim ? p->mpPersonSim->mpVOLookupTable : nullptr;
}

// A table of the player's position with angle 0.
void DPosition(int, int result) {
    PLAYER_OR_NIL;
    const V_t* pos = p->GetPos();
    VM::VMObject* t = pos ? DScriptMgr::PosAngle2Table(pos, 0) : nullptr;
    if (t)
        VM::ReturnTable(result, t);
    else
        VM::ReturnNil(result);
}

// playvo(key [, end function [, flag]])
void DPlayVo(int nargs, int result) {
    PLAYER_OR_NIL;
    // Nil is stored before the work starts, so each early return below already has its result.
    VM::ReturnNil(result);
    const V_t* pos = p->GetPos();
    if (!pos) return;
    // Slot 0 is the player object and nargs counts it, so the flag in slot 3 exists only when
    // nargs is at least 4. The function in slot 2 follows the same rule.
    const int flag = nargs > 3 ? (VM::GetAsBool(3) ? 1 : 0) : 0;
    AiVoManager::Play(pos, p->mpPersonSim, LookupTable(p), Cinder::Crc32::FromKey(DScriptMgr::GetKeyArg(1)),
                      nargs > 2 ? FunctionArg(2) : nullptr, flag);
}
// playvo_ex(lookup table, key [, end function]): unpositioned.
void DPlayVoEx(int nargs, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    // If the argument is no table, null is passed on; the player's own lookup table is not used in
    // its place.
    AiVoManager::Play(&kOrigin, p->mpPersonSim, VM::IsTable(1) ? VM::GetTable(1) : nullptr,
                      Cinder::Crc32::FromKey(DScriptMgr::GetKeyArg(2)), nargs > 3 ? FunctionArg(3) : nullptr,
                      0);
}
void DFlushVo(int, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    if (const V_t* pos = p->GetPos()) {
        // The queue is emptied before the stop, so no waiting line is left to follow the one being
        // cut off.
        AiVoManager::FlushQueue(pos);
        AiVoManager::Stop(pos);
    }
}
void DFlushVoEx(int, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    AiVoManager::FlushQueue(&kOrigin);
    AiVoManager::Stop(&kOrigin);
}
void DQueueVo(int, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    if (const V_t* pos = p->GetPos())
        AiVoManager::QueuePlay(pos, p->mpPersonSim, LookupTable(p),
                               Cinder::Crc32::FromKey(DScriptMgr::GetKeyArg(1)), 1);
}
void DIsVoPlaying(int, int result) {
    PLAYER_OR_NIL;
    const V_t* pos = p->GetPos();
    // Without a position the answer is false rather than nil.
    VM::ReturnBool(result, pos && AiVoManager::IsVoPlaying(pos));
}
void DPerson(int, int result) {
    PLAYER_OR_NIL;
    VM::VMObject* t = p->mpPersonSim ? p->mpPersonSim->GetKestrelTable() : nullptr;
    if (t)
        VM::ReturnTable(result, t);
    else
        VM::ReturnNil(result);
}

// enableability(key [, on]): adds the ability, or with the boolean adds or removes it; the person's
// copy of the abilities follows the player's in every case.
void DEnableAbility(int nargs, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    // The count includes the object: 2 is the key alone and adds the ability, 3 brings a boolean
    // that decides. Any other count changes no ability.
    if (nargs == 2 || nargs == 3) {
        const u32 bit = u32(Player::GetAbilityFlagFromCrc32(int(DScriptMgr::GetKeyArg(1))));
        if (nargs == 2 || VM::GetAsBool(2))
            p->mnAbilities |= bit;
        else
            p->mnAbilities &= ~bit;
    } else {
        VM::Error("Error: Expected 1 or 2 parameters! ***\n");
    }
    if (p->mpPersonSim) p->mpPersonSim->mnAbilityFlags = p->mnAbilities;
}
void DIsAbilityEnabled(int, int result) {
    PLAYER_OR_NIL;
    const u32 bit = u32(Player::GetAbilityFlagFromCrc32(int(DScriptMgr::GetKeyArg(1))));
    VM::ReturnBool(result, (p->mnAbilities & bit) != 0);
}
void DLockMovement(int, int result) {
    PLAYER_OR_NIL;
    // The lock is one bit, not a counter: two locks are undone by a single unlock.
    p->mnFlags |= Player::PF_MOVEMENT_LOCKED;
    VM::ReturnNil(result);
}
void DUnlockMovement(int, int result) {
    PLAYER_OR_NIL;
    p->mnFlags &= ~u32(Player::PF_MOVEMENT_LOCKED);
    VM::ReturnNil(result);
}

// attach(container key [, rotate, move [, perpendicular]])
void DAttach(int nargs, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    PersonSim* person = p->mpPersonSim;
    // An unknown key or a player without a person makes the call do nothing, and the perpendicular
    // flag stays as it was.
    ComponentContainer* c = ComponentContainerMgr::FindContainer(int(DScriptMgr::GetKeyArg(1)));
    if (!person || !c) return;
    // each integer on its own: a single one is the first
    const int rotate = nargs > 2 ? ScriptArg::IntOr(2, 0) : 0;
    const int move = nargs > 3 ? ScriptArg::IntOr(3, 0) : 0;
    person->DoAttach(c, rotate, move, 1, nullptr, 1);
    // Touched only when the argument is given, so a shorter call keeps the setting of an earlier
    // attach.
    if (nargs >= 5) {
        if (VM::GetAsBool(4))
            person->SetFlag(PSF_PERPENDICULAR_ATTACH);
        else
            person->ClrFlag(PSF_PERPENDICULAR_ATTACH);
    }
}
void DDetach(int, int result) {
    PLAYER_OR_NIL;
    if (p->mpPersonSim) p->mpPersonSim->DoDetach();
    VM::ReturnNil(result);
}

void DUseAnimationControl(int, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    // The argument is checked twice, first as a component and then for the animation-control type,
    // because the casts themselves check nothing.
    KestrelObject* o = KestrelObject::GetThis(VM::GetStack(1), int(Component::kTypeId));
    auto* comp = o && o->IsKestrelType(int(Component::kTypeId)) ? static_cast<Component*>(o) : nullptr;
    auto* ac = comp && u32(comp->GetType()) == AnimationControlComponent::kTypeId
                   ? static_cast<AnimationControlComponent*>(comp)
                   : nullptr;
    if (!ac) return;
    // The object is set before the switch, so it is already in place when the state begins.
    p->SetAnimationControl(ac);
    p->SwitchToState(Player::STATE_ANIMATION_CONTROL);
}

void DChangeAnimTable(int, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    PersonSim* person = p->mpPersonSim;
    if (!person) return;
    // Nil goes back to the table named in the player's descriptor; without a descriptor the
    // current one stays.
    if (VM::IsNil(1)) {
        if (p->mpDesc) person->ChangeAnimTable(int(p->mpDesc->animdesc));
    } else {
        // If the argument yields no key, the raw value in the stack slot is used as the table's
        // id.
        person->ChangeAnimTable(
            int(DScriptMgr::GetKeyArg(1) ? DScriptMgr::GetKeyArg(1) : VM::GetStack(1)->value));
    }
}
void DChangeVOLookupTable(int, int result) {
    PLAYER_OR_NIL;
    if (p->mpPersonSim) p->mpPersonSim->ChangeVOLookupTable(VM::IsTable(1) ? VM::GetTable(1) : nullptr);
    VM::ReturnNil(result);
}
void DGetHealth(int, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNumber(result, p->GetHealth());
}
// strafemovement(on): strafing with the turn-to-movement flag off, or the reverse.
void DStrafeMovement(int, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    const bool on = VM::GetAsBool(1);
    // mbStrafe lets UpdateAngle start a move without turning first. The two person flags are kept
    // opposite to each other, so both must change together with it.
    p->mbStrafe = on ? 1 : 0;
    if (PersonSim* person = p->mpPersonSim) {
        if (on) {
            person->SetFlag(PSF_STRAFE);
            person->ClrFlag(PSF_TURN_TO_MOVEMENT);
        } else {
            person->ClrFlag(PSF_STRAFE);
            person->SetFlag(PSF_TURN_TO_MOVEMENT);
        }
    }
}
// unlockattack(descriptor key [, enable]): the first attack of that descriptor.
void DUnlockAttack(int nargs, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    const s32 id = s32(DScriptMgr::GetKeyArg(1));
    // Left out, the argument means enable. The number 0 is tested separately so that it disables
    // even where the script's own truth rule would take it as true.
    const u32 enable =
        nargs >= 3 ? (VM::GetAsBool(2) && !(VM::IsNumber(2) && VM::GetNumber(2) == 0) ? 1 : 0) : 1;
    // An emptied row has a null descriptor and is passed over, so a key of 0 cannot match one.
    // Later rows with the same descriptor stay as they are.
    for (int i = 0; i < Player::kMaxAttacks; ++i)
        if (p->maAttacks[i].mnDescId == id && p->maAttacks[i].mpDesc) {
            p->maAttacks[i].mbEnabled = enable;
            return;
        }
}
void DRemoveAllAttacks(int, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    if (PersonSim* person = p->mpPersonSim) {
        // A running attack is ended before its row is cleared, so the person is not left in an
        // attack whose entry is gone.
        if (person->InAttack()) person->ForceToIdle(nullptr, nullptr);
        if (Self() != p) return; // returning to idle let the player go
    }
    for (int i = 0; i < p->mnNumAttacks && i < Player::kMaxAttacks; ++i) {
        p->maAttacks[i].mpDesc = nullptr;
        p->maAttacks[i].mnDescId = 0;
        p->maAttacks[i].mbEnabled = 0;
    }
    // The last attack is reset along with the rows, and with no attacks left both reaches drop to
    // zero.
    p->mpLastAttack = nullptr;
    p->mnNumAttacks = 0;
    p->mfMeleeReach = p->mfTargetReach = 0;
}
void DAddStartAttack(int, int result) {
    PLAYER_OR_NIL;
    p->AddAttack(int(DScriptMgr::GetKeyArg(1)));
    VM::ReturnNil(result);
}

// States are allowed by list, so any state not named here refuses. The lock, blocking, cutscene
// and web-shot tests then apply on top.
bool IsAbleToTransform(const Player* p) {
    const PersonSim* person = p->mpPersonSim;
    if (!person) return false;
    switch (person->mnState) {
    case PS_IDLE:
    case PS_RUN:
    case PS_AIR:
    case PS_JUMP:
    case PS_GLIDE:
    case PS_ATTACK:
        break;
    default:
        return false;
    }
    if (p->mnFlags & Player::PF_MOVEMENT_LOCKED) return false;
    if (person->IsBlocking()) return false;
    // Any cutscene refuses, even one that leaves the player in control. isplayermovementdisabled
    // differs there and reports such a cutscene as not disabling.
    if (Cutscene_IsPlaying()) return false;
    if (person->mnState == PS_WEBSHOT || (person->mnWebShotFlags & 3) || person->IsWebshotSwing() ||
        person->IsWebshotPull())
        return false;
    return true;
}
void DIsAbleToTransform(int, int result) {
    PLAYER_OR_NIL;
    VM::ReturnBool(result, IsAbleToTransform(p));
}
void DIsPlayerMovementDisabled(int, int result) {
    PLAYER_OR_NIL;
    const bool cutscene = Cutscene_IsPlaying() && !Cutscene_IsPlayerControl();
    VM::ReturnBool(result,
                   cutscene || (p->mnFlags & (Player::PF_MOVEMENT_LOCKED | Player::PF_CAMERA_STEERED)) != 0);
}
void DSetComboCallback(int, int result) {
    PLAYER_OR_NIL;
    VM::ReturnNil(result);
    // A function replaces the callback and nil removes it. Anything else reports an error without
    // setting a callback.
    if (VM::IsFunction(1))
        p->SetComboCallback(VM::GetFunction(1));
    else if (VM::IsNil(1))
        p->SetComboCallback(nullptr);
    else
        VM::Error("Error, syntax is player:setcombocallback(function)\n");
}

// Each row gives the method name, a longer second name, the argument count and the function. The
// count includes the object, so isabilityenabled has 2 for the player and the key; -1 stands where
// the count may vary.
const ScriptClassRow kRows[] = {
    {"position", "player_position", 1, DPosition},
    {"playvo", "play_voiceover", -1, DPlayVo},
    {"playvo_ex", "play_voiceover_ex", -1, DPlayVoEx},
    {"flushvo", "flush_voiceover", 1, DFlushVo},
    {"flushvoex", "flush_voiceover_ex", 1, DFlushVoEx},
    {"queuevo", "queue_voiceover", -1, DQueueVo},
    {"isvoplaying", "playing_voiceover", 1, DIsVoPlaying},
    {"person", "player_person", 1, DPerson},
    {"enableability", "player_enableability", -1, DEnableAbility},
    {"isabilityenabled", "player_isabilityenabled", 2, DIsAbilityEnabled},
    {"lockmovement", "player_lockmovement", 1, DLockMovement},
    {"unlockmovement", "player_unlockmovement", 1, DUnlockMovement},
    {"attach", "player_attach", -1, DAttach},
    {"detach", "player_detach", 1, DDetach},
    {"useanimationcontrol", "player_useanimationcontrol", 2, DUseAnimationControl},
    {"changeanimtable", "player_changeanimtable", 2, DChangeAnimTable},
    {"changevolookuptable", "player_changevolookuptable", 2, DChangeVOLookupTable},
    {"gethealth", "player_gethealth", 1, DGetHealth},
    {"strafemovement", "player_strafemovement", 2, DStrafeMovement},
    {"unlockattack", "player_unlockattack", -1, DUnlockAttack},
    {"removeallattacks", "player_removeallattacks", 1, DRemoveAllAttacks},
    {"addstartattack", "player_addstartattack", 2, DAddStartAttack},
    {"isabletotransform", "player_isabletotransform", 1, DIsAbleToTransform},
    {"isplayermovementdisabled", "player_isplayermovementdisabled", 1, DIsPlayerMovementDisabled},
    {"setcombocallback", "player_setcombocallback", 2, DSetComboCallback},
};
static_assert(sizeof kRows / sizeof kRows[0] == 25, "the player class has 25 functions");
} // namespace

// The class table is one static shared by all players, so destroying it affects every one of them
// and not a single object.
VM::VMObject* Player::GetKestrelClass() {
    return sClassTable.Get(kRows);
}

void Player::DestroyKestrelClass() {
    sClassTable.Destroy();
}
