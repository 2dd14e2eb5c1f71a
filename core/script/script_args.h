// Number arguments of the native script functions, read one way by every binding: a value that is
// not a finite Number is reported (VM::Error) with the running function's registered name
// ("person_sethealth") and the argument's slot, and never reaches what the binding sets.
#pragma once
#include "core/script/vm.h"

namespace ScriptArg {
// The finite Number in the slot; false (reported) for anything else: the binding then does nothing.
bool Number(int slot, f32* out);
// The same, truncated toward zero and held within +-2.1e9.
bool Int(int slot, int* out);
// The finite Number in the slot, or the fallback: silently when the argument is absent (Nil, or past
// the arguments given), with a report when it is of another kind or not finite.
f32 NumberOr(int slot, f32 fallback);
int IntOr(int slot, int fallback);
// The registered name of the running native function, or "script".
const char* RunningName();
// The name a native function of the key was registered under, or null.
const char* FunctionName(unsigned key);
// Records the name a native function is registered under (copied, up to 47 characters); the script
// manager does it for every function it adds.
void NameFunction(unsigned key, const char* name);
} // namespace ScriptArg
