// The functions by which a goal script builds its plan: each builds one action for the NPC whose
// goals run and appends it to that NPC's plan; two more propose a goal and test a position.
#include <cmath>

#include "ai/ai_actions.h"
#include "ai/ai_npc.h"
#include "ai/ai_spatial_mgr.h"
#include "ai/ai_world_db.h"
#include "ai/ai_world_db_script.h"
#include "core/script/script_mgr.h"
#include "core/script/script_args.h"

namespace {

// Scripts give angles in degrees; DFace multiplies them by this, so 90 becomes about 1.57.
constexpr float kDegToRad = 3.14159265f / 180.0f;
constexpr u32 kSequential = Cinder::Crc32("sequential").Value();
constexpr u32 kRandom = Cinder::Crc32("random").Value();

// Null while no NPC is current; the functions that build actions leave early in that case through
// VARS_OR_NIL.
AiNpcVariables* Vars() {
    return AiNpc::spAiNpc ? &AiNpc::spAiNpc->mVars : nullptr;
}

// A null action is dropped, so a caller can pass on a failed or skipped construction untested.
void Add(ActionBase* a) {
    if (a && AiNpc::spAiNpc) AiNpc::spAiNpc->mGoalMgr.mPlan.AddAction(a);
}

// The buffer is shared and overwritten by the next call, so the text has to be used at once, as
// the error messages do.
const char* Name() {
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", AiNpc::spAiNpc ? AiNpc::spAiNpc->GetName() : 0u);
    return buf;
}

float Num(int slot, float fallback = 0) {
    return ScriptArg::NumberOr(slot, fallback);
}
int Int(int slot, int fallback = 0) {
    return ScriptArg::IntOr(slot, fallback);
}
// Hands out the stored 32 bits without a type check or conversion, which suits userdata keys and
// booleans; nil gives 0. Numbers go through Num or Int.
u32 Raw(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    return v->type == VM::TYPE_NIL ? 0 : v->value;
}

// The type is tested before the cast, so an object of another type gives null and not a wrongly
// typed pointer.
AiWorldDbEntry* Entry(int slot) {
    KestrelObject* o = KestrelObject::GetThis(VM::GetStack(slot), int(AiWorldDbEntry::kTypeId));
    return o && o->IsKestrelType(int(AiWorldDbEntry::kTypeId)) ? static_cast<AiWorldDbEntry*>(o) : nullptr;
}

// An object (entry) or a position table: 0 neither, 1 entry, 2 position.
int Target(int slot, AiWorldDbEntry** e, V_t* p) {
    if (!VM::IsTable(slot)) return 0;
    // This key tells the table of an object from a plain position table. An object that is no
    // AiWorldDbEntry ends as 0 and is not tried as a position.
    if (VM::GetTableVar(VM::GetTable(slot), Cinder::Crc32("_kestrelobject"))) {
        *e = Entry(slot);
        return *e ? 1 : 0;
    }
    DScriptMgr::Table2PosAngle(VM::GetTable(slot), p, nullptr);
    // A table with an infinite or NaN coordinate counts as no target, which keeps such values out
    // of the actions. p has been written by then, so callers must go by the result.
    return std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z) ? 2 : 0;
}

// Declares v and may return from the function it stands in, so it fits functions returning void
// with a parameter called result. The use supplies the last semicolon.
#define VARS_OR_NIL                                                                                          \
    AiNpcVariables* v = Vars();                                                                              \
    if (!v) return VM::ReturnNil(result)

// Constructor arguments are deduced from the values passed, so call sites cast where the exact
// type matters, as with const V_t* for a position. A null from the pool ends in Add.
template <class T, class... A> void Build(A... args) {
    Add(ActionMemPool::New<T>(args...));
}

// At most one of the two builds runs; with k at 0 the plan stays as it was and no error is raised.
// p is a local, so its address is good only until this function returns.
void DSetPos(int, int result) {
    VARS_OR_NIL;
    AiWorldDbEntry* e = nullptr;
    V_t p{};
    const int k = Target(0, &e, &p);
    if (k == 1) Build<MovSetPos>(v, e);
    if (k == 2) Build<MovSetPos>(v, static_cast<const V_t*>(&p));
    VM::ReturnNil(result);
}

void DSetPosClosest(int nargs, int result) {
    VARS_OR_NIL;
    AiWorldDbEntry* e = nullptr;
    V_t p{};
    // The slot is read only when the script passed it; otherwise side is 0.
    const int side = nargs > 1 ? int(Raw(1) != 0) : 0;
    const int k = Target(0, &e, &p);
    if (k == 1) Build<MovSetPosClosest>(v, e, side);
    if (k == 2) Build<MovSetPosClosest>(v, static_cast<const V_t*>(&p), side);
    VM::ReturnNil(result);
}

void DSetPosBackOff(int nargs, int result) {
    VARS_OR_NIL;
    // The distance is 10 both when the argument is left out and when it is not a number. Without
    // an entry nothing is built.
    if (AiWorldDbEntry* e = Entry(0)) Build<MovSetPosBackOff>(v, e, nargs > 1 ? Num(1, 10.0f) : 10.0f);
    VM::ReturnNil(result);
}

void DSetPosHome(int, int result) {
    VARS_OR_NIL;
    Build<ActionSetPosHome>(v);
    VM::ReturnNil(result);
}

void DSetPosInteract(int, int result) {
    VARS_OR_NIL;
    Build<MovSetPosInteract>(v, int(Raw(0)));
    VM::ReturnNil(result);
}

void DInteract(int, int result) {
    VARS_OR_NIL;
    Build<MovInteract>(v, int(Raw(0)));
    VM::ReturnNil(result);
}

void DMoveTo(int nargs, int result) {
    VARS_OR_NIL;
    // Two script names share this function; the userdata set in kRows, 1 for mov_movetoflexible
    // and 0 for mov_moveto, tells them apart.
    const bool flexible = VM::GetCurrentFunctionUserdata() != nullptr;
    if (nargs != 4) {
        VM::Error("AiScriptActions::GetMoveToParameters Ai[%s] -> ERROR: wrong number of arguments!\n", Name());
        return VM::ReturnNil(result);
    }
    // Both forms demand four arguments, but slot 2 reaches only MovMoveTo. Slot 3 goes ahead of
    // slot 1 in the constructors, and 0.5 is fixed.
    if (flexible)
        Build<MovMoveToFlexible>(v, Num(0), 0.5f, Num(3), Int(1));
    else
        Build<MovMoveTo>(v, Num(0), 0.5f, Num(3), Int(1), Int(2));
    VM::ReturnNil(result);
}

void DMacroMoveToFace(int nargs, int result) {
    VARS_OR_NIL;
    if (nargs != 5) {
        VM::Error("AiBackupMgr::DMacroMoveToFace Ai[%s] -> ERROR: wrong number of arguments!\n", Name());
        return VM::ReturnNil(result);
    }
    AiWorldDbEntry* e = nullptr;
    V_t p{};
    const int k = Target(3, &e, &p);
    // Leaves before the first allocation, so there is nothing to give back to the pool.
    if (!k) return VM::ReturnNil(result);
    MovMoveTo* move = ActionMemPool::New<MovMoveTo>(v, Num(0), 0.5f, Num(2), Int(4), 0);
    GenFace* face = k == 1 ? ActionMemPool::New<GenFace>(v, e, Num(0), 0.0f)
                           : ActionMemPool::New<GenFace>(v, static_cast<const V_t*>(&p), Num(0), 0.0f);
    // The macro needs both parts. If one of the three allocations fails, the parts go back to the
    // pool here, as no macro has taken them over, and Add ignores the null.
    MacroMoveToFace* macro = move && face ? ActionMemPool::New<MacroMoveToFace>(v, move, face) : nullptr;
    if (!macro) {
        ActionMemPool::DeleteAction(move);
        ActionMemPool::DeleteAction(face);
    }
    Add(macro);
    VM::ReturnNil(result);
}

void DJumpTo(int, int result) {
    VARS_OR_NIL;
    AiWorldDbEntry* e = nullptr;
    V_t p{};
    const int k = Target(0, &e, &p);
    if (k == 1) Build<MovJumpTo>(v, e, int(Raw(1)), Num(2), Num(3));
    if (k == 2) Build<MovJumpTo>(v, static_cast<const V_t*>(&p), int(Raw(1)), Num(2), Num(3));
    VM::ReturnNil(result);
}

void DMoveAround(int nargs, int result) {
    VARS_OR_NIL;
    if (AiWorldDbEntry* e = Entry(0))
        Build<MovAround>(v, e, nargs > 1 ? Int(1) : 0, nargs > 2 ? Num(2) : 0.0f, nargs > 3 ? Num(3) : 0.0f, 0.0f);
    VM::ReturnNil(result);
}

void DIdle(int, int result) {
    VARS_OR_NIL;
    // The same action as DPlayAnimation builds, with animation, intro, outro, loops and force all
    // 0.
    Build<ActionPlayAnimation>(v, 0, 0, 0, 0, 0);
    VM::ReturnNil(result);
}

void DPlayAnimation(int nargs, int result) {
    VARS_OR_NIL;
    int anim = 0, intro = 0, outro = 0, loops = 1, force = 0;
    // Enters at the number of arguments and falls through to the lower slots: with 4, loops comes
    // from slot 3, intro and outro from 1 and 2, then the animation from slot 0. Intro and outro
    // are set as a pair or stay 0. A count of 2 has no case and is reported.
    switch (nargs) {
    case 5:
        if (VM::GetStack(4)->type == VM::TYPE_BOOLEAN) force = int(VM::GetStack(4)->value != 0);
        [[fallthrough]];
    case 4:
        if (VM::IsNumber(3)) loops = Int(3, 1);
        [[fallthrough]];
    case 3:
        if (VM::IsUserdata(1) && VM::IsUserdata(2)) {
            intro = int(Raw(1));
            outro = int(Raw(2));
        }
        [[fallthrough]];
    case 1:
        anim = int(Raw(0));
        [[fallthrough]];
    case 0:
        break;
    default:
        VM::Error("AiBackupMgr::PlayAnimation Ai[%s] -> ERROR: wrong number of arguments!\n", Name());
        break;
    }
    Build<ActionPlayAnimation>(v, anim, intro, outro, loops, force);
    VM::ReturnNil(result);
}

void DPlayAnimations(int nargs, int result) {
    VARS_OR_NIL;
    if (nargs != 4) {
        VM::Error("AiBackupMgr::PlayAnimation Ai[%s] -> ERROR: wrong number of arguments!\n", Name());
        return VM::ReturnNil(result);
    }
    int order = 0;
    // Order is 0 for sequential and 1 for random. An unknown userdata is reported and plays as
    // sequential, as does an argument that is no userdata.
    if (VM::IsUserdata(1)) {
        if (Raw(1) == kRandom)
            order = 1;
        else if (Raw(1) != kSequential)
            VM::Error("AiScriptActions::PlayAnimation Ai[%s] -> ERROR: 2nd argument isn't a recoginzed userdata put "
                      "'sequential' or 'random' here!\n",
                      Name());
    }
    const int repeats = VM::IsNumber(2) ? Int(2) : 0;
    const int force = VM::GetStack(3)->type == VM::TYPE_BOOLEAN ? int(VM::GetStack(3)->value != 0) : 0;
    // A first argument that is no table passes a null list to the action.
    Build<ActionPlayAnimation>(v, VM::IsTable(0) ? VM::GetTable(0) : static_cast<VM::VMObject*>(nullptr), order,
                               repeats, force);
    VM::ReturnNil(result);
}

void DAttackMelee(int, int result) {
    VARS_OR_NIL;
    // The target may be missing: nil, or an object that is no entry, still builds the action, with
    // a null entry. DBlock does the same.
    Build<ActAttackMelee>(v, VM::IsNil(0) ? nullptr : Entry(0), Num(1), int(Raw(2)));
    VM::ReturnNil(result);
}

void DBlock(int, int result) {
    VARS_OR_NIL;
    Build<ActBlock>(v, VM::IsNil(0) ? nullptr : Entry(0), int(Raw(1) != 0 && !VM::IsNil(1)));
    VM::ReturnNil(result);
}

void DThrow(int, int result) {
    VARS_OR_NIL;
    AiWorldDbEntry* e = nullptr;
    V_t p{};
    const int k = Target(0, &e, &p);
    // Numbers that are missing or of another type become 0; slot 7 is passed on as stored.
    const float speed = Num(1), height = Num(2), wait = Num(3), miss = Num(4), least = Num(5), most = Num(6);
    const int flag = int(Raw(7));
    if (k == 1) Build<ActThrowAt>(v, e, speed, height, wait, miss, least, most, flag);
    if (k == 2) Build<ActThrowAt>(v, static_cast<const V_t*>(&p), speed, height, wait, miss, least, most, flag);
    VM::ReturnNil(result);
}

void DFaceFront(int, int result) {
    VARS_OR_NIL;
    Build<ActionFaceFront>(v);
    VM::ReturnNil(result);
}

void DFace(int nargs, int result) {
    VARS_OR_NIL;
    if (nargs <= 0 || nargs > 4) {
        VM::Error("AiBackupMgr::Face Ai[%s] -> ERROR: wrong number of arguments!\n", Name());
        return VM::ReturnNil(result);
    }
    // The default of 5 is already in radians and is not converted, while a rate from the script
    // is: 180 becomes about 3.14.
    const float rate = nargs < 2 || VM::IsNil(1) ? 5.0f : Num(1) * kDegToRad;
    const float offset = nargs >= 3 ? Num(2) * kDegToRad : 0.0f;
    const bool wait = nargs >= 4 && Raw(3) != 0 && !VM::IsNil(3);
    GenFace* face = nullptr;
    AiWorldDbEntry* e = nullptr;
    V_t p{};
    // Besides the results of Target, 3 stands for a plain number, which is taken as an angle in
    // degrees. With 0 no face action is made; the error is raised and Add gets null.
    const int k = VM::IsNumber(0) ? 3 : Target(0, &e, &p);
    if (k == 3) face = ActionMemPool::New<GenFace>(v, Num(0) * kDegToRad, rate, offset);
    if (k == 1) face = ActionMemPool::New<GenFace>(v, e, rate, offset);
    if (k == 2) face = ActionMemPool::New<GenFace>(v, static_cast<const V_t*>(&p), rate, offset);
    if (!k) VM::Error("AiScriptActions::Face Ai[%s] -> ERROR: First argument isn't an object, position or a number!\n", Name());
    // The flag is set on the finished action, since the constructors used here do not take it; the
    // null test covers a pool that gave nothing.
    if (face && wait) face->mbWait = 1;
    Add(face);
    VM::ReturnNil(result);
}

void DLookAround(int, int result) {
    VARS_OR_NIL;
    Build<ActionLookAround>(v, Num(0), Num(1), Num(2));
    VM::ReturnNil(result);
}

void DWait(int, int result) {
    VARS_OR_NIL;
    Build<ActionWait>(v, Num(0));
    VM::ReturnNil(result);
}

void DRestartPlan(int nargs, int result) {
    VARS_OR_NIL;
    Build<ActionRestartPlan>(v, nargs > 0 ? Int(0) : 0);
    VM::ReturnNil(result);
}

void DIgnoreAvoidance(int, int result) {
    VARS_OR_NIL;
    Build<GenIgnoreAvoidance>(v, int(Raw(0) != 0 && !VM::IsNil(0)));
    VM::ReturnNil(result);
}

void DPlayVo(int, int result) {
    VARS_OR_NIL;
    Build<GenPlayVO>(v, Raw(0), int(Raw(1) != 0 && !VM::IsNil(1)));
    VM::ReturnNil(result);
}

void DReevaluateGoals(int, int result) {
    VARS_OR_NIL;
    // spAiNpc cannot be null here, because v was taken from it.
    Build<GenReevaluateGoals>(v, AiNpc::spAiNpc);
    VM::ReturnNil(result);
}

void DScriptCall(int, int result) {
    VARS_OR_NIL;
    // only a function is called later
    if (VM::IsFunction(0)) Build<GenScriptCall>(v, VM::GetFunction(0));
    VM::ReturnNil(result);
}

// Unlike the builders, this works on the goal manager and adds nothing to the plan. It needs three
// arguments, the third a function; otherwise it returns nil without an error.
void DCreateGoal(int nargs, int result) {
    AiNpc* npc = AiNpc::spAiNpc;
    if (!npc || nargs < 3 || !VM::IsFunction(2)) return VM::ReturnNil(result);
    // Arguments from the fourth on are targets. One that is no entry is skipped, and the first
    // that AddTarget turns down ends the loop.
    if (AiGoal* goal = npc->mGoalMgr.AddGoal(int(Raw(0)), Num(1), VM::GetFunction(2)))
        for (int i = 3; i < nargs; ++i)
            if (AiWorldDbEntry* e = Entry(i))
                if (!goal->AddTarget(e)) break;
    VM::ReturnNil(result);
}

// Needs no current NPC and answers with a boolean on both paths: an argument that is no table
// counts as not clear.
void DIsPositionClear(int, int result) {
    V_t p{};
    if (!VM::IsTable(0)) return VM::ReturnBool(result, 0);
    DScriptMgr::Table2PosAngle(VM::GetTable(0), &p, nullptr);
    VM::ReturnBool(result, AiSpatialMgr::IsPositionClear(&p, Num(1), 0, 0, nullptr) ? 1 : 0);
}

// params is the argument count given to the script machine. The rows with -1 belong to functions
// that look at nargs themselves; the others read their slots directly. user comes back through
// GetCurrentFunctionUserdata.
struct Row {
    const char* name;
    int params;
    VM::NativeFn fn;
    intptr_t user;
};

const Row kRows[] = {
    {"mov_setpos", 1, DSetPos, 0},
    {"mov_setposclosest", -1, DSetPosClosest, 0},
    {"mov_setposbackoff", -1, DSetPosBackOff, 0},
    {"mov_setposhome", 0, DSetPosHome, 0},
    {"mov_setposinteract", 1, DSetPosInteract, 0},
    {"mov_moveto", -1, DMoveTo, 0},
    {"mov_movetoflexible", -1, DMoveTo, 1},
    {"macro_movetoface", -1, DMacroMoveToFace, 0},
    {"mov_jumpto", 4, DJumpTo, 0},
    {"mov_movearound", -1, DMoveAround, 0},
    {"mov_interact", 1, DInteract, 0},
    {"mov_idle", 0, DIdle, 0},
    {"mov_playanimation", -1, DPlayAnimation, 0},
    {"mov_playanimations", -1, DPlayAnimations, 0},
    {"act_attackmelee", 3, DAttackMelee, 0},
    {"act_block", 2, DBlock, 0},
    {"act_throw", 8, DThrow, 0},
    {"act_facefront", 0, DFaceFront, 0},
    {"gen_face", -1, DFace, 0},
    {"gen_lookaround", 3, DLookAround, 0},
    {"gen_wait", 1, DWait, 0},
    {"gen_restartplan", -1, DRestartPlan, 0},
    {"gen_ignoreavoidance", 1, DIgnoreAvoidance, 0},
    {"gen_playvo", 2, DPlayVo, 0},
    {"gen_reevaluategoals", 0, DReevaluateGoals, 0},
    {"gen_scriptcall", 1, DScriptCall, 0},
    {"mov_creategoal", -1, DCreateGoal, 0},
    {"act_creategoal", -1, DCreateGoal, 0},
    {"gen_ispositionclear", 2, DIsPositionClear, 0},
};

} // namespace

void AiScriptActions::SetupScriptFunctions() {
    for (const Row& r : kRows)
        DScriptMgr::AddFunction(r.name, r.params, r.fn, reinterpret_cast<void*>(r.user));
    // three runs of constants: 0 to 6, 0 to 1, 0 to 2
    static const u32 kKeys[12] = {0xDD5378E9, 0x105FE45D, 0x71D4AEF9, 0x61BF2526, 0xBE6046DA, 0x1E7C78DC,
                                  0x3B4B6DC4, 0x64B918B6, 0x8076F318, 0x4BE0C4D4, 0x6A64A2B4, 0x319FEBC8};
    static const int kValues[12] = {0, 1, 2, 3, 4, 5, 6, 0, 1, 0, 1, 2};
    // Keys and values are paired by index, so the two arrays must keep the same length and order:
    // the eighth key, where the second run starts, gets 0.
    for (int i = 0; i < 12; ++i) {
        VM::VarType v{};
        v.SetNumber(float(kValues[i]));
        v.flag = 1;
        VM::SetVar(kKeys[i], &v);
    }
}
