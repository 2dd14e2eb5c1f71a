// The script class "ai": 46 methods by which mission scripts steer an NPC, each also a global
// function with the prefix "ai_".
#include <cmath>
#include <string>

#include "ai/ai_desc.h"
#include "ai/ai_npc.h"
#include "ai/ai_spatial_mgr.h"
#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/script/script_args.h"
#include "core/script/script_class_table.h"
#include "character/person_sim_desc.h"
#include "physics/havok_physics.h"
#include "physics/trigger_mgr.h"
#include "sound/ai_vo_manager.h"

namespace {

// Binds script names to C++ handlers for one NPC. A call reaches its handler through a row of
// kRows, and the handler finds its NPC with Self(), reads its arguments from script stack slot 1
// upward and hands one value back through the result slot. The handlers keep no state of their
// own: they change the NPC's variables, flags, goal manager and world database, or act directly on
// its person, which may be absent. Some changes, such as a fade or a re-evaluation, are only
// flagged here and left to later code. Script angles given as plain numbers are degrees, while the
// NPC stores radians.
constexpr float kPi = 3.14159265f;
// Degrees per radian, about 57.3: multiply on the way out to a script, divide on the way in.
constexpr float kDeg = 180.0f / kPi;
constexpr u32 kVisionCone = 0x0C751B40, kVisionSimple = 0x8C65590E, kVisionSphere = 0x78091523;
constexpr u32 kCanSeeFilter = 18;

// The type is checked again before the static_cast, because the cast itself verifies nothing. Null
// means the call was not made on an NPC.
AiNpc* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(AiNpc::kTypeId));
    return o && o->IsKestrelType(int(AiNpc::kTypeId)) ? static_cast<AiNpc*>(o) : nullptr;
}

// Takes off or adds a single turn, so the result lies within -pi to pi only for inputs within
// three pi of zero. For example 4.712 (270 degrees) becomes -1.571 (-90 degrees).
float WrapOnce(float a) {
    if (a > kPi) a -= 2 * kPi;
    if (a < -kPi) a += 2 * kPi;
    return a;
}

// A mask argument: a string of trigger-type names, or the value's 32 bits.
u32 MaskArg(int slot) {
    // A value that is not a string is passed on as its stored bits, with no numeric conversion.
    const VM::VarType* v = VM::GetStack(slot);
    if (v->type == VM::TYPE_STRING) return u32(TriggerMgr::ParseCollisionFilterStr(v->Object()->Text()));
    return v->value;
}

// Any other type gives null, so passing nil to setdeathcb or setdeletecb clears the callback.
VM::VMObject* FunctionArg(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    return v->type == VM::TYPE_FUNCTION ? v->Object() : nullptr;
}

// Declares npc in the handler's own scope and leaves the handler with nil when there is none. It
// expands to two statements and needs a parameter called result, so it must stand at the top level
// of a handler, never under an unbraced if.
#define NPC_OR_NIL                                                                                               \
    AiNpc* npc = Self();                                                                                         \
    if (!npc) return VM::ReturnNil(result)

void DRemove(int, int result) {
    NPC_OR_NIL;
    npc->RemMission();
    AiSpatialMgr::AiRemoveRequest(npc);
    VM::ReturnNil(result);
}
// Unlike remove, this calls AiRemove instead of filing a request, and does not itself take the NPC
// off its mission. npc is not used after the call.
void DDestroy(int, int result) {
    NPC_OR_NIL;
    AiSpatialMgr::AiRemove(npc);
    VM::ReturnNil(result);
}
void DRemoveFromMission(int, int result) {
    NPC_OR_NIL;
    npc->RemMission();
    VM::ReturnNil(result);
}
void DForceUpdate(int, int result) {
    NPC_OR_NIL;
    npc->mGoalMgr.Reset();
    // Only marks the NPC; the re-evaluation happens when the flag is next read, not during this
    // script call.
    npc->mnAiFlags |= AiNpc::kReevaluate;
    VM::ReturnNil(result);
}
void DSetForceDecision(int, int result) {
    NPC_OR_NIL;
    if (VM::GetAsBool(1))
        npc->mnAiFlags |= AiNpc::kForceDecision;
    else
        npc->mnAiFlags &= ~AiNpc::kForceDecision;
    VM::ReturnNil(result);
}
void DIsForceDecision(int, int result) {
    NPC_OR_NIL;
    VM::ReturnBool(result, (npc->mnAiFlags & AiNpc::kForceDecision) != 0);
}

// Switches the NPC to a class and restarts its goals from that class's two function keys. With a
// null class the goal manager is still initialised, with zero keys, but the listener's masks and
// radius keep their earlier values.
void ApplyClass(AiNpc* npc, const AiClassDesc* cls) {
    npc->mVars.SetClass(cls);
    // Reads back what mVars holds, so that goals, masks and radius follow the stored class and not
    // the argument.
    cls = npc->mVars.classDesc;
    npc->mGoalMgr.Init(npc, cls ? int(cls->function) : 0, cls ? int(cls->init) : 0);
    if (!cls) return;
    // Each attitude gets one mask combining faction and object bits: 0x1 and 0x4 would give 0x5.
    npc->mWorldDb.SetListenerMasks(cls->friendsFaction | cls->friendsObjects, cls->enemiesFaction | cls->enemiesObjects,
                                   cls->neutralFaction | cls->neutralObjects);
    if (npc->mWorldDb.mpListener) npc->mWorldDb.mpListener->UpdRadius(cls->range);
}

// Treats an absent field and a nil one alike, so callers change only what the script's table
// really gives.
const VM::VarType* Field(VM::VMObject* t, const char* name) {
    const VM::VarType* v = VM::GetTableVar(t, Cinder::Crc32(name));
    return v && v->type != VM::TYPE_NIL ? v : nullptr;
}

// A priority from a script: a finite number whose whole part is 0 to 255 (the NPC's byte); anything else is
// reported and refused.
bool Priority(const VM::VarType* v, u8* out) {
    // NaN stands in for a value that is not a number, so the isfinite test below refuses both
    // cases at once.
    const float f = v->type == VM::TYPE_NUMBER ? v->Number() : NAN;
    // The bounds are exclusive because int() cuts toward zero: -0.5 gives 0, 255.9 gives 255, and
    // 256 is refused. Testing before the cast matters, since converting a float that does not fit
    // the integer type is undefined. On refusal out is not written.
    if (std::isfinite(f) && f > -1.0f && f < 256.0f) {
        *out = u8(int(f));
        return true;
    }
    char text[64];
    // The text can be null for some values; the message then shows the type's name, with the index
    // masked to 0 to 7.
    const char* shown = VM::Var2String(v, text);
    VM::Error("%s - Error, the priority %s is not 0 to 255", ScriptArg::RunningName(),
              shown ? shown : VM::apzTypes[v->type & 7]);
    return false;
}

// Applies a table of optional settings one by one. A missing field leaves its setting alone, and a
// bad vision mode or priority is reported without stopping the rest, so the change is not all or
// nothing.
void DChangeClass(int, int result) {
    NPC_OR_NIL;
    if (!VM::IsTable(1)) return VM::ReturnNil(result);
    VM::VMObject* t = VM::GetTable(1);
    PersonSim* p = npc->GetPersonSim();
    // The NPC and its person each hold a name, so both are set together.
    if (const VM::VarType* v = Field(t, "name")) {
        npc->SetName(int(v->value));
        if (p) p->SetName(int(v->value));
    }
    // The lookup result goes to ApplyClass even when null, which restarts the goals with zero
    // keys. The person field below differs: a null description there is ignored.
    if (const VM::VarType* v = Field(t, "aiclass"))
        ApplyClass(npc, static_cast<const AiClassDesc*>(DescMgr::FindID(int(v->value), int(kAiClassType))));
    if (const VM::VarType* v = Field(t, "visionmode")) {
        if (v->value == kVisionCone)
            npc->mWorldDb.SetVisionMode(0);
        else if (v->value == kVisionSimple)
            npc->mWorldDb.SetVisionMode(1);
        else if (v->value == kVisionSphere)
            npc->mWorldDb.SetVisionMode(2);
        else
            VM::Error("Mission::DAiCreateTable - Error, table.visionmode unrecognized mode!");
    }
    if (const VM::VarType* v = Field(t, "person"))
        if (p)
            if (auto* d = static_cast<const PersonSimDesc*>(DescMgr::FindID(int(v->value), int(Cinder::Crc32("person").Value()))))
                p->ChangeDesc(d);
    // Comes after the person's description, so an animation table named explicitly is applied
    // last, on top of whatever ChangeDesc did.
    if (const VM::VarType* v = Field(t, "animtable"))
        if (p) p->ChangeAnimTable(int(v->value));
    // Rows with a name are looked up by its hash; the row without one uses its key directly.
    struct {
        const char* name;
        u32 key;
        VM::VMObject** slot;
    } callbacks[] = {{"deathcb", 0, &npc->mVars.deathCallback},
                     {"deletecb", 0, &npc->mVars.deleteCallback},
                     {nullptr, AiNpc::kVoLookupKey, &npc->mVars.voLookup}};
    for (auto& c : callbacks) {
        const VM::VarType* v = VM::GetTableVar(t, c.name ? Cinder::Crc32(c.name).Value() : c.key);
        if (!v || v->type == VM::TYPE_NIL) continue;
        // A field that is present but not a function, such as false, clears the callback, while
        // nil or no field keeps the old one. This differs from setdeathcb, where nil clears.
        AiNpc::SetCallback(c.slot, v->type == VM::TYPE_FUNCTION ? v->Object() : nullptr);
    }
    u8 priority;
    // The && keeps SetPrio from running with an unset priority when the value was refused.
    if (const VM::VarType* v = Field(t, "priority"); v && Priority(v, &priority)) npc->SetPrio(priority);
    npc->mnKind = 4;
    VM::ReturnNil(result);
}

// Restarts the goal manager with two keys from the script, in the places where ApplyClass passes
// the class's function and init. The class, masks and vision mode stay as they are.
void DChangeGoal(int, int result) {
    NPC_OR_NIL;
    npc->mGoalMgr.Init(npc, int(DScriptMgr::GetKeyArg(1)), int(DScriptMgr::GetKeyArg(2)));
    VM::ReturnNil(result);
}
void DSetDeathCB(int, int result) {
    NPC_OR_NIL;
    AiNpc::SetCallback(&npc->mVars.deathCallback, FunctionArg(1));
    VM::ReturnNil(result);
}
void DSetDeleteCB(int, int result) {
    NPC_OR_NIL;
    AiNpc::SetCallback(&npc->mVars.deleteCallback, FunctionArg(1));
    VM::ReturnNil(result);
}

// User data: 0-2 add to friends, enemies, neutral; 3-5 take away.
void DFaction(int, int result) {
    NPC_OR_NIL;
    // One handler serves six rows of kRows, told apart by this number. For example 4 removes from
    // list 4 - 3 = 1, the enemies, and 1 adds to that same list.
    const int which = int(uintptr_t(VM::GetCurrentFunctionUserdata()));
    TriggerListener* l = npc->mWorldDb.mpListener;
    if (l) {
        const u32 mask = MaskArg(1);
        if (which < 3)
            l->AddCollisionFilter(int(mask), which);
        else
            l->RemCollisionFilter(int(mask), which - 3);
        // Marks the factions as changed, since the listener's filter was altered directly here.
        npc->mWorldDb.mnFactionsDirty |= AiWorldDb::kFactionsDirty;
    }
    VM::ReturnNil(result);
}

void DIsDead(int, int result) {
    NPC_OR_NIL;
    VM::ReturnBool(result, npc->GetPersonSim() && npc->GetPersonSim()->IsDead());
}
// True for either flag: a held NPC counts as stuck too.
void DIsStuck(int, int result) {
    NPC_OR_NIL;
    VM::ReturnBool(result, (npc->mVars.flags & (AiNpcVariables::kHeld | AiNpcVariables::kStuck)) != 0);
}
void DGetHomeAngle(int, int result) {
    NPC_OR_NIL;
    VM::ReturnNumber(result, WrapOnce(npc->mVars.homeYaw) * kDeg);
}
// Accepts degrees or a position table. A number is converted, so 90 is stored as about 1.571; if
// it is refused, the old yaw stays. From a table only the angle is taken, and it is stored without
// conversion.
void DSetHomeAngle(int, int result) {
    NPC_OR_NIL;
    float yaw;
    if (VM::IsNumber(1)) {
        if (ScriptArg::Number(1, &yaw)) npc->mVars.homeYaw = yaw / kDeg;
    } else if (VM::IsTable(1)) {
        V_t pos;
        float angle = 0;
        DScriptMgr::Table2PosAngle(VM::GetTable(1), &pos, &angle);
        npc->mVars.homeYaw = angle;
    } else {
        VM::Error("ERROR: no number or position table passed in!\n");
    }
    VM::ReturnNil(result);
}
void DHome2AngleDif(int, int result) {
    NPC_OR_NIL;
    PersonSim* p = npc->GetPersonSim();
    float d = npc->mVars.homeYaw - (p ? p->mfAngle : 0);
    // Takes the short way round. With home at 170 degrees and the person facing -170, the
    // difference of 340 becomes 340 - 360 = -20, reported as 20. One turn is removed at most, so
    // the answer stays within 180 only while the two yaws are no more than 540 degrees apart.
    if (std::fabs(d) > kPi) d = (std::fabs(d) - 2 * kPi) * (d >= 0 ? 1.0f : -1.0f);
    VM::ReturnNumber(result, std::fabs(d) * kDeg);
}
void DGetHomePosition(int, int result) {
    NPC_OR_NIL;
    VM::ReturnTable(result, DScriptMgr::PosAngle2Table(&npc->mVars.homePos, npc->mVars.homeYaw));
}
void DSetHomePosition(int, int result) {
    NPC_OR_NIL;
    // The null angle means the table's heading is not read, so homeYaw is kept.
    if (VM::IsTable(1)) DScriptMgr::Table2PosAngle(VM::GetTable(1), &npc->mVars.homePos, nullptr);
    VM::ReturnNil(result);
}
// Straight-line distance including height: offsets of 3, 0 and 4 give 5. An NPC with no position
// also gives 0, which a script cannot tell from standing exactly at home.
void DHome2PositionLen(int, int result) {
    NPC_OR_NIL;
    const V_t* at = npc->GetPosition();
    if (!at) return VM::ReturnNumber(result, 0);
    const V_t& h = npc->mVars.homePos;
    VM::ReturnNumber(result, std::sqrt((at->x - h.x) * (at->x - h.x) + (at->y - h.y) * (at->y - h.y) +
                                       (at->z - h.z) * (at->z - h.z)));
}
void DSetPriority(int, int result) {
    NPC_OR_NIL;
    float given;
    u8 priority;
    // Both checks must pass, the argument check and then the range check on the raw stack value;
    // otherwise the old priority stays.
    if (ScriptArg::Number(1, &given) && Priority(VM::GetStack(1), &priority)) npc->mnPriority = priority;
    VM::ReturnNil(result);
}
void DSetForceRayCast(int, int result) {
    NPC_OR_NIL;
    PersonSim* p = npc->GetPersonSim();
    // An NPC spawned non-physical takes the else branch even when the script asks for true. The
    // person's two ray-cast flags are switched as an opposite pair, so neither branch leaves both
    // set.
    if (VM::GetAsBool(1) && !(npc->mnAiFlags & AiNpc::kSpawnedNonPhysical)) {
        npc->mnAiFlags |= AiNpc::kForcedRayCast;
        if (p) p->SetFlag(PSF_FORCE_RAYCAST), p->ClrFlag(PSF_NO_RAYCAST);
    } else {
        npc->mnAiFlags &= ~AiNpc::kForcedRayCast;
        if (p) p->ClrFlag(PSF_FORCE_RAYCAST), p->SetFlag(PSF_NO_RAYCAST);
    }
    VM::ReturnNil(result);
}
void DIsForceRayCast(int, int result) {
    NPC_OR_NIL;
    VM::ReturnBool(result, (npc->mnAiFlags & AiNpc::kForcedRayCast) != 0);
}
void DSetIgnoreAvoidance(int, int result) {
    NPC_OR_NIL;
    const VM::VarType* v = VM::GetStack(1);
    // Only true or exactly 1 switches this on; any other value, including 2, switches it off.
    const bool on = (v->type == VM::TYPE_BOOLEAN && v->value) || (v->type == VM::TYPE_NUMBER && v->Number() == 1);
    if (on)
        npc->mVars.flags |= AiNpcVariables::kIgnoreAvoidance;
    else
        npc->mVars.flags &= u16(~AiNpcVariables::kIgnoreAvoidance);
    VM::ReturnNil(result);
}
// Answers whether enemies are near, so it negates the "clear" test. A missing person, position or
// radius gives false, the same answer as an empty area. A person without a description is tested
// with group 0.
void DCheckAreaForEnemies(int, int result) {
    NPC_OR_NIL;
    PersonSim* p = npc->GetPersonSim();
    const V_t* at = npc->GetPosition();
    float radius;
    if (!p || !at || !ScriptArg::Number(1, &radius)) return VM::ReturnBool(result, 0);
    const u32 group = p->mpDesc ? p->mpDesc->triggerGroup : 0;
    VM::ReturnBool(result, !AiSpatialMgr::IsPositionClearOfEnemies(at, radius, group));
}
void DPerson(int, int result) {
    NPC_OR_NIL;
    PersonSim* p = npc->GetPersonSim();
    VM::ReturnTable(result, p ? p->GetKestrelTable() : nullptr);
}
void DIsAlert(int, int result) {
    NPC_OR_NIL;
    VM::ReturnBool(result, npc->GetPersonSim() && npc->GetPersonSim()->mnState == PS_ALERT);
}
void DBeam(int, int result) {
    NPC_OR_NIL;
    PersonSim* p = npc->GetPersonSim();
    if (!p || !VM::IsTable(1)) return VM::ReturnNil(result);
    V_t pos;
    float angle = 0;
    DScriptMgr::Table2PosAngle(VM::GetTable(1), &pos, &angle);
    // Must come before the map calls below, which look up the sector from the person's new mvPos.
    p->Beam(&pos, angle, 1);
    // With no owner of the facing, the target yaw is set to the new heading; otherwise the target
    // from before the beam would remain. A facing that has an owner is left to it.
    if (npc->mVars.faceOwner == 0) {
        npc->mVars.turnRate = kPi;
        npc->mVars.faceYaw = angle;
    }
    // a mapped NPC takes the sector it now stands in with that sector's ground
    if (npc->mnAiFlags & AiNpc::kByPosition)
        npc->ConnectToPosition(&p->mvPos);
    else
        npc->ConnectToAreaMap(&p->mvPos);
    // Runs after the connection above because it takes its sector from mVars.sectorId.
    npc->UpdateMapAreaEdges(int(npc->mVars.sectorId));
    VM::ReturnNil(result);
}
// The heading in the returned table is a constant 0; scripts get the facing from the angle method.
// Without a position the origin is returned.
void DPosition(int, int result) {
    NPC_OR_NIL;
    const V_t* at = npc->GetPosition();
    const V_t zero{};
    VM::ReturnTable(result, DScriptMgr::PosAngle2Table(at ? at : &zero, 0));
}
void DAngle(int, int result) {
    NPC_OR_NIL;
    PersonSim* p = npc->GetPersonSim();
    VM::ReturnNumber(result, p ? WrapOnce(p->mfAngle) * kDeg : 0);
}
void DInZone(int, int result) {
    NPC_OR_NIL;
    PersonSim* p = npc->GetPersonSim();
    VM::ReturnBool(result, p && p->IsInZone(int(DScriptMgr::GetKeyArg(1))));
}
void DInSector(int, int result) {
    NPC_OR_NIL;
    u32 sector;
    const V_t* at = npc->GetPosition();
    // Only whether a sector was found matters here; its id is discarded.
    VM::ReturnBool(result, at && MapArea_SectorCloseBy(at, &sector));
}
// Ignored while forcemood holds the mood, and in that case the argument is not even read.
void DSetMood(int, int result) {
    NPC_OR_NIL;
    int mood;
    if (!(npc->mnAiFlags & AiNpc::kForcedMood) && npc->GetPersonSim() && ScriptArg::Int(1, &mood))
        npc->GetPersonSim()->mnMood = mood;
    VM::ReturnNil(result);
}
// A number sets the mood and locks it against setmood; any other type releases the lock but leaves
// the current mood in place. The lock is taken even when there is no person to receive the mood.
void DForceMood(int, int result) {
    NPC_OR_NIL;
    int mood;
    if (VM::IsNumber(1)) {
        if (!ScriptArg::Int(1, &mood)) return VM::ReturnNil(result); // refused, the mood kept
        if (npc->GetPersonSim()) npc->GetPersonSim()->mnMood = mood;
        npc->mnAiFlags |= AiNpc::kForcedMood;
    } else {
        npc->mnAiFlags &= ~AiNpc::kForcedMood;
    }
    VM::ReturnNil(result);
}
// attach(container, [rotate, move, perpendicular, physics off]): rides the named container; perpendicular,
// the person takes the container's whole orientation (as a player's attach does).
void DAttach(int nargs, int result) {
    NPC_OR_NIL;
    PersonSim* p = npc->GetPersonSim();
    ComponentContainer* c = ComponentContainerMgr::FindContainer(int(DScriptMgr::GetKeyArg(1)));
    // The count includes the NPC in slot 0, so a call giving a container and rotate has nargs 3
    // and slot 2 is present. Slots not given take the fallback.
    auto arg = [&](int slot, int otherwise) { return nargs > slot ? ScriptArg::IntOr(slot, otherwise) : otherwise; };
    if (p && c) {
        // Script slots 2, 3 and 5 are passed here; slot 4 is handled below as a flag. Physics off
        // defaults to 1, rotate and move to 0.
        p->DoAttach(c, arg(2, 0), arg(3, 0), arg(5, 1), nullptr, 1);
        // A missing or nil argument keeps the flag as an earlier attach left it. Numbers are
        // tested against zero and not passed to GetBool.
        if (nargs > 4 && !VM::IsNil(4)) {
            const bool on = VM::IsNumber(4) ? VM::GetNumber(4) != 0 : VM::GetBool(4) != 0;
            if (on)
                p->SetFlag(PSF_PERPENDICULAR_ATTACH);
            else
                p->ClrFlag(PSF_PERPENDICULAR_ATTACH);
        }
    }
    VM::ReturnNil(result);
}
void DDetach(int, int result) {
    NPC_OR_NIL;
    if (PersonSim* p = npc->GetPersonSim()) p->DoDetach();
    VM::ReturnNil(result);
}
// The callback and the flag are optional: a second argument that is not a function counts as none,
// and a missing flag is 0.
void DPlayVo(int nargs, int result) {
    NPC_OR_NIL;
    const int flag = nargs > 3 ? ScriptArg::IntOr(3, 0) : 0;
    AiVoManager::Play(npc->GetPosition(), npc, npc->mVars.voLookup, Cinder::Crc32::FromKey(DScriptMgr::GetKeyArg(1)),
                      nargs > 2 ? FunctionArg(2) : nullptr, flag);
    VM::ReturnNil(result);
}
void DQueueVo(int, int result) {
    NPC_OR_NIL;
    AiVoManager::QueuePlay(npc->GetPosition(), npc, npc->mVars.voLookup, Cinder::Crc32::FromKey(DScriptMgr::GetKeyArg(1)),
                           1);
    VM::ReturnNil(result);
}
void DFlushVo(int, int result) {
    // Empties the queue as well as stopping playback. Both calls take the NPC's position, as
    // playvo and queuevo do, and not the NPC itself.
    NPC_OR_NIL;
    AiVoManager::FlushQueue(npc->GetPosition());
    AiVoManager::Stop(npc->GetPosition());
    VM::ReturnNil(result);
}
void DChangeVoLookupTable(int, int result) {
    NPC_OR_NIL;
    // Anything but a table passes null to the person.
    if (npc->GetPersonSim()) npc->GetPersonSim()->ChangeVOLookupTable(VM::IsTable(1) ? VM::GetTable(1) : nullptr);
    VM::ReturnNil(result);
}
// Sets only the goal of the fade and raises the flag that starts it; the person's alpha is not
// touched here. A refused argument changes neither.
void DSetTargetAlpha(int, int result) {
    NPC_OR_NIL;
    float alpha;
    if (ScriptArg::Number(1, &alpha)) {
        npc->mfTargetAlpha = alpha;
        npc->mnAiFlags |= AiNpc::kFading;
    }
    VM::ReturnNil(result);
}
// True when a ray from the person's head to the point hits nothing that the filter lets through.
// Facing, vision mode and range play no part. Without a person or a position table the answer is
// false.
void DCanSeePos(int, int result) {
    NPC_OR_NIL;
    PersonSim* p = npc->GetPersonSim();
    if (!p || !VM::IsTable(1)) return VM::ReturnBool(result, 0);
    V_t head, pos;
    p->GetHeadPosition(&head);
    DScriptMgr::Table2PosAngle(VM::GetTable(1), &pos, nullptr);
    VM::ReturnBool(result, !HavokPhysics::DoRayCast(&head, &pos, kCanSeeFilter, nullptr, nullptr, nullptr));
}

// The count in each row includes the NPC itself, so 1 means no further arguments and changegoal's
// 3 covers slots 1 and 2; -1 marks a variable count, for handlers that read nargs. The last column
// is the user data, which only DFaction reads.
const ScriptClassRow kRows[] = {
    {"remove", "ai_remove", 1, DRemove, 0},
    {"destroy", "ai_destroy", 1, DDestroy, 0},
    {"removefrommission", "ai_removefrommission", 1, DRemoveFromMission, 0},
    {"forceupdate", "ai_forceupdate", 1, DForceUpdate, 0},
    {"setforcedecision", "ai_setforcedecision", 2, DSetForceDecision, 0},
    {"isforcedecision", "ai_isforcedecision", 1, DIsForceDecision, 0},
    {"changeclass", "ai_changeclass", 2, DChangeClass, 0},
    {"changegoal", "ai_changegoal", 3, DChangeGoal, 0},
    {"setdeathcb", "ai_setdeathcb", 2, DSetDeathCB, 0},
    {"setdeletecb", "ai_setdeletecb", 2, DSetDeleteCB, 0},
    {"addfactionfriends", "ai_addfactionfriends", 2, DFaction, 0},
    {"addfactionenemies", "ai_addfactionenemies", 2, DFaction, 1},
    {"addfactionneutral", "ai_addfactionneutral", 2, DFaction, 2},
    {"remfactionfriends", "ai_remfactionfriends", 2, DFaction, 3},
    {"remfactionenemies", "ai_remfactionenemies", 2, DFaction, 4},
    {"remfactionneutral", "ai_remfactionneutral", 2, DFaction, 5},
    {"isdead", "ai_isdead", 1, DIsDead, 0},
    {"isstuck", "ai_isstuck", 1, DIsStuck, 0},
    {"gethomeangle", "ai_gethomeangle", 1, DGetHomeAngle, 0},
    {"sethomeangle", "ai_sethomeangle", 2, DSetHomeAngle, 0},
    {"home2angledif", "ai_home2angledif", 1, DHome2AngleDif, 0},
    {"gethomeposition", "ai_gethomeposition", 1, DGetHomePosition, 0},
    {"sethomeposition", "ai_sethomeposition", 2, DSetHomePosition, 0},
    {"home2positionlen", "ai_home2positionlen", 1, DHome2PositionLen, 0},
    {"setpriority", "ai_setpriority", 2, DSetPriority, 0},
    {"setforceraycast", "ai_setforceraycast", 2, DSetForceRayCast, 0},
    {"isforceraycast", "ai_isforceraycast", 1, DIsForceRayCast, 0},
    {"setignoreavoidance", "ai_setignoreavoidance", 2, DSetIgnoreAvoidance, 0},
    {"checkareaforenemies", "ai_checkareaforenemies", 2, DCheckAreaForEnemies, 0},
    {"person", "ai_person", 1, DPerson, 0},
    {"isalert", "ai_isalert", 1, DIsAlert, 0},
    {"beam", "ai_beam", 2, DBeam, 0},
    {"position", "ai_position", 1, DPosition, 0},
    {"angle", "ai_angle", 1, DAngle, 0},
    {"inzone", "ai_inzone", 2, DInZone, 0},
    {"insector", "ai_insector", 1, DInSector, 0},
    {"setmood", "ai_setmood", 2, DSetMood, 0},
    {"forcemood", "ai_forcemood", 2, DForceMood, 0},
    {"attach", "ai_attach", -1, DAttach, 0},
    {"detach", "ai_detach", 1, DDetach, 0},
    {"playvo", "ai_playvo", -1, DPlayVo, 0},
    {"queuevo", "ai_queuevo", 2, DQueueVo, 0},
    {"flushvo", "ai_flushvo", 1, DFlushVo, 0},
    {"changevolookuptable", "ai_changevolookuptable", 2, DChangeVoLookupTable, 0},
    {"settargetalpha", "ai_settargetalpha", 2, DSetTargetAlpha, 0},
    {"canseepos", "ai_canseepos", 2, DCanSeePos, 0},
};
// Adding or removing a row means changing this number too, or the build stops.
static_assert(sizeof kRows / sizeof kRows[0] == 46, "the class has 46 methods");

// The one class table shared by all NPCs: GetKestrelClass fetches the script class from it and
// DestroyKestrelClass tears it down.
ScriptClassTable sClassTable;

} // namespace

VM::VMObject* AiNpc::GetKestrelClass() {
    return sClassTable.Get(kRows);
}

void AiNpc::DestroyKestrelClass() {
    sClassTable.Destroy();
}
