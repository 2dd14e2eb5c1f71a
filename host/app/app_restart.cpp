/*
 * Starts the program over by replacing the running process image through execv, carrying the frame
 * count across in an environment variable. App_StartAgain needs the arguments App_KeepCommandLine
 * stored; the new image picks the count up in App_FramesBeforeReset.
 */
#include "host/app/app_restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr const char* kFrameVariable = "ZORIX_RESET_FRAME";
std::vector<std::string> sArgs;

// Files, sockets and pipes of this run (the disc, the save memory, the window's connection) end with it.
void CloseOnStart() {
    // Descriptors are only marked close-on-exec, so they stay usable if execv fails.
    DIR* d = opendir("/proc/self/fd");
    if (!d) return;
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        const int fd = std::atoi(e->d_name);
        if (fd > 2 && fd != own) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    closedir(d);
}
} // namespace

void App_KeepCommandLine(int argc, char** argv) {
    sArgs.assign(argv, argv + argc);
}

int App_FramesBeforeReset() {
    const char* v = std::getenv(kFrameVariable);
    if (!v) return 0;
    char* end = nullptr;
    const long frame = std::strtol(v, &end, 10);
    unsetenv(kFrameVariable);
    // The whole value must be a decimal number in range: "120" gives 120, while "12x", "0" and
    // "-5" give 0.
    return end != v && *end == '\0' && frame > 0 && frame < 100000000 ? int(frame) : 0;
}

void App_StartAgain(int frame) {
    std::fprintf(stderr, "zorix: reset: the game starts again (frame %d)\n", frame);
    // execv discards unwritten stdio buffers, so they are flushed first.
    std::fflush(stdout);
    std::fflush(stderr);
    if (sArgs.empty()) {
        std::fprintf(stderr, "zorix: reset: the command line is not known: the program ends (exit code 4)\n");
        return;
    }
    setenv(kFrameVariable, std::to_string(frame).c_str(), 1);
    std::vector<char*> argv;
    for (std::string& a : sArgs)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    CloseOnStart();
    execv("/proc/self/exe", argv.data());
    // Saved at once, because the calls below may change errno.
    const int err = errno;
    unsetenv(kFrameVariable);
    std::fprintf(stderr, "zorix: reset: cannot start the program again: %s: the program ends (exit code 4)\n",
                 std::strerror(err));
}
