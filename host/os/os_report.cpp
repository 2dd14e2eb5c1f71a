/*
 * Formats debug text and sends it to the report hook or, without one, to stderr. OSReport prints
 * unconditionally, while the two trace functions first test a flag of their own; all three then
 * share Emit. OSPanic formats for itself and ends the process.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/os/os.h"
#include "host/os/os_frame_trace.h"

namespace {
std::atomic<OSReportHook> sReportHook{nullptr};
std::atomic<bool> sVerbose{false};
std::atomic<bool> sFrameTracing{false};

void Emit(const char* fmt, va_list ap) {
    char buf[2048];
    // Longer text is cut to 2047 characters and stays terminated.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (OSReportHook hook = sReportHook.load()) {
        hook(buf);
        return;
    }
    std::fputs(buf, stderr);
}
} // namespace

void OSHost_SetReportHook(OSReportHook hook) { sReportHook.store(hook); }
void OSHost_SetVerbose(bool on) { sVerbose.store(on); }
bool OSHost_Verbose() { return sVerbose.load(); }

void OSReport(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Emit(fmt, ap);
    va_end(ap);
}

void OSHost_Trace(const char* fmt, ...) {
    if (!sVerbose.load()) return;
    va_list ap;
    va_start(ap, fmt);
    Emit(fmt, ap);
    va_end(ap);
}

void OSHost_SetFrameTracing(bool on) { sFrameTracing.store(on); }

void OSHost_FrameTrace(const char* fmt, ...) {
    // Tested before formatting, so a disabled trace costs little. The verbose flag plays no part
    // here.
    if (!sFrameTracing.load()) return;
    va_list ap;
    va_start(ap, fmt);
    Emit(fmt, ap);
    va_end(ap);
}

void OSPanic(const char* file, int line, const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Written straight to stderr, so a report hook does not receive the panic text.
    std::fprintf(stderr, "%s\n in \"%s\" on line %d.\n", buf, file, line);
    std::fflush(stderr);
    std::abort();
}
