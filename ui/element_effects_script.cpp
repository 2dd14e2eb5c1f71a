// The element functions that create effects ("add...effect") and the script classes of the
// expand, rotation and animation-track effects.
#include <string>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "ui/element_args.h"
#include "ui/element_effects.h"
#include "ui/overlay_element.h"

using namespace ElementArgs;

namespace {
// Scripts give angles in degrees and the effects keep radians: 90 becomes about 1.5708.
constexpr float kDegToRad = 0.017453292f;

// A raw 32-bit value, taken only from a userdata (a key); 0 otherwise.
u32 UserKey(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    // The type is tested first so that the raw value of a number or a table is not passed on as a
    // key.
    return v->type == VM::TYPE_USERDATA ? v->value : 0;
}
// A function argument; nil (or anything but a function) is none.
VM::VMObject* FunctionArg(int slot) {
    return VM::IsFunction(slot) ? VM::GetFunction(slot) : nullptr;
}
// A pivot: a number as it is, "origin" minus half the size, anything else plus half.
float Pivot(int slot, float size) {
    // With a size of 200, the number 30 gives 30, the "origin" key gives -100, and another key or
    // nil gives 100.
    if (VM::IsNumber(slot)) return Num(slot);
    return VM::GetStack(slot)->type == VM::TYPE_USERDATA && UserKey(slot) == Cinder::Crc32("origin").Value()
               ? -0.5f * size
               : 0.5f * size;
}

ElementEffects* NewFade(OverlayElement* e, int nargs) {
    // nargs also counts the element in slot 0, so n is the number of arguments after it and
    // argument k sits in slot k. A call with all four arguments has nargs 5 and n 4.
    const int n = nargs - 1;
    const float duration = Num(1);
    float alpha = 0.0f;
    // A numeric target is held to 0..1, so 1.5 fades to 1. A word that is neither "in" nor "out"
    // is reported and leaves 0, the same target as "out".
    if (VM::IsNumber(2)) {
        alpha = Num(2);
        alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    } else {
        const u32 key = Word(2);
        if (key == Cinder::Crc32("in").Value()) alpha = 1.0f;
        else if (key == Cinder::Crc32("out").Value()) alpha = 0.0f;
        else
            VM::Error("Syntax Error: overlayelement:addfadeeffect - 2nd argument (alpha) can only be 'in' or 'out' "
                      "as Crc32.\n");
    }
    VM::VMObject* fn = nullptr;
    bool remove = false;
    // The flag and the function are read only when the count fits. With five arguments the error
    // is reported, neither is taken, and the fade is still made.
    if (n >= 2 && n <= 4) {
        if (n >= 3) remove = VM::GetAsBool(3);
        if (n >= 4) fn = FunctionArg(4);
    } else {
        VM::Error("*** OverlayElement::addfadeeffect - Error, Wrong argument number. ***\n");
    }
    // The flag belongs to the element, not to the effect, so each new fade overwrites what an
    // earlier one asked for, with 0 when the argument is left out.
    e->mbRemoveWhenDone = remove ? 1 : 0;
    // The effect gets the address of the element's own alpha, so it must not outlive the element.
    return new FadeEffect(e, &e->mfAlpha, duration, alpha, fn);
}

ElementEffects* NewAnimation(OverlayElement* e, int nargs) {
    const int n = nargs - 1;
    u32 key = 0;
    // The function key is optional: four arguments leave it 0, five take it from slot 5. Other
    // counts are reported and go on with 0.
    if (n == 5) key = Word(5);
    else if (n != 4) VM::Error("*** OverlayElement::addanimationeffect - Error, Wrong argument number. ***\n");
    // Both modes scale x and y from fractions of the screen, so 0.5 is half of ORTHO_W whether it
    // is a point or an offset.
    return new AnimationEffect(e, Int(1), Num(2) * ORTHO_W, Num(3) * ORTHO_H, Num(4), int(key));
}

ElementEffects* NewExpand(OverlayElement* e, int nargs) {
    const int n = nargs - 1;
    // A wrong count does not stop the call: with seven arguments both functions are still taken,
    // with three both stay null.
    if (n < 4 || n > 6) VM::Error("*** OverlayElement::addexpandeffect - Error, Wrong argument number. ***\n");
    VM::VMObject* grown = n >= 5 ? FunctionArg(5) : nullptr;
    VM::VMObject* shrunk = n >= 6 ? FunctionArg(6) : nullptr;
    return new ExpandEffect(e, Num(1), Num(2), Num(3), Num(4), grown, shrunk);
}

ElementEffects* NewRotation(OverlayElement* e, int nargs) {
    const int n = nargs - 1;
    // An explicit nil in slot 6 counts the same as leaving the argument out: the key is 0 either
    // way.
    const u32 key = n >= 6 && !VM::IsNil(VM::GetStack(6)) ? Word(6) : 0;
    // The pivots are worked out from the size the element has at this call.
    return new RotationEffect(e, Num(1) * kDegToRad, Num(2), Pivot(3, e->mfWidth), Pivot(4, e->mfHeight),
                              int(Word(5)), int(key));
}

ElementEffects* NewHighlight(OverlayElement* e, int) {
    // The colour is in slots 2 to 4; slot 5 is passed over, the two times come from 6 and 7 and
    // the mode from 8.
    const float rgb[3] = {Num(2), Num(3), Num(4)};
    return new HighlightEffect(e, int(UserKey(1)), rgb, Num(6), Num(7), Int(8));
}
} // namespace

ElementEffects* ElementEffects_New(u32 kind, OverlayElement* e, int nargs) {
    // Without an element nothing is made and nothing is reported, unlike an unknown kind.
    if (!e) return nullptr;
    // The labels are hashes worked out at compile time, so two names with the same hash would fail
    // to compile.
    switch (kind) {
    case Cinder::Crc32("addelasticeffect"): return new ElasticEffect(e, Num(1), Num(2), Num(3));
    case Cinder::Crc32("addfadeeffect"): return NewFade(e, nargs);
    case Cinder::Crc32("addwobbleeffect"): return new WobbleEffect(e, Num(1), Num(2));
    case Cinder::Crc32("addanimationeffect"): return NewAnimation(e, nargs);
    case Cinder::Crc32("addexpandeffect"): return NewExpand(e, nargs);
    case Cinder::Crc32("addrotationeffect"): return NewRotation(e, nargs);
    case Cinder::Crc32("addhighlighteffect"): return NewHighlight(e, nargs);
    case Cinder::Crc32("addanimationtrackeffect"):
        // nargs counts the element, so slot 2 exists only from nargs 3 on.
        return new AnimationTrackEffect(e, int(UserKey(1)), nargs > 2 ? int(UserKey(2)) : 0);
    case Cinder::Crc32("adduvscrolleffect"): return new UVScrollEffect(e, Num(1), Num(2));
    default:
        VM::Error("*** OverlayElement - Error, effect 0x%08x is not available ***\n", unsigned(kind));
        return nullptr;
    }
}

// ---- the script classes ----

namespace {
struct Row {
    const char* name;
    const char* longName;
    // It counts the object too: 1 for "grow", which reads nothing else, 3 for "changemag", which
    // reads two numbers. "play" has -1, as its speed may be left out.
    int count;
    VM::NativeFn fn;
};

// Builds the table at first use and hands back the kept one afterwards. While the script machine
// does not exist the slot stays empty and null is returned, so a later call tries again.
VM::VMObject* BuildClass(KeptClassTable& cls, const Row* rows, int n) {
    if (!cls && VM::IsCreated()) {
        cls = VM::NewTable(nullptr);
        if (!cls) return nullptr;
        // Taken once, when the table is made; the teardown functions below give it back, and the
        // two must stay paired.
        VM::LockObject(cls);
        for (int i = 0; i < n; ++i)
            DScriptMgr::AddClassFunction(cls, rows[i].name, rows[i].longName, rows[i].count, rows[i].fn, nullptr);
    }
    return cls;
}

// One table for each class, shared by all effects of that class.
KeptClassTable spExpandClass;
KeptClassTable spRotationClass;
KeptClassTable spTrackClass;

void DGrow(int, int result) {
    // When there is no effect to act on, the call changes nothing and still answers nil.
    if (ExpandEffect* fx = This<ExpandEffect>()) fx->Grow();
    VM::ReturnNil(result);
}
void DShrink(int, int result) {
    if (ExpandEffect* fx = This<ExpandEffect>()) fx->Shrink();
    VM::ReturnNil(result);
}
void DChangeMag(int, int result) {
    // The comma keeps both writes in the one statement under the if; after a semicolon fx would no
    // longer exist.
    if (ExpandEffect* fx = This<ExpandEffect>()) fx->mfExtraX = Num(1), fx->mfExtraY = Num(2);
    VM::ReturnNil(result);
}
void DChangeCallbacks(int nargs, int result) {
    // Both callbacks are replaced in one call: an argument left out is passed as null, not as the
    // function now held.
    if (ExpandEffect* fx = This<ExpandEffect>())
        fx->SetCallbacks(nargs > 1 ? FunctionArg(1) : nullptr, nargs > 2 ? FunctionArg(2) : nullptr);
    VM::ReturnNil(result);
}

void DSetMode(int, int) {
    RotationEffect* fx = This<RotationEffect>();
    if (!fx) return;
    const VM::VarType* v = VM::GetStack(1);
    // Only the "toangle" key and the number 1 change anything; another value leaves the mode as it
    // was. Going to constant turning also clears the arrived mark.
    if (v->type == VM::TYPE_USERDATA && v->value == Cinder::Crc32("toangle").Value()) {
        fx->mbConstant = 0;
    } else if (VM::IsNumber(v) && v->Number() == 1.0f) {
        fx->mbConstant = 1;
        fx->mbArrived = 0;
    }
}
void DSetSpeed(int, int result) {
    if (RotationEffect* fx = This<RotationEffect>()) {
        // Setting a speed also switches to constant turning, so no "setmode" call is needed first.
        // A speed of 180 is stored as about 3.1416.
        fx->mbConstant = 1;
        fx->mfSpeed = Num(1) * kDegToRad;
    }
    VM::ReturnNil(result);
}
void DSetPivot(int, int result) {
    if (RotationEffect* fx = This<RotationEffect>()) {
        const OverlayElement* e = fx->mpElement;
        // Without an element the size counts as 0, so a key gives a zero pivot while a number
        // still works.
        fx->mfPivotX = Pivot(1, e ? e->mfWidth : 0.0f);
        fx->mfPivotY = Pivot(2, e ? e->mfHeight : 0.0f);
    }
    VM::ReturnNil(result);
}
void DGotoAngle(int, int result) {
    if (RotationEffect* fx = This<RotationEffect>()) fx->GotoAngle(Num(1) * kDegToRad, Num(2));
    VM::ReturnNil(result);
}

void DPlayAnimation(int nargs, int) {
    if (AnimationTrackEffect* fx = This<AnimationTrackEffect>()) fx->Play(nargs > 1 ? Num(1) : 1.0f);
}
void DPlayToAnimation(int, int) {
    if (AnimationTrackEffect* fx = This<AnimationTrackEffect>()) fx->PlayTo(Num(1));
}
void DStopAnimation(int, int) {
    if (AnimationTrackEffect* fx = This<AnimationTrackEffect>()) fx->mbStopped = 1;
}
} // namespace

VM::VMObject* ExpandEffect::GetKestrelClass() {
    static const Row rows[] = {
        {"grow", "expandeffect_grow", 1, DGrow},
        {"shrink", "expandeffect_shrink", 1, DShrink},
        {"changemag", "expandeffect_changemag", 3, DChangeMag},
        {"changecallbacks", "expandeffect_changecallbacks", 3, DChangeCallbacks},
    };
    // The row count follows the array, so a new function needs only a new row.
    return BuildClass(spExpandClass, rows, int(sizeof rows / sizeof rows[0]));
}

void ExpandEffect::DestroyKestrelClass() {
    // The lock can be given back only while the machine exists. The slot is emptied in both cases,
    // because BuildClass makes a new table only for an empty slot and would otherwise hand out the
    // old one.
    if (spExpandClass && VM::IsCreated()) VM::UnlockObject(spExpandClass);
    spExpandClass = nullptr;
}

// A second call finds the slots empty and has nothing to unlock.
void ElementEffects_DestroyKestrelClasses() {
    ExpandEffect::DestroyKestrelClass();
    // the rotation and track tables go with the overlay too: a later script machine makes them anew
    for (KeptClassTable* cls : {&spRotationClass, &spTrackClass}) {
        if (*cls && VM::IsCreated()) VM::UnlockObject(*cls);
        *cls = nullptr;
    }
}

VM::VMObject* RotationEffect::GetKestrelClass() {
    static const Row rows[] = {
        {"setmode", "rotationeffect_setmode", 2, DSetMode},
        {"setspeed", "rotationeffect_setspeed", 2, DSetSpeed},
        {"setpivot", "rotationeffect_setpivot", 3, DSetPivot},
        {"gotoangle", "rotationeffect_gotoangle", 3, DGotoAngle},
    };
    return BuildClass(spRotationClass, rows, int(sizeof rows / sizeof rows[0]));
}

VM::VMObject* AnimationTrackEffect::GetKestrelClass() {
    static const Row rows[] = {
        {"play", "animtrackeffect_start", -1, DPlayAnimation},
        {"playto", "animationtrackeffect_rewind", 2, DPlayToAnimation},
        {"stop", "animtrackeffect_stop", 1, DStopAnimation},
    };
    return BuildClass(spTrackClass, rows, int(sizeof rows / sizeof rows[0]));
}
