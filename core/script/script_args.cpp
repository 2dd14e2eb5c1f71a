/*
 * Reads number arguments off the script stack for native functions and reports bad ones under a
 * readable name. Number does the checking; Int converts its result, while NumberOr and IntOr first
 * let an absent argument pass quietly. Names live in one hash table: NameFunction fills it, and
 * RunningName searches it with the key of the function in the current call record.
 */
#include "core/script/script_args.h"

#include <cmath>
#include <cstdio>

namespace {
// Names by the key a native function is made with; open addressing, a full table names no more.
struct NameSlot {
    unsigned key;
    char name[48]; // empty: a free slot
};
constexpr unsigned kNameSlots = 4096;
NameSlot sNames[kNameSlots];

const char* FindName(unsigned key) {
    for (unsigned i = 0, at = key % kNameSlots; i < kNameSlots; ++i, at = (at + 1) % kNameSlots) {
        // Entries are never removed, so a free slot ends the probe: keys 5 and 4101 both start at
        // slot 5, the later one lands in 6, and its lookup passes 5 first.
        if (!sNames[at].name[0]) return nullptr;
        if (sNames[at].key == key) return sNames[at].name;
    }
    return nullptr;
}

bool Absent(int slot) {
    return slot >= VM::GetSafeStackIndex() || VM::IsNil(slot);
}
} // namespace

namespace ScriptArg {

void NameFunction(unsigned key, const char* name) {
    if (!name || !name[0]) return;
    for (unsigned i = 0, at = key % kNameSlots; i < kNameSlots; ++i, at = (at + 1) % kNameSlots) {
        if (sNames[at].name[0] && sNames[at].key != key) continue;
        sNames[at].key = key;
        std::snprintf(sNames[at].name, sizeof sNames[at].name, "%s", name);
        return;
    }
}

const char* FunctionName(unsigned key) {
    return FindName(key);
}

const char* RunningName() {
    if (VM::mvCallStackPos < 0 || VM::mvCallStackPos >= VM::kCallDepth) return "script";
    const VM::FunctionRecord* fn = VM::maCallStack[VM::mvCallStackPos].function;
    const char* name = fn && fn->native ? FindName(fn->key) : nullptr;
    return name ? name : "script";
}

bool Number(int slot, f32* out) {
    if (slot >= VM::GetSafeStackIndex()) {
        VM::Error("%s - Error, argument %d is missing", RunningName(), slot);
        return false;
    }
    const VM::VarType* v = VM::GetStack(slot);
    if (v->type != VM::TYPE_NUMBER) {
        VM::Error("%s - Error, argument %d is %s, not a number", RunningName(), slot,
                  unsigned(v->type) < 8 ? VM::apzTypes[v->type] : "unknown");
        return false;
    }
    const f32 f = v->Number();
    if (!std::isfinite(f)) {
        VM::Error("%s - Error, argument %d is not a finite number", RunningName(), slot);
        return false;
    }
    *out = f;
    return true;
}

bool Int(int slot, int* out) {
    f32 f;
    // Number has already ruled out NaN, and the clamp comes before the cast because converting an
    // out-of-range float to int is undefined: 3e9 gives 2100000000, -3.9 gives -3.
    if (!Number(slot, &f)) return false;
    *out = f >= 2.1e9f ? 2100000000 : f <= -2.1e9f ? -2100000000 : int(f);
    return true;
}

f32 NumberOr(int slot, f32 fallback) {
    f32 f;
    if (Absent(slot)) return fallback;
    return Number(slot, &f) ? f : fallback;
}

int IntOr(int slot, int fallback) {
    int n;
    if (Absent(slot)) return fallback;
    return Int(slot, &n) ? n : fallback;
}

} // namespace ScriptArg
