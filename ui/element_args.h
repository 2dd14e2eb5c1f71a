// Reading the arguments of the overlay's element functions: numbers, raw 32-bit words (a key, a
// boolean or a truncated number) and the element the function is called on.
#pragma once
#include <cmath>

#include "core/script/kestrel_object.h"
#include "core/script/script_args.h"
#include "core/script/vm.h"

namespace ElementArgs {
// The first argument after the object itself (the overlay or an element table), when one is there.
inline int First(int nargs) {
    return nargs > 0 && VM::IsTable(0) ? 1 : 0;
}
// A number; 0 (reported, unless the argument is absent) for anything else or a number that is not
// finite.
inline float Num(int slot) {
    return ScriptArg::NumberOr(slot, 0.0f);
}
// A value as the 32-bit word it holds: a number truncated, a boolean 0 or 1, a key as it is.
inline u32 Word(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (VM::IsNumber(v)) {
        const float f = v->Number();
        return std::isfinite(f) && std::fabs(f) < 2.1e9f ? u32(static_cast<int>(f)) : 0;
    }
    return v->type == VM::TYPE_NIL ? 0 : v->value;
}
// A number truncated to an integer, limited to the range of an int.
inline int Int(int slot) {
    const float f = Num(slot);
    return f >= 2.1e9f ? 2100000000 : (f <= -2.1e9f ? -2100000000 : int(f));
}
// The element of the running call when it is of the type.
template <class T> T* This() {
    KestrelObject* k = KestrelObject::GetThis(int(T::kTypeId));
    return k && k->IsKestrelType(int(T::kTypeId)) ? static_cast<T*>(k) : nullptr;
}
} // namespace ElementArgs
