// The rows of the overlay's script class table: the short name ("overlay_" + it is the global).
#pragma once
#include <vector>

#include "core/script/vm.h"

struct OverlayScriptRow {
    const char* name;
    VM::NativeFn fn;
};

// The effects, fades, darkening and 3D-effect settings.
void OverlayScript_AddFadeFunctions(std::vector<OverlayScriptRow>& rows);
// "addtextnew", "addtexthd" and "addusertext".
void OverlayScript_AddTextFunctions(std::vector<OverlayScriptRow>& rows);
