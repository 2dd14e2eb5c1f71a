// The script classes of the tree nodes: "animtreemasker", "animtreeskelanim", "animtreetransition".
#include <cstdio>

#include "anim/anim_table.h"
#include "anim/anim_tree.h"
#include "anim/skel_anim.h"
#include "core/files/database.h"
#include "core/script/desc_mgr.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/script_args.h"
#include "host/os/os.h"

namespace {

KeptClassTable gpMaskerClass;
KeptClassTable gpSkelAnimClass;
KeptClassTable gpTransitionClass;

// The object is tested once more after the lookup, so a null or an object of another type ends as
// nullptr. The natives below check for that and then change nothing, or return 0 where they owe a
// number.
template <class T> T* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(T::kTypeId));
    return o && o->IsKestrelType(int(T::kTypeId)) ? static_cast<T*>(o) : nullptr;
}

struct ClassFn {
    const char* name;
    const char* longName;
    // Counts the object itself along with the arguments: gettime takes no argument and has 1,
    // settime takes one and has 2.
    int params;
    VM::NativeFn fn;
};

// Builds the table on the first request and hands the same one back afterwards. N is deduced from
// the array, so a new entry in a class's list is registered without a count to update. If no table
// can be made the pointer stays null, and the next request tries again.
template <size_t N> VM::VMObject* MakeClass(KeptClassTable* table, const ClassFn (&fns)[N]) {
    if (*table) return *table;
    *table = VM::NewTable(nullptr);
    if (!*table) return nullptr;
    // Taken once per table built; DropClass gives it back.
    VM::LockObject(*table);
    for (const ClassFn& f : fns)
        DScriptMgr::AddClassFunction(*table, f.name, f.longName, f.params, f.fn, nullptr);
    return *table;
}

// Clearing the pointer makes a second call do nothing and lets MakeClass build a fresh table
// later.
void DropClass(KeptClassTable* table) {
    if (!*table) return;
    VM::UnlockObject(*table);
    *table = nullptr;
}

// A word argument: a number's value, anything else's raw word.
bool Word(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    // A number is compared as a float, so -0.0 counts as false although its raw word is not 0.
    return v->type == VM::TYPE_NUMBER ? v->Number() != 0.0f : v->value != 0;
}

} // namespace

VM::VMObject* AnimTreeMasker::GetKestrelClass() {
    static const ClassFn fns[] = {{"setmask", "animtreemasker_setmask", 2, DSetMask}};
    return MakeClass(&gpMaskerClass, fns);
}
void AnimTreeMasker::DestroyKestrelClass() {
    DropClass(&gpMaskerClass);
}

VM::VMObject* AnimTreeSkelAnim::GetKestrelClass() {
    static const ClassFn fns[] = {
        {"setanim", "animtreeskelanim_setanim", 2, DSetAnim},
        {"setpause", "animtreeskelanim_setpause", 2, DSetPause},
        {"setloop", "animtreeskelanim_setloop", 2, DSetLoop},
        {"setspeed", "animtreeskelanim_setspeed", 2, DSetSpeed},
        {"settime", "animtreeskelanim_settime", 2, DSetTime},
        {"gettime", "animtreeskelanim_gettime", 1, DGetTime},
        {"getduration", "animtreeskelanim_getduration", 1, DGetDuration},
    };
    return MakeClass(&gpSkelAnimClass, fns);
}
void AnimTreeSkelAnim::DestroyKestrelClass() {
    DropClass(&gpSkelAnimClass);
}

VM::VMObject* AnimTreeTransition::GetKestrelClass() {
    static const ClassFn fns[] = {{"start", "animtreetransition_start", 2, DStart}};
    return MakeClass(&gpTransitionClass, fns);
}
void AnimTreeTransition::DestroyKestrelClass() {
    DropClass(&gpTransitionClass);
}

void AnimTreeMasker::DSetMask(int, int result) {
    AnimTreeMasker* m = Self<AnimTreeMasker>();
    // Set before the checks, so that the early returns below leave nil as the result too.
    VM::ReturnNil(result);
    if (!m) return;
    // nil takes the mask off. It has to be tested before the userdata check, which would report it
    // as a syntax error.
    if (VM::IsNil(1)) {
        m->SetMask(nullptr);
        return;
    }
    if (!VM::IsUserdata(1)) {
        OSReport("Error, syntax is masker:setmask('mask_name')\n");
        return;
    }
    const u32 key = VM::GetStack(1)->value;
    const auto* mask = static_cast<const CharacterBlendMaskDesc*>(
        DescMgr::FindID(int(key), int(Cinder::Crc32("characterblendmask").Value())));
    if (!mask) {
        // The key is what there is to print here: its eight hex digits and the terminator take 9
        // of the 16 bytes.
        char name[16];
        std::snprintf(name, sizeof name, "%08x", key);
        OSReport("Error, couldn't find mask named '%s'\n", name);
        return;
    }
    m->SetMask(mask);
}

void AnimTreeSkelAnim::DSetAnim(int, int result) {
    VM::ReturnNil(result);
    AnimTreeSkelAnim* a = Self<AnimTreeSkelAnim>();
    if (!a) return;
    // An argument that is not userdata, nil included, becomes nullptr and so clears the animation.
    const SkelAnim* anim =
        VM::IsUserdata(1) ? static_cast<const SkelAnim*>(DB_GetSkelAnim(VM::GetStack(1)->value)) : nullptr;
    a->SetAnim(anim);
}

void AnimTreeSkelAnim::DSetPause(int, int result) {
    VM::ReturnNil(result);
    if (AnimTreeSkelAnim* a = Self<AnimTreeSkelAnim>()) {
        // Changes this one bit, so the leaf's loop flag and its other flags stay as they are.
        if (Word(1))
            a->mvFlags |= ANIMTREE_PAUSED;
        else
            a->mvFlags &= ~u32(ANIMTREE_PAUSED);
    }
}

void AnimTreeSkelAnim::DSetLoop(int, int result) {
    VM::ReturnNil(result);
    if (AnimTreeSkelAnim* a = Self<AnimTreeSkelAnim>()) {
        if (Word(1))
            a->mvFlags |= ANIMTREE_LOOP;
        else
            a->mvFlags &= ~u32(ANIMTREE_LOOP);
    }
}

void AnimTreeSkelAnim::DSetSpeed(int, int result) {
    VM::ReturnNil(result);
    float speed;
    // speed has no value until ScriptArg::Number succeeds; the order of the && keeps it from being
    // read before that.
    if (AnimTreeSkelAnim* a = Self<AnimTreeSkelAnim>(); a && ScriptArg::Number(1, &speed)) a->mfSpeed = speed;
}

void AnimTreeSkelAnim::DSetTime(int, int result) {
    VM::ReturnNil(result);
    float time;
    // Stored as given, with no clamp to the animation's duration here.
    if (AnimTreeSkelAnim* a = Self<AnimTreeSkelAnim>(); a && ScriptArg::Number(1, &time)) a->mfTime = time;
}

void AnimTreeSkelAnim::DGetTime(int, int result) {
    AnimTreeSkelAnim* a = Self<AnimTreeSkelAnim>();
    VM::ReturnNumber(result, a ? a->mfTime : 0.0f);
}

void AnimTreeSkelAnim::DGetDuration(int, int result) {
    AnimTreeSkelAnim* a = Self<AnimTreeSkelAnim>();
    VM::ReturnNumber(result, a ? a->GetDuration() : 0.0f);
}

void AnimTreeTransition::DStart(int, int result) {
    VM::ReturnNil(result);
    float time;
    if (AnimTreeTransition* t = Self<AnimTreeTransition>(); t && ScriptArg::Number(1, &time)) t->StartTransition(time);
}
