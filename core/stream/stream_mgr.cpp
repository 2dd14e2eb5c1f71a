#include "core/stream/stream_mgr.h"

#include "host/os/call_log.h"

void StreamMgr::Destroy() { HostCallLog_Add("StreamMgr::Destroy()"); }
