/*
 * Logs the console's audio calls; AXQuit also clears the flag AXHost_IsRunning reads.
 */
#include "host/ax/ax.h"

#include <atomic>

#include "host/os/call_log.h"

namespace {
// True from the start, with no init call; once AXQuit clears it, nothing sets it again.
std::atomic<bool> sRunning{true};
}

void AIReset() { HostCallLog_Add("AIReset()"); }
void AXQuit() {
    HostCallLog_Add("AXQuit()");
    sRunning.store(false);
}
void MIXQuit() { HostCallLog_Add("MIXQuit()"); }
bool AXHost_IsRunning() { return sRunning.load(); }
void AXSetCompressor(unsigned int on) { HostCallLog_Add("AXSetCompressor(%u)", on); }
