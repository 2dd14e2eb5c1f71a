#include "host/vi/vi.h"

#include <atomic>

#include "host/os/call_log.h"

namespace {
std::atomic<bool> sBlack{false};
std::atomic<bool> sPendingBlack{false};
std::atomic<u32> sRetraceCount{0};
} // namespace

void VISetBlack(BOOL black) {
    HostCallLog_Add("VISetBlack(%d)", black ? 1 : 0);
    sPendingBlack.store(black != 0);
}

void VIFlush() {
    HostCallLog_Add("VIFlush()");
    sBlack.store(sPendingBlack.load());
}

void VIWaitForRetrace() {
    HostCallLog_Add("VIWaitForRetrace()");
    sRetraceCount.fetch_add(1);
}

u32 VIGetRetraceCount() { return sRetraceCount.load(); }
bool VIHost_IsBlack() { return sBlack.load(); }
