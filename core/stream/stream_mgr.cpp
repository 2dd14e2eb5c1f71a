#include "core/stream/stream_mgr.h"

#include "core/stream/iop_streamer.h"
#include "host/os/call_log.h"

namespace {
IopStreamer* sStreamer = nullptr;
bool sOwned = false;
void (*sErrorCB)(int, void*) = nullptr;
void* sErrorUser = nullptr;
bool sReported = false;
} // namespace

StreamMgr::DataTypeInfo StreamMgr::aDataInfo[10] = {};

void StreamMgr::Create(unsigned, unsigned, const DataTypeInfo*) {
    if (sStreamer) return;
    sStreamer = new IopStreamer();
    sOwned = true;
}
void StreamMgr::Destroy() {
    HostCallLog_Add("StreamMgr::Destroy()");
    if (sOwned) delete sStreamer;
    if (sOwned) sStreamer = nullptr;
    sOwned = false;
    sErrorCB = nullptr;
    sReported = false;
}
void StreamMgr::Update(float) {
    if (!sStreamer) return;
    sStreamer->ReceiveRequests();
    if (sErrorCB) {
        const int error = streamIsDVDError();
        if (error && !sReported) {
            sReported = true;
            sErrorCB(error, sErrorUser);
        } else if (!error) {
            sReported = false;
        }
    }
    sStreamer->SendRequests();
}
void StreamMgr::SetDVDErrorCB(void (*callback)(int, void*), void* user) {
    sErrorCB = callback;
    sErrorUser = user;
}
IopStreamer* StreamMgr::GetIopStreamer() {
    return sStreamer;
}
void StreamMgr::SetIopStreamer(IopStreamer* streamer) {
    sStreamer = streamer;
}
