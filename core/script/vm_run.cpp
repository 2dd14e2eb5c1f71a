// The interpreter: one dispatch per code word. The code was checked when its function was made
// (operands within the code, jumps onto instructions, frame slots within the stack at each call),
// and one return word follows the last, so nothing here reads outside a function's code or stack.
#include <cstring>

#include "core/hash_tab.h"
#include "core/script/vm.h"
#include "core/script/vm_code.h"

extern long long gScriptStepBudget;

namespace {
using VarType = VM::VarType;

inline u32 OpA(u32 w) {
    return (w >> 8) & 0xFF;
}
inline u32 OpB(u32 w) {
    return (w >> 16) & 0xFF;
}
inline s32 OpD(u32 w) {
    return s32(w) >> 24;
}
inline s32 OpA24(u32 w) {
    return s32(w) >> 8;
}
inline s32 OpB16(u32 w) {
    return s32(w) >> 16;
}

inline void SetBoolean(VarType* v, bool b) {
    v->Set(VM::TYPE_BOOLEAN, b ? 1u : 0u);
}

bool Equal(const VarType* a, const VarType* b) {
    if (a->type != b->type) return false;
    switch (a->type) {
    case VM::TYPE_NUMBER:
        return a->Number() == b->Number();
    case VM::TYPE_STRING:
        return a->value == b->value || std::strcmp(a->Object()->Text(), b->Object()->Text()) == 0;
    case VM::TYPE_NIL:
    case VM::TYPE_ITERATOR:
        return true;
    default:
        return a->value == b->value;
    }
}

// 18 and 19: -1 for a bad ordering (reported), else 0 or 1.
int Order(const VarType* a, const VarType* b, bool less) {
    if (a->type == VM::TYPE_STRING) {
        if (b->type != VM::TYPE_STRING) {
            VM::Error("VM - Error, can't order a String against a '%s'",
                      unsigned(b->type) < 8 ? VM::apzTypes[b->type] : "?");
            return -1;
        }
        int c = std::strcmp(a->Object()->Text(), b->Object()->Text());
        return less ? c < 0 : c > 0;
    }
    return less ? a->Number() < b->Number() : a->Number() > b->Number();
}

void Concat(VarType* out, const VarType* a, const VarType* b) {
    char bufA[64], bufB[64];
    const char* ta = VM::Var2String(a, bufA);
    const char* tb = VM::Var2String(b, bufB);
    if (!ta || !tb) {
        const VarType* bad = ta ? b : a;
        VM::Error("VM - Error, can't concatenate a '%s'",
                  unsigned(bad->type) < 8 ? VM::apzTypes[bad->type] : "?");
        out->SetNil();
        return;
    }
    size_t la = std::strlen(ta), lb = std::strlen(tb);
    if (la + lb + 1 > 0x7FFFFFFF) {
        VM::Error("VM - Error, concatenated text too long");
        out->SetNil();
        return;
    }
    VM::VMObject* s = VM::NewString(int(la + lb + 1));
    if (!s) {
        out->SetNil();
        return;
    }
    char* chars = static_cast<char*>(s->data.get());
    std::memcpy(chars, ta, la);
    std::memcpy(chars + la, tb, lb + 1);
    out->SetObject(VM::TYPE_STRING, s);
}

inline VM::VMObject* TableOf(const VarType* v) {
    if (v->type == VM::TYPE_TABLE) return v->Object();
    VM::Error("VM - Error, can't index a '%s'", unsigned(v->type) < 8 ? VM::apzTypes[v->type] : "?");
    return nullptr;
}

inline void Load(VarType* out, const VarType* table, u32 key) {
    if (VM::VMObject* t = TableOf(table)) {
        if (const VarType* v = VM::GetTableVar(t, key)) {
            *out = *v;
            out->flag = 0;
            return;
        }
    }
    out->SetNil();
}

inline void Store(const VarType* table, u32 key, const VarType* v) {
    if (VM::VMObject* t = TableOf(table)) {
        // Overwriting an uncounted value with another: no counts to move.
        VarType* slot = VM::GetTableVar(t, key);
        if (slot && !VM::IsCounted(slot) && !VM::IsCounted(v))
            *slot = *v;
        else
            VM::SetTableVar(t, key, v);
    }
}
} // namespace

// Each handler keeps its own dispatch jump (no cross-jumping), which the branch predictor rewards
// (GCC's attribute; clang has no such switch).
#if defined(__clang__)
#define VM_RUN_OWN_JUMPS
#else
#define VM_RUN_OWN_JUMPS __attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
VM_RUN_OWN_JUMPS void VM::Run(const FunctionRecord* fn, int resultSlot) {
#define REP4(x) x, x, x, x
#define REP16(x) REP4(x), REP4(x), REP4(x), REP4(x)
#define REP64(x) REP16(x), REP16(x), REP16(x), REP16(x)
    static const void* const kDispatch[256] = {
        &&op_nop,
        &&op_nil,
        &&op_bool,
        &&op_number,
        &&op_string,
        &&op_userdata,
        &&op_move,
        &&op_getg,
        &&op_setg,
        &&op_copyg,
        &&op_add,
        &&op_sub,
        &&op_mul,
        &&op_div,
        &&op_concat,
        &&op_not,
        &&op_eq,
        &&op_ne,
        &&op_lt,
        &&op_gt,
        &&op_and,
        &&op_or,
        &&op_newtable,
        &&op_getfield,
        &&op_getindex,
        &&op_setfield,
        &&op_setindex,
        &&op_iterate,
        &&op_next,
        &&op_jump,
        &&op_jumpift,
        &&op_jumpiff,
        &&op_call,
        &&op_return,
        &&op_returnv,
        &&op_line,
        // opcodes 36 and above do nothing
        REP64(&&op_nop),
        REP64(&&op_nop),
        REP64(&&op_nop),
        REP16(&&op_nop),
        REP4(&&op_nop),
        REP4(&&op_nop),
        REP4(&&op_nop),
    };
    static_assert(sizeof kDispatch / sizeof kDispatch[0] == 256);
#undef REP4
#undef REP16
#undef REP64

    const s32* const code = fn->code;
    const s32* pc = code;
    VarType* const R = mpStack;
    VarType* const out = resultSlot == -1 ? nullptr : &maFullStack[resultSlot];
    u32 w;
    long long steps = gScriptStepBudget; // kept here, written back around calls and at the end

#define NEXT()                                                                                               \
    do {                                                                                                     \
        w = u32(*pc++);                                                                                      \
        goto* kDispatch[w & 0xFF];                                                                           \
    } while (0)
#define JUMP(target)                                                                                         \
    do {                                                                                                     \
        if (--steps < 0) goto out_of_steps;                                                                  \
        pc = code + (target);                                                                                \
        NEXT();                                                                                              \
    } while (0)

// A comparison followed by a conditional jump on its result (how loops and ifs are written)
// takes the jump at once, saving a dispatch; the result is still stored.
#define BRANCH_ON(result)                                                                                    \
    do {                                                                                                     \
        bool r_ = (result);                                                                                  \
        SetBoolean(&R[OpD(w)], r_);                                                                          \
        u32 nw_ = u32(*pc);                                                                                  \
        if (s32(OpA(nw_)) == OpD(w)) {                                                                       \
            if ((nw_ & 0xFF) == OP_JUMPIFFALSE) {                                                            \
                ++pc;                                                                                        \
                if (!r_) JUMP(OpB16(nw_));                                                                   \
            } else if ((nw_ & 0xFF) == OP_JUMPIFTRUE) {                                                      \
                ++pc;                                                                                        \
                if (r_) JUMP(OpB16(nw_));                                                                    \
            }                                                                                                \
        }                                                                                                    \
        NEXT();                                                                                              \
    } while (0)

    NEXT();

op_nop:
    NEXT();
op_nil:
    R[OpA24(w)].SetNil();
    NEXT();
op_bool:
    R[OpA(w)].Set(TYPE_BOOLEAN, u32(OpB16(w)));
    NEXT();
op_number:
    R[OpA24(w)].Set(TYPE_NUMBER, u32(*pc++));
    NEXT();
op_string : {
    const char* text = reinterpret_cast<const char*>(pc);
    size_t len = std::strlen(text);
    VMObject* s = NewObject();
    VarType* dst = &R[OpA24(w)];
    if (s) {
        s->kind = KIND_CONST_STRING;
        s->data = const_cast<char*>(text);
        dst->SetObject(TYPE_STRING, s);
    } else {
        dst->SetNil();
    }
    pc += (len + 4) / 4;
    NEXT();
}
op_userdata:
    R[OpA24(w)].Set(TYPE_USERDATA, u32(*pc++));
    NEXT();
op_move:
    R[OpB16(w)] = R[OpA(w)];
    NEXT();
op_getg : {
    const VarType* g = static_cast<const VarType*>(HashTab_Find(mpVars, u32(*pc++)));
    VarType* dst = &R[OpA24(w)];
    if (g)
        *dst = *g;
    else
        dst->SetNil();
    NEXT();
}
op_setg:
    SetVar(u32(*pc++), &R[OpA24(w)]);
    NEXT();
op_copyg : {
    const VarType* g = GetVar(u32(pc[0]));
    VarType nil{};
    nil.SetNil();
    SetVar(u32(pc[1]), g ? g : &nil);
    pc += 2;
    NEXT();
}
op_add:
    R[OpD(w)].SetNumber(R[OpA(w)].Number() + R[OpB(w)].Number());
    NEXT();
op_sub:
    R[OpD(w)].SetNumber(R[OpA(w)].Number() - R[OpB(w)].Number());
    NEXT();
op_mul:
    R[OpD(w)].SetNumber(R[OpA(w)].Number() * R[OpB(w)].Number());
    NEXT();
op_div:
    R[OpD(w)].SetNumber(R[OpA(w)].Number() / R[OpB(w)].Number());
    NEXT();
op_concat:
    Concat(&R[OpD(w)], &R[OpA(w)], &R[OpB(w)]);
    NEXT();
op_not:
    SetBoolean(&R[OpB16(w)], !GetAsBool(&R[OpA(w)]));
    NEXT();
op_eq:
    BRANCH_ON(Equal(&R[OpA(w)], &R[OpB(w)]));
op_ne:
    BRANCH_ON(!Equal(&R[OpA(w)], &R[OpB(w)]));
op_lt : {
    const VarType* a = &R[OpA(w)];
    const VarType* b = &R[OpB(w)];
    if (a->type != TYPE_STRING) BRANCH_ON(a->Number() < b->Number());
    int r = Order(a, b, true);
    if (r >= 0) BRANCH_ON(r != 0);
    R[OpD(w)].SetNil();
    NEXT();
}
op_gt : {
    const VarType* a = &R[OpA(w)];
    const VarType* b = &R[OpB(w)];
    if (a->type != TYPE_STRING) BRANCH_ON(a->Number() > b->Number());
    int r = Order(a, b, false);
    if (r >= 0) BRANCH_ON(r != 0);
    R[OpD(w)].SetNil();
    NEXT();
}
op_and:
    SetBoolean(&R[OpD(w)], GetAsBool(&R[OpA(w)]) && GetAsBool(&R[OpB(w)]));
    NEXT();
op_or:
    SetBoolean(&R[OpD(w)], GetAsBool(&R[OpA(w)]) || GetAsBool(&R[OpB(w)]));
    NEXT();
op_newtable : {
    VMObject* t = NewTable(nullptr);
    SetTable(&R[OpA24(w)], t);
    NEXT();
}
op_getfield:
    Load(&R[OpB16(w)], &R[OpA(w)], u32(*pc++));
    NEXT();
op_getindex : {
    VarType* key = &R[OpB(w)];
    u32 k = key->type == TYPE_NUMBER ? key->value : MakeTableKey(key);
    Load(&R[OpD(w)], &R[OpA(w)], k);
    NEXT();
}
op_setfield:
    Store(&R[OpA(w)], u32(*pc++), &R[OpB16(w)]);
    NEXT();
op_setindex : {
    VarType* key = &R[OpB(w)];
    u32 k = key->type == TYPE_NUMBER ? key->value : MakeTableKey(key);
    Store(&R[OpA(w)], k, &R[OpD(w)]);
    NEXT();
}
op_iterate : {
    VarType* it = &R[OpA(w)];
    const VarType* src = &R[OpB(w)];
    VMObject* t = TableOf(src);
    VMObject* iter = t ? NewIterator() : nullptr;
    if (!iter) {
        it->SetNil();
        R[OpD(w)].SetNil();
        NEXT();
    }
    iter->Iterator()->table = t;
    it->SetObject(TYPE_ITERATOR, iter);
    TableGetNext(int(OpA(w)), OpD(w));
    NEXT();
}
op_next:
    TableGetNext(int(OpA(w)), OpB16(w));
    NEXT();
op_jump:
    JUMP(OpA24(w));
op_jumpift:
    if (GetAsBool(&R[OpA(w)])) JUMP(OpB16(w));
    NEXT();
op_jumpiff:
    if (!GetAsBool(&R[OpA(w)])) JUMP(OpB16(w));
    NEXT();
op_call : {
    const VarType* f = &R[OpA(w)];
    s32 result = *pc++;
    if (--steps < 0) goto out_of_steps;
    if (f->type != TYPE_FUNCTION) {
        Error("VM - Error, attempt to call a '%s'", unsigned(f->type) < 8 ? apzTypes[f->type] : "?");
        if (result != -1) R[result].SetNil();
        NEXT();
    }
    gScriptStepBudget = steps;
    Call(f->Object(), int(OpB(w)), int(w >> 24), result);
    steps = gScriptStepBudget;
    if (steps < 0) goto out_of_steps;
    NEXT();
}
op_line:
    maCallStack[mvCallStackPos].line = OpA24(w);
    NEXT();
op_return:
    gScriptStepBudget = steps;
    if (out) out->SetNil();
    return;
op_returnv:
    gScriptStepBudget = steps;
    if (out) *out = R[OpA24(w)];
    return;
out_of_steps:
    if (steps == -1) Error("VM - Error, the script ran out of steps");
    gScriptStepBudget = steps;
    if (out) out->SetNil();
    return;
#undef NEXT
#undef JUMP
#undef BRANCH_ON
}
