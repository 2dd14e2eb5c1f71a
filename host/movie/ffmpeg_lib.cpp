/*
 * Opens FFmpeg's shared libraries with dlopen, fills one table of function pointers from them and
 * turns FFmpeg's log into lines for the game. The outcome, table or null, is kept in a
 * function-local static, so a caller that arrives during the loading waits and then shares the
 * first caller's answer. The error count, the held string and the file name are thread-local, so
 * one reader's log state needs no lock and cannot mix with another thread's.
 */
#include "host/movie/ffmpeg_lib.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>

#include "host/os/os.h"

namespace {

char sWhy[512];
thread_local unsigned tErrors;
thread_local HostString* tHeld;
thread_local const char* tFile;
// Set before the callback is installed, as LogLine calls it without a null check.
decltype(&::av_log_format_line) sFormatLine;

// FFmpeg's messages: warnings and errors to the game's log, the rest dropped.
void LogLine(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    // FFmpeg's levels fall as severity rises, so fatal and panic messages count as errors too.
    if (level <= AV_LOG_ERROR) ++tErrors;
    char text[1024];
    int prefix = 0; // FFmpeg's own prefix holds the context's address: the part's name is told instead
    sFormatLine(context, level, format, args, text, sizeof text, &prefix);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        text[--n] = 0;
    if (n == 0) return;
    const AVClass* const* cls = static_cast<const AVClass* const*>(context);
    // FFmpeg's logging contexts begin with a pointer to their AVClass, hence the double pointer. A
    // null context or class just leaves the part's name out.
    const char* part = cls && *cls && (*cls)->item_name ? (*cls)->item_name(context) : nullptr;
    char line[1200];
    std::snprintf(line, sizeof line, "%s%s%sFFmpeg%s%s%s: %s", tFile ? "movie: " : "", tFile ? tFile : "",
                  tFile ? ": " : "", part ? " (" : "", part ? part : "", part ? ")" : "", text);
    if (!tHeld) {
        OSReport("%s\n", line);
        return;
    }
    // An exception must not unwind through FFmpeg's C code, so when memory runs out the text is
    // dropped.
    try {
        *tHeld += line;
        *tHeld += "\n";
    } catch (const std::bad_alloc&) {
    }
}

const FfmpegLib* Open() {
    // Dependencies come first: the other four need libavutil, and libavformat needs libavcodec.
    static const char* const kNames[] = {
        "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
        "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
        "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
        "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
        "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    };
    void* libs[std::size(kNames)];
    for (size_t i = 0; i < std::size(kNames); ++i) {
        // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at some
        // later call.
        libs[i] = dlopen(kNames[i], RTLD_NOW | RTLD_LOCAL);
        if (!libs[i]) {
            const char* err = dlerror();
            std::snprintf(sWhy, sizeof sWhy, "FFmpeg's library %s cannot be opened (%s)", kNames[i],
                          err ? err : "no reason given");
            return nullptr;
        }
    }
    // Never closed: the libraries stay for the rest of the run.
    static FfmpegLib lib;
    auto find = [&](const char* name) -> void* {
        for (void* h : libs)
            if (void* f = dlsym(h, name)) return f;
        std::snprintf(sWhy, sizeof sWhy, "FFmpeg's libraries have no function %s", name);
        return nullptr;
    };
// The return leaves Open itself, so one missing function refuses the whole table, before the log
// callback is installed.
#define FFMPEG_FIND(name)                                                                                    \
    if (!(lib.name = reinterpret_cast<decltype(lib.name)>(find(#name)))) return nullptr;
    FFMPEG_FUNCTIONS(FFMPEG_FIND)
#undef FFMPEG_FIND
    sFormatLine = lib.av_log_format_line;
    lib.av_log_set_callback(LogLine);
    return &lib;
}

} // namespace

const FfmpegLib* Ffmpeg_Load(const char** why) {
    static const FfmpegLib* const lib = Open();
    if (!lib && why) *why = sWhy;
    return lib;
}

unsigned Ffmpeg_ErrorCount() {
    return tErrors;
}

void Ffmpeg_HoldLog(HostString* into, const char* file) {
    tHeld = into;
    tFile = file;
}

void Ffmpeg_LoadAhead() {
    static std::once_flag once;
    // A failed thread start is caught inside the lambda, so it still uses up the once and is not
    // tried again.
    std::call_once(once, [] {
        try {
            std::thread([] {
                // below the game's threads: the frames go first on a busy machine
                setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
                Ffmpeg_Load(nullptr);
            }).detach();
        } catch (const std::system_error&) {
            // no thread: the first movie opens the libraries itself
        }
    });
}
