#include "host/app/gx_lists.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/app/surface.h"
#include "host/gx/gx_host.h"
#include "host/os/os.h"

extern char** environ;

namespace {
// The variables that make a start of the program the drawing-ahead process: "PARENT-PID:FOLDER", and
// the folder the game made for that process's copy of the draw list.
constexpr const char* kAheadVariable = "ZORIX_GX_LISTS_AHEAD";
constexpr const char* kCopyVariable = "ZORIX_GX_LISTS_COPY";
pid_t sAhead = 0;
// the drawing-ahead process's copy of the list and its folder (and the file CopyFile writes it
// through): the game makes the folder and removes it once it has reaped the process, however that
// ended (a SIGKILL too); the process removes it too as it ends with the game
char sCopy[4096 + 16], sCopyNew[4096 + 48], sCopyFolder[4096];

void NameCopy(pid_t pid) {
    std::snprintf(sCopy, sizeof sCopy, "%s/gx-draws", sCopyFolder);
    std::snprintf(sCopyNew, sizeof sCopyNew, "%s.%d.new", sCopy, int(pid));
}

void RemoveCopy() {
    unlink(sCopyNew);
    unlink(sCopy);
    rmdir(sCopyFolder);
}

// The game's end of the process: its exit collected and its copy removed.
void Reaped() {
    NameCopy(sAhead);
    RemoveCopy();
    sCopyFolder[0] = 0;
    sAhead = 0;
}

void OnEnd(int) {
    RemoveCopy();
    _exit(0);
}

// Copies a file through a file beside the copy and a rename; false (and no copy) when it cannot.
bool CopyFile(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    const std::string temp = to + "." + std::to_string(getpid()) + ".new";
    FILE* out = std::fopen(temp.c_str(), "wb");
    bool ok = out != nullptr;
    char buf[65536];
    for (size_t got; ok && (got = std::fread(buf, 1, sizeof buf, in)) > 0;)
        ok = std::fwrite(buf, 1, got, out) == got;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), to.c_str()) == 0) return true;
    std::remove(temp.c_str());
    return false;
}

// The list file holds an entry past its header and check (gx_program_cache.h: 16 + 8 bytes).
bool HoldsEntries(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 24;
}
} // namespace

std::string GxLists_Folder() {
    std::string dir;
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/')
        dir = x;
    else if (const char* home = std::getenv("HOME"); home && *home)
        dir = std::string(home) + "/.cache";
    else
        return "";
    mkdir(dir.c_str(), 0700);
    dir += "/zorix";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
    return dir;
}

void GxLists_Seed(const std::string& folder) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    const std::string self(exe, size_t(n));
    for (const char* name : {"gx-programs", "gx-draws", "gx-textures"}) {
        const std::string to = folder + "/" + name;
        struct stat st;
        if (lstat(to.c_str(), &st) == 0 || errno != ENOENT) continue;
        // a list that cannot be copied leaves the folder as it was: the run starts without it
        CopyFile(self.substr(0, self.rfind('/') + 1) + "gx-lists/" + name, to);
    }
}

bool GxLists_DrawAhead(const std::string& folder) {
    if (sAhead > 0 || !HoldsEntries(folder + "/gx-draws")) return false;
    const char* tmp = std::getenv("TMPDIR");
    if (std::snprintf(sCopyFolder, sizeof sCopyFolder, "%s/zorix-gx-ahead-XXXXXX", tmp && *tmp == '/' ? tmp : "/tmp") >=
            int(sizeof sCopyFolder) ||
        !mkdtemp(sCopyFolder)) {
        sCopyFolder[0] = 0;
        return false;
    }
    std::vector<std::string> vars;
    for (char** e = environ; e && *e; ++e) {
        const std::string var = *e;
        if (var.rfind(std::string(kAheadVariable) + "=", 0) != 0 && var.rfind(std::string(kCopyVariable) + "=", 0) != 0)
            vars.push_back(var);
    }
    vars.push_back(std::string(kAheadVariable) + "=" + std::to_string(getpid()) + ":" + folder);
    vars.push_back(std::string(kCopyVariable) + "=" + sCopyFolder);
    std::vector<char*> envp;
    for (std::string& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    // under the program's own name (its start through /proc/self/exe would name it "exe")
    char name[16] = "zorix";
    if (FILE* f = std::fopen("/proc/self/comm", "r")) {
        if (std::fgets(name, sizeof name, f)) name[std::strcspn(name, "\n")] = 0;
        std::fclose(f);
    }
    char* argv[] = {name, nullptr};
    // it says nothing: the game reports what is wrong with the lists
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, "/proc/self/exe", &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (err != 0) {
        rmdir(sCopyFolder);
        sCopyFolder[0] = 0;
        return false;
    }
    sAhead = pid;
    OSHost_Trace("zorix: graphics: the draw list is drawn ahead by process %d\n", int(pid));
    return true;
}

void GxLists_StopDrawingAhead() {
    if (sAhead <= 0) return;
    kill(sAhead, SIGTERM);
    while (waitpid(sAhead, nullptr, 0) < 0 && errno == EINTR) {
    }
    Reaped();
}

void GxLists_ReapDrawingAhead() {
    if (sAhead <= 0) return;
    const pid_t got = waitpid(sAhead, nullptr, WNOHANG);
    if (got == sAhead || (got < 0 && errno == ECHILD)) Reaped();
}

bool GxLists_RunDrawingAhead() {
    const char* v = std::getenv(kAheadVariable);
    if (!v) return false;
    const std::string value = v;
    unsetenv(kAheadVariable);
    const char* copyFolder = std::getenv(kCopyVariable);
    const size_t colon = value.find(':');
    if (colon == std::string::npos || !copyFolder || *copyFolder != '/' ||
        std::snprintf(sCopyFolder, sizeof sCopyFolder, "%s", copyFolder) >= int(sizeof sCopyFolder))
        std::_Exit(0);
    unsetenv(kCopyVariable);
    // the game's own name (the start named the process "exe", after /proc/self/exe)
    char comm[16] = {};
    if (FILE* f = std::fopen(("/proc/" + value.substr(0, colon) + "/comm").c_str(), "r")) {
        if (std::fgets(comm, sizeof comm, f)) comm[std::strcspn(comm, "\n")] = 0;
        std::fclose(f);
    }
    if (comm[0]) prctl(PR_SET_NAME, comm);
    // a copy of the draw list: what this process finds wrong in it is the game's to report and mend
    NameCopy(getpid());
    // it ends with the game (SIGTERM), or with a Ctrl+C or a hang-up of the game's terminal, removing its copy
    const int ends[] = {SIGTERM, SIGINT, SIGHUP};
    sigset_t block;
    sigemptyset(&block);
    for (int sig : ends)
        sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    struct sigaction sa {};
    sa.sa_handler = OnEnd;
    for (int sig : ends)
        sigaction(sig, &sa, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (std::to_string(getppid()) != value.substr(0, colon)) std::_Exit(0);
    sigprocmask(SIG_UNBLOCK, &block, nullptr);
    if (CopyFile(value.substr(colon + 1) + "/gx-draws", sCopy) && Surface_OpenHeadless()) {
        GXHost_SetDrawList(sCopy);
        GXHost_MakeBuffersAhead(); // the graphics start: the listed combinations drawn, in the order met
        SurfaceEgl_Close();
    }
    RemoveCopy();
    return true;
}
