// The rows of the overlay's script class table: the short name ("overlay_" + it is the global).
#pragma once
#include <vector>

#include "core/script/vm.h"
#include "host/os/host_alloc.h"

struct OverlayScriptRow {
    const char* name;
    VM::NativeFn fn;
    int count = -1; // the arguments with the object; -1 any number
};

// The class table's 100 rows in their order; a function whose element or screen the game does not
// have yet answers nil.
const HostVector<OverlayScriptRow>& OverlayScript_Rows();

// Functions that source files add to the overlay's class table. Made before the overlay exists, a
// registration waits (four at most; more are refused with a report) and the overlay's updates
// register one a frame, the last one made first.
class DeferredOverlayRegisterDFun {
  public:
    static constexpr int kMax = 4;
    static void RegisterDFun(const char* name, const char* longName, int count, VM::NativeFn fn, void* user);
    static int Count();
    static void RegisterNext();
};

// The effects, fades, darkening and 3D-effect settings.
void OverlayScript_AddFadeFunctions(std::vector<OverlayScriptRow>& rows);
// "runuser", "exitrunuser", the menu stack, "iscurrentplayerinput" and "entergamelock".
void OverlayScript_AddMenuFunctions(std::vector<OverlayScriptRow>& rows);
// "addtextnew", "addtexthd" and "addusertext".
void OverlayScript_AddTextFunctions(std::vector<OverlayScriptRow>& rows);
// "addtexture" and "addtexturestr".
void OverlayScript_AddTextureFunctions(std::vector<OverlayScriptRow>& rows);
// "addcheckbox" and "addslider".
void OverlayScript_AddOptionFunctions(std::vector<OverlayScriptRow>& rows);
// "addkeyboard".
void OverlayScript_AddKeyboardFunctions(std::vector<OverlayScriptRow>& rows);
// "addcompcontainer".
void OverlayScript_AddCompContainerFunctions(std::vector<OverlayScriptRow>& rows);
// "addbar", "addtickbar", the counters, "addrollerscore", "adddigitaltimer" and "addcircularelement".
void OverlayScript_AddGaugeFunctions(std::vector<OverlayScriptRow>& rows);
// "addbutton" and "addsystembutton".
void OverlayScript_AddButtonFunctions(std::vector<OverlayScriptRow>& rows);
// The cursors, the pointer's ray cast and spring, and the pointer's screen position.
void OverlayScript_AddCursorFunctions(std::vector<OverlayScriptRow>& rows);
