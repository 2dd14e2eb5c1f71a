// Global variables, number text and the script error report.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/hash_tab.h"
#include "core/heap.h"
#include "core/script/vm.h"

namespace {
char sLastError[512];
unsigned sErrorCount;
} // namespace

void VM::Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(sLastError, sizeof sLastError, format, args);
    va_end(args);
    ++sErrorCount;
}

const char* VM::LastError() {
    return sLastError;
}

unsigned VM::ErrorCount() {
    return sErrorCount;
}

void VM::SetVar(unsigned key, const VarType* v) {
    VarType* slot = static_cast<VarType*>(HashTab_Find(mpVars, key));
    if (!slot) {
        slot = static_cast<VarType*>(_Mem_Alloc(sizeof(VarType)));
        if (!slot || !HashTab_Insert(mpVars, key, slot)) {
            Mem_Free(slot);
            Error("VM::SetVar - Error, no memory for global 0x%08x", key);
            return;
        }
        slot->SetNil();
    }
    IncreaseObjectRef(v);
    DecreaseObjectRef(slot);
    *slot = *v;
}

VM::VarType* VM::GetVar(unsigned key) {
    return static_cast<VarType*>(HashTab_Find(mpVars, key));
}

void VM::SetVarFunction(unsigned key, VMObject* fn) {
    VarType v{};
    SetFunction(&v, fn);
    SetVar(key, &v);
}

void VM::SetVarTable(unsigned key, VMObject* table) {
    VarType v{};
    SetTable(&v, table);
    SetVar(key, &v);
}

namespace {
struct VarCallArgs {
    void (*cb)(int, VM::VarType*, void*);
    void* user;
};

void VarCallOne(HashTab*, u32 key, void* value, void* user) {
    VarCallArgs* a = static_cast<VarCallArgs*>(user);
    a->cb(int(key), static_cast<VM::VarType*>(value), a->user);
}

struct FlushArgs {
    int owner;
    int functionsOnly;
};

void FlushOne(HashTab* tab, u32 key, void* value, void* user) {
    const FlushArgs* a = static_cast<const FlushArgs*>(user);
    VM::VarType* v = static_cast<VM::VarType*>(value);
    if (v->type == VM::TYPE_FUNCTION) {
        bool owned = v->Object()->Function()->owner == a->owner;
        if (owned && (a->functionsOnly || a->owner != 0)) {
            VM::VarType nil{};
            nil.SetNil();
            VM::SetVar(key, &nil);
        }
        return;
    }
    if (a->functionsOnly) return;
    if (v->type == VM::TYPE_NIL || v->type == VM::TYPE_BOOLEAN ||
        (v->type == VM::TYPE_NUMBER && v->flag == 0)) {
        HashTab_Remove(tab, key);
        Mem_Free(v);
    }
}
} // namespace

void VM::VarCall(void (*cb)(int key, VarType* value, void* user), void* user) {
    VarCallArgs a{cb, user};
    HashTab_Call(mpVars, VarCallOne, &a);
}

void VM::FlushVars(int owner, int functionsOnly) {
    FlushArgs a{owner, functionsOnly};
    HashTab_Call(mpVars, FlushOne, &a);
}

const char* VM::Var2String(const VarType* v, char* buffer) {
    if (v->type == TYPE_STRING) return v->Object()->Text();
    if (v->type != TYPE_NUMBER) return nullptr;
    f32 x = v->Number();
    if (std::fabs(std::fmod(x, 1.0f)) < 0.01f) {
        // Truncated toward zero; out-of-range values saturate as the console's conversion does.
        f32 t = std::trunc(x);
        int i = t >= 2147483648.0f ? 0x7FFFFFFF : t < -2147483648.0f ? int(0x80000000u) : int(t);
        std::snprintf(buffer, 64, "%d", i);
    } else {
        std::snprintf(buffer, 64, "%f", double(x));
    }
    return buffer;
}
