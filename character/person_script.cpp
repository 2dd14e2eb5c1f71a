// The script class "person": its class table of 86 bindings and the bindings that read or set the
// person's values directly (health, energy, flags, queries). The ones that start animations, carry
// objects or change the character are in person_script_actions.cpp.
#include <cmath>

#include "ai/map_cell_mgr.h"
#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_hits_keys.h"
#include "character/person_script.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_args.h"
#include "core/script/script_class_table.h"
#include "render/skin_mesh.h"
#include "sound/sound_group.h"
#include "sound/sound_mgr.h"

namespace PersonScript {

// Finds the person a script call was made on. The type is checked again before the cast, so an
// object of another kind gives null and the binding does nothing.
PersonSim* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(PersonSim::kTypeId));
    return o && o->IsKestrelType(int(PersonSim::kTypeId)) ? static_cast<PersonSim*>(o) : nullptr;
}

// Reads an argument as an id. A string is hashed, so a script can pass either a name or its CRC; a
// number is taken as an integer, and any other type gives its raw value.
u32 Raw(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (v->type == VM::TYPE_NUMBER) return u32(ScriptArg::IntOr(slot, 0));
    if (v->type == VM::TYPE_STRING) return Cinder::Crc32(v->Object()->Text()).Value();
    return v->value;
}

int Int(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (v->type != VM::TYPE_NUMBER) return int(v->value);
    const float f = v->Number();
    return std::isfinite(f) && std::fabs(f) < 2.1e9f ? int(f) : 0;
}

// Hands an id back as userdata, which keeps all 32 bits. As a float it would be exact only up to
// 2^24, and a hash would lose its low bits.
void ReturnRaw(int result, u32 value) {
    VM::VarType v{};
    v.Set(VM::TYPE_USERDATA, value);
    VM::ReturnValue(result, &v);
}

// Swaps a locked script object. Each held pointer owns one lock, and passing null just gives it
// up. The same object returns early, so its lock count does not change.
void Hold(VM::VMObject*& held, VM::VMObject* object) {
    if (object == held) return;
    VM::VMObject* going = held;
    // The pointer is replaced and the new object locked before the old one is let go, so the slot
    // never names an object it holds no lock on.
    held = object;
    if (object) VM::LockObject(object);
    if (going) VM::UnlockObject(going);
}

// A function replaces the callback and nil clears it. Anything else raises the error and leaves
// the callback already held in place.
void SetCallback(VM::VMObject*& held, int slot, const char* error) {
    if (VM::IsFunction(slot))
        Hold(held, VM::GetFunction(slot));
    else if (VM::IsNil(slot))
        Hold(held, nullptr);
    else
        VM::Error("%s", error);
}

} // namespace PersonScript

using namespace PersonScript;

namespace {

constexpr float kRadToDeg = 57.2957763671875f;
constexpr float kShakeStrength = 0.075f, kShakeTime = 0.12f;
constexpr u32 kHealthRegenCheat = Cinder::Crc32("health_regen"), kEnergyRegenCheat = Cinder::Crc32("energy_regen");

// Declares p and leaves the binding with nil when there is no person. It has to be the first
// statement of a binding whose second parameter is named result, and p must not be declared again
// in that body.
#define PERSON_OR_NIL                                                                                           \
    PersonSim* p = Self();                                                                                      \
    if (!p) return VM::ReturnNil(result)

// The mask may hold several bits; DSetPhysical passes two, and they are set or cleared together.
void SetFlagArg(PersonSim* p, u64 flag, int slot) {
    if (VM::GetAsBool(slot))
        p->SetFlag(flag);
    else
        p->ClrFlag(flag);
}

// Bindings that set a flag from their one argument.
template <u64 Flag> void DFlag(int, int result) {
    PERSON_OR_NIL;
    SetFlagArg(p, Flag, 1);
    VM::ReturnNil(result);
}

void DGetPlayerSlot(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNumber(result, p->mnPlayer);
}
void DGetName(int, int result) {
    PERSON_OR_NIL;
    ReturnRaw(result, u32(p->mnName));
}
void DGetPos(int, int result) {
    PERSON_OR_NIL;
    if (VM::VMObject* t = DScriptMgr::PosAngle2Table(&p->mvPos, p->mfAngle))
        VM::ReturnTable(result, t);
    else
        VM::ReturnNil(result);
}
void DGetAngle(int, int result) {
    PERSON_OR_NIL;
    // Angles are kept in radians and given to scripts in degrees: 1.5708 comes out as about 90.
    VM::ReturnNumber(result, p->mfAngle * kRadToDeg);
}

// Health and energy ----------------------------------------------------------------------------------
void DGetHealth(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNumber(result, p->mfHealth);
}
void DSetHealth(int, int result) {
    PERSON_OR_NIL;
    // The nil goes out before the argument is read, so the early return on a missing or wrong
    // argument still leaves a result. The other setters below that take a number do the same.
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    p->SetHealth(n, kShakeStrength, kShakeTime);
}
void DGetMaxHealth(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNumber(result, p->mfMaxHealth);
}
void DAddMaxHealth(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    // Moves the maximum only; the current health is not touched here.
    p->mfMaxHealth += n;
}
void DAddHealth(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    p->AddHealth(n);
}
void DGetMaxEnergy(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNumber(result, p->mfMaxEnergy);
}
// Brings energy down to a lowered maximum and never raises it. With energy 80, a maximum cut from
// 100 to 60 leaves 60, and putting the maximum back to 100 still leaves 60. It writes the field
// directly instead of going through SetEnergy.
void LowerEnergy(PersonSim* p) {
    if (p->mfEnergy > p->mfMaxEnergy) p->mfEnergy = p->mfMaxEnergy;
}
void DSetMaxEnergy(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    p->mfMaxEnergy = n;
    LowerEnergy(p);
}
void DAddMaxEnergy(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    p->mfMaxEnergy += n;
    LowerEnergy(p);
}
void DGetEnergy(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNumber(result, p->mfEnergy);
}
void DSetEnergy(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    p->SetEnergy(n);
}
void DAddEnergy(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    // Goes through SetEnergy rather than adding to the field, so adding and setting energy are
    // handled alike. A negative number takes energy away.
    p->SetEnergy(p->mfEnergy + n);
}
void DGetEnergyRegenRate(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNumber(result, p->mfEnergyRegenRate);
}
void DSetEnergyRegenRate(int nargs, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n = 0.0f;
    // nargs counts the person itself, so 1 means no argument was given and the rate returns to the
    // descriptor's own. With one argument a number becomes the rate, and anything else leaves it
    // as it was.
    if (nargs == 1)
        n = p->mpDesc->regenrate;
    else if (nargs == 2 && !ScriptArg::Number(1, &n))
        return;
    p->mfEnergyRegenRate = n;
}
void DAddEnergyRegenRate(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    p->mfEnergyRegenRate += n;
}
void DEnableHealthRegen(int, int result) {
    PERSON_OR_NIL;
    p->mbEnableRegenerate = s32(VM::GetStack(1)->value);
    VM::ReturnNil(result);
}

// kill([death type]): one userdata argument is that death; none (or more than one) kills as a melee
// attack unless the person is protected; a single argument of another type does nothing.
void DKill(int nargs, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    // The person is the first of the counted arguments, so 2 stands for a single death type.
    if (nargs == 2) {
        if (VM::IsUserdata(1)) p->Kill(int(VM::GetStack(1)->value));
        return;
    }
    // The damage type is stored before the health drops, so it is already in place for whatever
    // SetHealth sets off.
    p->mnLastDamageType = PersonHitKeys::kAttackMelee;
    p->SetHealth(0, kShakeStrength, kShakeTime);
    if (!p->TstFlag(PSF_DAMAGE_IMMUNE | PSF_HIT_INVULNERABLE | PSF_NO_DIE | PSF_INVULNERABLE))
        p->mnDeathType = PersonHitKeys::kAttackMelee;
}

void DGetFaction(int, int result) {
    PERSON_OR_NIL;
    ReturnRaw(result, u32(p->mpDesc->triggerGroup));
}

void DSetDeathCallback(int, int result) {
    PERSON_OR_NIL;
    SetCallback(p->mpDeathCB, 1, "Error, syntax is person:setdeathcallback(function)\n");
    VM::ReturnNil(result);
}
void DSetHealthChangedCB(int, int result) {
    PERSON_OR_NIL;
    SetCallback(p->mpHealthChangedCB, 1, "Error, syntax is person:sethealthchangedcallback(function)\n");
    VM::ReturnNil(result);
}
void DSetEnergyChangedCB(int, int result) {
    PERSON_OR_NIL;
    SetCallback(p->mpEnergyChangedCB, 1, "Error, syntax is person:setenergychangedcallback(function)\n");
    VM::ReturnNil(result);
}
void DSetShieldBreakCallback(int, int result) {
    PERSON_OR_NIL;
    SetCallback(p->mpShieldBreakCB, 1, "Error, syntax is person:setshieldbreakcallback(function)\n");
    VM::ReturnNil(result);
}
void DSetXPCallbacks(int, int result) {
    PERSON_OR_NIL;
    // The two slots are handled separately: passing nil for one clears that callback while a
    // function for the other is still taken.
    SetCallback(p->mpXPAttackCB, 1, "Error, syntax is person:setxpcallback(function, function)\n");
    SetCallback(p->mpXPHitCB, 2, "Error, syntax is person:setxpcallback(function, function)\n");
    VM::ReturnNil(result);
}

// Queries and switches -------------------------------------------------------------------------------
void DInZone(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnBool(result, p->IsInZone(Int(1)) != 0);
}
void DDontRender(int, int result) {
    PERSON_OR_NIL;
    // SetDontRender may end the person through the messages it sends, so p is not used after this
    // call.
    p->SetDontRender(VM::GetAsBool(1) ? 1 : 0);
    VM::ReturnNil(result);
}
void DJumpToDest(int nargs, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    // The person is counted too, so this asks for a table and a height, with room for one more
    // argument that is not read.
    if ((nargs != 3 && nargs != 4) || !VM::IsTable(1)) return;
    V_t dest{};
    float angle = 0;
    // The table also yields an angle, but the jump uses only the position.
    DScriptMgr::Table2PosAngle(VM::GetTable(1), &dest, &angle);
    float height;
    if (ScriptArg::Number(2, &height)) p->DoJumpToDest(&dest, height, 0);
}
void DIsDead(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnBool(result, p->mnState == PS_DEAD);
}
void DSetCharTexture(int, int result) {
    PERSON_OR_NIL;
    if (p->mpCharacter) p->mpCharacter->ChangeTextureIndex(Int(1));
    VM::ReturnNil(result);
}
void DSetAlpha(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    p->SetAlpha(n);
}
void DChangeAnimTable(int, int result) {
    PERSON_OR_NIL;
    p->ChangeAnimTable(int(Raw(1)));
    VM::ReturnNil(result);
}
void DIsInvulnerable(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnBool(result, p->TstFlag(PSF_INVULNERABLE));
}
void DGetMoveSpeed(int, int result) {
    PERSON_OR_NIL;
    const V_t& v = p->mvVelocity;
    // This is the length of the whole velocity, vertical part included, so a falling person has
    // speed too. A velocity of (3,0,4) gives 5.
    VM::ReturnNumber(result, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
}
// setscale(scale [, time]): at once, or toward the scale over that many seconds.
void DSetScale(int nargs, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float scale;
    if (!ScriptArg::Number(1, &scale)) return;
    // Stored on the person even when there is no character to scale yet.
    p->mfScale = scale;
    Character* c = p->mpCharacter;
    if (!c) return;
    // A count of 3 is the person, the scale and the time. A missing or unreadable time becomes 0,
    // which means at once.
    const float time = nargs >= 3 ? ScriptArg::NumberOr(2, 0.0f) : 0.0f;
    if (time > 0) {
        c->mfTargetScale = scale;
        // The rate is in scale units per second and is negative when shrinking. From 1 to 2 over 4
        // seconds it is 0.25; from 2 to 1 it is -0.25.
        c->mfScaleRate = (scale - c->mfScale) / time;
    } else {
        // Current and target are set together and the rate is zeroed, so an earlier gradual change
        // does not carry on from here.
        c->mfScale = c->mfTargetScale = scale;
        c->mfScaleRate = 0;
    }
}
void DSetAnimSpeed(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    if (p->mpCharacter) p->mpCharacter->SetAnimSpeed(n);
}
void DGetContainer(int, int result) {
    PERSON_OR_NIL;
    // A person without a container, or a container without a script table, gives nil.
    VM::VMObject* t = p->mpPersonContainer ? p->mpPersonContainer->GetKestrelTable() : nullptr;
    if (t)
        VM::ReturnTable(result, t);
    else
        VM::ReturnNil(result);
}
// changedesc(id): only a "person" descriptor is taken; an id of another type changes nothing.
void DChangeDesc(int, int result) {
    PERSON_OR_NIL;
    if (const PersonSimDesc* d = PersonSimDesc_Find(Raw(1))) p->ChangeDesc(d);
    VM::ReturnNil(result);
}
void DSetMeshGroupRender(int, int result) {
    PERSON_OR_NIL;
    if (Character* c = p->mpCharacter)
        if (c->mpSkinMesh) c->mpSkinMesh->SetRenderingGroupWithTexture(Raw(1), Int(2), c->GetMesh(0));
    VM::ReturnNil(result);
}
void DSetShadowSelectionSet(int, int result) {
    PERSON_OR_NIL;
    if (Character* c = p->mpCharacter)
        c->SetLimbsSelectionSet(int(Raw(1)), c->mapLimbs[Character::kShadowSet] ? Character::kShadowSet : c->mnLod);
    VM::ReturnNil(result);
}
void DGetType(int, int result) {
    PERSON_OR_NIL;
    ReturnRaw(result, u32(p->mnType));
}
void DSetType(int, int result) {
    PERSON_OR_NIL;
    p->mnType = s32(Raw(1));
    VM::ReturnNil(result);
}
// Tells scripts whether the person is unable to act. The states listed first count outright, while
// being hit or attacking depends on a further test; a state not named here counts as able.
void DIsIncapacitated(int, int result) {
    PERSON_OR_NIL;
    bool out = false;
    switch (p->mnState) {
    case PS_SPAWN:
    case PS_PRONE:
    case PS_KNOCKBACK:
    case PS_DEAD:
    case PS_STUNNED:
    case PS_STRUGGLE:
        out = true;
        break;
    case PS_HIT:
        // Being hit stops only those whose descriptor does not let them attack during a hit.
        out = !p->mpDesc->canattackwhilehit;
        break;
    case PS_ATTACK:
        // An attack counts only in sub-states 10 and 11; during the rest of it the person is still
        // in control.
        out = p->mnAttackSubState == 10 || p->mnAttackSubState == 11;
        break;
    default:
        break;
    }
    VM::ReturnBool(result, out);
}
void DGetAISectorID(int, int result) {
    PERSON_OR_NIL;
    // The last known sector is passed in and the answer comes back through the same variable. A
    // failed search or an id of -1 becomes 0, and that value is both stored and returned, so
    // scripts see 0 for no sector.
    u32 id = u32(p->mnAISectorID);
    if (!MapArea_SectorCloseBy(&p->mvPos, &id) || id == u32(-1)) id = 0;
    p->mnAISectorID = s32(id);
    ReturnRaw(result, id);
}
void DSetDamageMultiplier(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    p->mfDamageMultiplier = n;
}
void DSetDamageFactor(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    p->mfDamageFactor = n;
}
void DSetBreath(int, int result) {
    PERSON_OR_NIL;
    p->SetBreathParticles(int(Raw(1)));
    VM::ReturnNil(result);
}
void DSetPhysical(int, int result) {
    PERSON_OR_NIL;
    SetFlagArg(p, PSF_STATE_PHYSICAL | PSF_PHYSICAL, 1);
    // Called after the flags have changed, so the loco motion sees the new state and not the old
    // one.
    if (p->mpLocoMotion) p->mpLocoMotion->ProcessPhysicalStateChange();
    VM::ReturnNil(result);
}
void DIsStruggling(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnBool(result, p->mnState == PS_STRUGGLE);
}
void DGetCapsuleRadius(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNumber(result, p->mpDesc->proxyradius);
}

// Combat ---------------------------------------------------------------------------------------------
void DSetAttackSpeed(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    // The person's speed is set first and does not depend on sound: with no manager or no matching
    // group, only the sounds keep their old time scale.
    p->mfAttackAnimSpeed = n;
    // The attack sounds keep pace with the attack.
    if (Cinder::Sound::SoundMgr* mgr = Cinder::Sound::SoundMgr_Get())
        if (Cinder::Sound::SoundGroup* g = mgr->GetGroupByBit(64)) {
            g->mvTimeScale = n;
            g->UpdateTimeScale();
        }
}
// The attack definition and its descriptor may each be missing, and then this is not a counter.
// Shared by isattacking and iscountering, so both judge it alike.
bool CounterAttack(const PersonSim* p) {
    return p->mpAttackDef && p->mpAttackDef->mpDesc &&
           (p->mpAttackDef->mpDesc->flags & AttackDefinition::AF_COUNTER);
}
// isattacking([counter only]): attacking and not in the out phase.
void DIsAttacking(int nargs, int result) {
    PERSON_OR_NIL;
    // Sub-state 8 is the out phase, where the attack no longer counts although InAttack may still
    // hold.
    bool on = p->InAttack() && p->mpAttackDef && p->mnAttackSubState != 8;
    // The filter applies only when an argument was really passed, since nargs includes the person.
    // A false argument asks about attacks of all kinds.
    if (on && nargs >= 2 && VM::GetAsBool(1)) on = CounterAttack(p);
    VM::ReturnBool(result, on);
}
void DIsAttackUnblockable(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnBool(result, p->InAttack() && p->mpAttackDef && p->mpAttackDef->isUnblockable());
}
void DIsBlocking(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnBool(result, p->IsBlocking());
}
void DCancelBlock(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    // A person in the block sub-state goes through CancelBlock. Otherwise the current state is
    // left for idle, except in block mode 2 or when the person is idle already.
    if (p->mnSubState == PSS_BLOCK) {
        p->CancelBlock();
    } else if (p->mnBlockMode != 2 && p->mnState != PS_IDLE) {
        // LeaveState can refuse, and then the person stays in its present state instead of being
        // forced to idle.
        if (p->LeaveState()) p->EnterState(PS_IDLE);
    }
}
void DHasShield(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnBool(result, (p->mnShieldFlags & 2) != 0);
}
void DIsCountering(int, int result) {
    PERSON_OR_NIL;
    // Countering takes two forms: the tech block state itself, or an attack whose descriptor
    // carries the counter flag.
    VM::ReturnBool(result, p->mnState == PS_TECHBLOCK || (p->InAttack() && CounterAttack(p)));
}
void DIsHitState(int, int result) {
    PERSON_OR_NIL;
    // Looks at both the main state and the sub-state, as a hit can be recorded in either one.
    VM::ReturnBool(result, p->mnState == PS_HIT || p->mnSubState == PSS_HIT);
}

void DForceToIdle(int, int) {
    // Unlike most bindings here this one sets no return value, not even nil.
    if (PersonSim* p = Self()) p->ForceToIdle(nullptr, nullptr);
}
// The table is held locked while the person keeps it: the collector would free it otherwise.
void DSetVOLookup(int, int) {
    PersonSim* p = Self();
    if (!p) return;
    // Anything but a table passes null, which drops the lookup held so far.
    p->HoldVOLookupTable(VM::IsTable(1) ? VM::GetTable(1) : nullptr);
}
void DEnableCheat(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    // Scripts may give the cheat by name or by its hash. A key that matches neither cheat changes
    // nothing.
    const u32 key = Raw(1);
    const bool on = VM::GetAsBool(2);
    if (key == kHealthRegenCheat) {
        // Bit 2 is the health cheat and bit 1 the energy cheat, and each is changed without
        // touching the other. With flags 1, turning health on gives 3 and turning it off again
        // gives 1.
        p->mnCheatFlags = on ? p->mnCheatFlags | 2 : p->mnCheatFlags & ~2;
        p->SetFlag(PSF_REGENERATING);
        p->mfRegenDelay = p->mpDesc->timetoregen;
        p->mnRegenStep = 100;
    } else if (key == kEnergyRegenCheat) {
        p->mnCheatFlags = on ? p->mnCheatFlags | 1 : p->mnCheatFlags & ~1;
    }
}
void DIsInteracting(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnBool(result, p->mnState == PS_INTERACT);
}
void DSetGravity(int, int result) {
    PERSON_OR_NIL;
    // The flag has the opposite sense of the argument: true clears PSF_NO_GRAVITY. That is why
    // this binding cannot use DFlag.
    if (VM::GetAsBool(1))
        p->ClrFlag(PSF_NO_GRAVITY);
    else
        p->SetFlag(PSF_NO_GRAVITY);
    VM::ReturnNil(result);
}
void DSetSpeedFactor(int, int result) {
    PERSON_OR_NIL;
    VM::ReturnNil(result);
    float n;
    if (!ScriptArg::Number(1, &n)) return;
    p->mfSpeedFactor = n;
}


// In registration order; "sethealth" and "gethealth" carry each other's long names.
const ScriptClassRow kRows[] = {
    {"slot", "person_slot", 1, DGetPlayerSlot},
    {"name", "person_name", 1, DGetName},
    {"position", "person_position", 1, DGetPos},
    {"angle", "person_angle", 1, DGetAngle},
    {"gethealth", "person_health", 1, DGetHealth},
    {"sethealth", "person_gethealth", 2, DSetHealth},
    {"getmaxhealth", "person_getmaxhealth", 1, DGetMaxHealth},
    {"addmaxhealth", "person_addmaxhealth", 2, DAddMaxHealth},
    {"addhealth", "person_addhealth", 2, DAddHealth},
    {"getmaxenergy", "person_getmaxenergy", 1, DGetMaxEnergy},
    {"setmaxenergy", "person_setmaxenergy", 2, DSetMaxEnergy},
    {"addmaxenergy", "person_addmaxenergy", 2, DAddMaxEnergy},
    {"getenergy", "person_getenergy", 1, DGetEnergy},
    {"setenergy", "person_setenergy", 2, DSetEnergy},
    {"addenergy", "person_addenergy", 2, DAddEnergy},
    {"getenergyregenrate", "person_getenergyregenrate", 1, DGetEnergyRegenRate},
    {"setenergyregenrate", "person_setenergyregenrate", -1, DSetEnergyRegenRate},
    {"addenergyregenrate", "person_addenergyregenrate", 2, DAddEnergyRegenRate},
    {"setenergyregenoverride", "person_setenergyregenoverride", 2, DFlag<PSF_ENERGY_REGEN_OVERRIDE>},
    {"enablehealthregen", "person_enablehealthregen", 2, DEnableHealthRegen},
    {"kill", "person_kill", -1, DKill},
    {"faction", "person_faction", 1, DGetFaction},
    {"playanim", "person_playanim", -1, DPlayAnim},
    {"blendanim", "person_blendanim", -1, DBlendAnim},
    {"setdeathcallback", "person_setdeathcallback", 2, DSetDeathCallback},
    {"setnodie", "person_setnodie", 2, DFlag<PSF_NO_DIE>},
    {"inzone", "person_inzone", 2, DInZone},
    {"dontrender", "person_dontrender", 2, DDontRender},
    {"freeze", "person_freeze", 2, DFreeze},
    {"freezepose", "person_freezepose", 3, DFreezePose},
    {"jumptodest", "person_jumptodest", -1, DJumpToDest},
    {"isdead", "person_isdead", 1, DIsDead},
    {"sethand", "person_sethand", -1, DSetHand},
    {"setweapon", "person_setweapon", -1, DSetWeapon},
    {"getweapon", "person_getweapon", 1, DGetWeapon},
    {"sethintcomponent", "person_sethintcomponent", 3, DSetHintComponent},
    {"cancelhintcomponent", "person_cancelhintcomponent", 1, DCancelHintComponent},
    {"attachobject", "person_attachobject", -1, DAttachObject},
    {"attachobjecttobone", "person_attachobjecttobone", 3, DAttachObjectToBone},
    {"detachobject", "person_detachobject", -1, DDetachObject},
    {"setchartexture", "person_setchartexture", 2, DSetCharTexture},
    {"setalpha", "person_setalpha", 2, DSetAlpha},
    {"sethealthchangedcallback", "person_sethealthchangedcallback", 2, DSetHealthChangedCB},
    {"setenergychangedcallback", "person_setenergychangedcallback", 2, DSetEnergyChangedCB},
    {"changeanimtable", "person_changeanimtable", 2, DChangeAnimTable},
    {"setinvulnerable", "person_setinvulnerable", 2, DFlag<PSF_INVULNERABLE>},
    {"isinvulnerable", "person_isinvulnerable", 1, DIsInvulnerable},
    {"setallowturninganims", "person_setallowturninganims", 2, DFlag<PSF_TURNING_ANIMS>},
    {"switchcharacter", "person_switchcharacter", 3, DSwitchCharacter},
    {"getmovespeed", "person_getmovespeed", 1, DGetMoveSpeed},
    {"setheadturning", "person_setheadturning", 2, DFlag<PSF_HEAD_TURNING>},
    {"setrenderindeathscene", "person_setrenderindeathscene", 2, DFlag<PSF_RENDER_IN_DEATH_SCENE>},
    {"setscale", "person_setscale", -1, DSetScale},
    {"setanimationspeed", "person_setanimationspeed", 2, DSetAnimSpeed},
    {"container", "person_container", 1, DGetContainer},
    {"changedesc", "person_changedesc", 2, DChangeDesc},
    {"setmeshgrouprender", "person_setmeshgrouprender", 3, DSetMeshGroupRender},
    {"setshadowselectionset", "person_setshadowselectionset", 2, DSetShadowSelectionSet},
    {"gettype", "person_gettype", -1, DGetType},
    {"settype", "person_settype", 2, DSetType},
    {"isincapacitated", "person_isincapacitated", 1, DIsIncapacitated},
    {"getaisectorid", "person_getaisectorid", 1, DGetAISectorID},
    {"setdamagemultiplier", "person_setdamagemultiplier", 2, DSetDamageMultiplier},
    {"setdamagefactor", "person_setdamagefactor", 2, DSetDamageFactor},
    {"setbreath", "person_setbreath", 2, DSetBreath},
    {"setphysical", "person_setphysical", 2, DSetPhysical},
    {"isstruggling", "person_isstruggling", 1, DIsStruggling},
    {"getcapsuleradius", "person_getcapsuleradius", 1, DGetCapsuleRadius},
    {"setattackspeed", "person_setattackspeed", 2, DSetAttackSpeed},
    {"isattacking", "person_isattacking", -1, DIsAttacking},
    {"isattackunblockable", "person_isattackunblockable", 1, DIsAttackUnblockable},
    {"isblocking", "person_isblocking", 1, DIsBlocking},
    {"cancelblock", "person_cancelblock", 1, DCancelBlock},
    {"hasshield", "person_hasshield", 1, DHasShield},
    {"setshieldbreakcallback", "person_setshieldbreakcallback", 2, DSetShieldBreakCallback},
    {"setxpcallbacks", "person_setxpcallbacks", 3, DSetXPCallbacks},
    {"dostunned", "person_dostunned", 3, DDoStunned},
    {"forcetoidle", "person_forcetoidle", 1, DForceToIdle},
    {"setvolookup", "person_setvolookup", 2, DSetVOLookup},
    {"enablecheat", "person_enablecheat", 3, DEnableCheat},
    {"isinteracting", "person_isinteracting", 1, DIsInteracting},
    {"dontcull", "person_dontcull", 2, DFlag<PSF_DONT_CULL>},
    {"setgravity", "person_setgravity", 2, DSetGravity},
    {"iscountering", "person_iscountering", 1, DIsCountering},
    {"ishitstate", "person_ishitstate", 1, DIsHitState},
    {"setspeedfactor", "person_setspeedfactor", 2, DSetSpeedFactor},
};
// The third column of a row counts the person as well, as nargs does: 1 takes no argument and 2
// takes one. Bindings with a varying number, such as kill and setscale, have -1 and look at nargs
// themselves. Adding or removing a row means changing the number here.
static_assert(sizeof kRows / sizeof kRows[0] == 86, "the person class has 86 bindings");

// One table serves the whole class, not one per person, so destroying it affects them all.
ScriptClassTable sClassTable;

} // namespace

VM::VMObject* PersonSim::GetKestrelClass() {
    return sClassTable.Get(kRows);
}

void PersonSim::DestroyKestrelClass() {
    sClassTable.Destroy();
}

// mbVOLookupHeld records whether the current pointer carries a lock taken here. Only then is the
// old table unlocked, so a pointer without such a lock is simply replaced.
void PersonSim::HoldVOLookupTable(VM::VMObject* table) {
    VM::VMObject* going = mbVOLookupHeld ? mpVOLookupTable : nullptr;
    mpVOLookupTable = table;
    mbVOLookupHeld = table != nullptr;
    // The new table is locked before the old one is released. Passing the table already held
    // therefore never drops its last lock in between, and the count ends where it began.
    if (table) VM::LockObject(table);
    if (going) VM::UnlockObject(going);
}
