/*
 * Collects formatted lines in one shared list while the switch is on, until a caller takes them
 * all. The switch is atomic and the list is guarded by a mutex.
 */
#include "host/os/call_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "host/os/host_alloc.h"

namespace {
std::atomic<bool> sEnabled{false};
std::mutex sMutex;
HostVector<HostString>& Log() {
    // Never freed, so calls logged during exit still find it.
    static HostVector<HostString>* log = HostNew<HostVector<HostString>>();
    return *log;
}
} // namespace

void HostCallLog_Enable(bool on) { sEnabled.store(on); }
bool HostCallLog_Enabled() { return sEnabled.load(); }

void HostCallLog_Add(const char* fmt, ...) {
    // Checked before formatting, so a disabled log costs neither that nor the lock.
    if (!sEnabled.load()) return;
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(sMutex);
    Log().emplace_back(buf);
}

std::vector<std::string> HostCallLog_Take() {
    std::lock_guard<std::mutex> lock(sMutex);
    std::vector<std::string> out;
    for (const HostString& line : Log())
        out.emplace_back(line.data(), line.size());
    // Under the same lock as the copy, so no line is lost between them.
    Log().clear();
    return out;
}

size_t HostCallLog_Count() {
    std::lock_guard<std::mutex> lock(sMutex);
    return Log().size();
}
