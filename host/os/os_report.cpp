#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/os/os.h"

namespace {
std::atomic<OSReportHook> sReportHook{nullptr};
}

void OSHost_SetReportHook(OSReportHook hook) { sReportHook.store(hook); }

void OSReport(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (OSReportHook hook = sReportHook.load()) {
        hook(buf);
        return;
    }
    std::fputs(buf, stderr);
}

void OSPanic(const char* file, int line, const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "%s\n in \"%s\" on line %d.\n", buf, file, line);
    std::fflush(stderr);
    std::abort();
}
