#include "core/stream/stream_mgr.h"

#include "host/os/call_log.h"

namespace {
IopStreamer* sStreamer = nullptr;
}

void StreamMgr::Destroy() {
    HostCallLog_Add("StreamMgr::Destroy()");
}
IopStreamer* StreamMgr::GetIopStreamer() {
    return sStreamer;
}
void StreamMgr::SetIopStreamer(IopStreamer* streamer) {
    sStreamer = streamer;
}
