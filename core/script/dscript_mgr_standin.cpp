// Stand-in: records the call. Deleted when the script manager lands.
#include "core/script/dscript_mgr.h"

#include "host/os/call_log.h"

int DScriptMgr::LoadScript(const char*, int size, const char* name) {
    HostCallLog_Add("DScriptMgr::LoadScript(%d bytes, \"%s\")", size, name ? name : "");
    return 1;
}
