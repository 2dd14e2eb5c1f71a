// The host folder of the save memory, its space budget, the call log and fault injection.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/nand/nand_host.h"
#include "host/os/os.h"

namespace {

// Appended straight to a root without a trailing slash, so it must begin with one.
constexpr const char* kHomeDir = "/title/00010000/5a4f5258/data";

// Empty until a root has been accepted; NANDHost_Root takes an empty first byte as "not chosen
// yet".
char sRoot[4096];
nandhost::HString* spLog;

u32 sHomeBlocks = 2048, sHomeInodes = 64, sSystemBlocks = 8192, sSystemInodes = 1024;

// A slot is free when its count is 0 or less, so zeroed memory is an empty table.
struct Fault {
    NANDHostOp op;
    s32 result;
    int count;
};
constexpr int kMaxFaults = 8;
Fault saResultFaults[kMaxFaults];
Fault saIssueFaults[kMaxFaults];
NANDHostOp sShortOp = NAND_OP_ANY;
u32 sShortBytes = 0;
bool sShortArmed = false;
// -1 means not armed. The signed 64-bit type holds every u32 position beside that mark.
long long sPowerCutByte = -1;
long long sPowerCutStep = -1;
void (*spfOnCut)() = nullptr;
// Once set, Issue refuses new calls and Answer runs no callback until NANDHost_ResetFaults clears
// it.
std::atomic<bool> sPowerLost{false};
NANDHostOp sErrnoOp = NAND_OP_ANY;
int sErrno = 0;
int sErrnoCount = 0;
// A file the system refuses to open for reading (by its name, e.g. "game1.dat").
char saReadDeniedName[64] = {};
int sReadDeniedErrno = 0;
int sReadDeniedCount = 0;

// The first matching slot wins, in slot order and not by age. A slot with NAND_OP_ANY and count 3
// answers three takes of whatever operation, then is free again.
bool Take(Fault* faults, NANDHostOp op, s32* result) {
    for (int i = 0; i < kMaxFaults; ++i) {
        Fault& f = faults[i];
        if (f.count <= 0 || (f.op != NAND_OP_ANY && f.op != op)) continue;
        *result = f.result;
        --f.count;
        return true;
    }
    return false;
}

// Takes the first free slot; while all of them are in use the table stays as it is.
void Add(Fault* faults, NANDHostOp op, s32 result, int count) {
    for (int i = 0; i < kMaxFaults; ++i)
        if (faults[i].count <= 0) {
            faults[i] = {op, result, count};
            return;
        }
}

// Makes the folders of the path; false with the one that could not be made in *failed.
bool MakeDirs(const std::string& path, std::string* failed) {
    std::string at;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over the leading slash. "/a/b" gives "/a" and then, with
        // pos at npos, the whole "/a/b", which ends the loop.
        pos = path.find('/', pos + 1);
        at = path.substr(0, pos);
        if (at.empty()) continue;
        // A folder that is already there is no failure, so the walk can start at the top of the
        // path on every run.
        if (mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
            *failed = at;
            return false;
        }
    }
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes the temporary files an interrupted write left behind.
void RemoveStale(const std::string& dir, int depth) {
    // Bounds the recursion: the starting folder is depth 0, and folders deeper than 8 are not
    // read.
    if (depth > 8) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a link to a folder is not entered and the removal stays
        // inside the tree.
        if (lstat(path.c_str(), &st) != 0) continue;
        // A temporary file starts with a dot and ends in ".wr"; the size test keeps a file named
        // just ".wr" from matching.
        if (S_ISDIR(st.st_mode))
            RemoveStale(path, depth + 1);
        else if (name[0] == '.' && name.size() > 3 && name.compare(name.size() - 3, 3, ".wr") == 0)
            unlink(path.c_str());
    }
    closedir(d);
}

// Adds to the caller's counters, which must start at zero. The folder it starts in is not counted;
// a folder below it costs one inode and no blocks.
void Usage(const std::string& dir, int depth, u32* blocks, u32* inodes) {
    if (depth > 8) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        // Skips "." and ".." and also the temporary files, so a write under way does not count as
        // used space.
        if (e->d_name[0] == '.') continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        ++*inodes;
        // Sizes round up to whole blocks: with 16 KB blocks, 0 bytes take none, 1 to 16384 take
        // one and 16385 take two.
        if (S_ISDIR(st.st_mode))
            Usage(path, depth + 1, blocks, inodes);
        else
            *blocks += u32((u64(st.st_size) + kNandBlockSize - 1) / kNandBlockSize);
    }
    closedir(d);
}

} // namespace

std::string NANDHost_DefaultRoot() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored. Without it HOME is used, and without HOME the current
    // folder.
    if (xdg && *xdg == '/') return std::string(xdg) + "/zorix/nand";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/zorix/nand";
}

bool NANDHost_SetRoot(const char* dir, std::string* error) {
    std::string root = dir && *dir ? dir : NANDHost_DefaultRoot();
    // The names appended later bring their own slash, and the error text below compares whole
    // paths. A lone "/" is kept.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // Keeps 80 bytes for what is appended below the root: 4015 characters pass, 4016 are refused.
    if (root.size() + 80 >= sizeof sRoot) {
        if (error) *error = "the save folder's path is too long: " + root;
        return false;
    }
    std::string failed;
    if (!MakeDirs(root + kHomeDir, &failed) || !MakeDirs(root + "/tmp", &failed)) {
        // Copied first, because the stat in IsFolder can overwrite errno.
        const std::string why = std::strerror(errno);
        // A failure at the root or above it is told as the root's own. Below an existing root
        // "/s", a failed "/s/title" is named as "title".
        if (error)
            *error = failed == root || !IsFolder(root)
                         ? "cannot make the save folder " + root + ": " + why
                         : "the save folder " + root + " cannot be used: its folder " + failed.substr(root.size() + 1) +
                               " cannot be made: " + why;
        return false;
    }
    // Stored only after the folders are there, so a refused root leaves the previous one in use.
    std::snprintf(sRoot, sizeof sRoot, "%s", root.c_str());
    // Deletes every matching temporary file, so the root must be set before any write to it
    // starts.
    RemoveStale(root, 0);
    return true;
}

std::string NANDHost_Root() {
    // Falls back to the default root on first use. If that fails the result is an empty string,
    // and the next call tries again.
    if (!sRoot[0]) NANDHost_SetRoot(nullptr);
    return sRoot;
}

const char* NANDHost_HomeDir() {
    return kHomeDir;
}

std::string NANDHost_HostPath(const char* nandPath) {
    std::string host;
    return nandhost::MapPath(nandPath, &host) ? host : std::string();
}

void NANDHost_SetBudget(u32 homeBlocks, u32 homeInodes, u32 systemBlocks, u32 systemInodes) {
    sHomeBlocks = homeBlocks;
    sHomeInodes = homeInodes;
    sSystemBlocks = systemBlocks;
    sSystemInodes = systemInodes;
}

// The call is accepted, its work is skipped and the callback gets this result. An injected issue
// result is instead returned by Issue itself, with no callback.
void NANDHost_InjectResult(NANDHostOp op, s32 result, int count) {
    Add(saResultFaults, op, result, count);
}
void NANDHost_InjectIssueResult(NANDHostOp op, s32 result, int count) {
    Add(saIssueFaults, op, result, count);
}
// There is one such fault at a time: a new one replaces the last. A negative count never runs out,
// and 0 turns it off.
void NANDHost_InjectErrno(NANDHostOp op, int err, int count) {
    sErrnoOp = op;
    sErrno = err;
    sErrnoCount = count;
}
// A null name is stored as an empty one, and the name is cut to 63 characters to fit.
void NANDHost_InjectReadErrno(const char* name, int err, int count) {
    std::snprintf(saReadDeniedName, sizeof saReadDeniedName, "%s", name ? name : "");
    sReadDeniedErrno = err;
    sReadDeniedCount = count;
}
// Works for one transfer: the first matching TakeShort disarms it.
void NANDHost_InjectShort(NANDHostOp op, u32 bytes) {
    sShortOp = op;
    sShortBytes = bytes;
    sShortArmed = true;
}
// Both kinds of power cut share one handler, so the one armed last decides what runs.
void NANDHost_InjectPowerCut(u32 byte, void (*onCut)()) {
    sPowerCutByte = byte;
    spfOnCut = onCut;
}
// The step counts from 0: 0 cuts the power at the next call that changes the memory.
void NANDHost_InjectPowerCutAtStep(u32 step, void (*onCut)()) {
    sPowerCutStep = step;
    spfOnCut = onCut;
}
bool NANDHost_PowerLost() {
    return sPowerLost;
}
void NANDHost_ResetFaults() {
    // A zero count frees a slot, so clearing the bytes empties the table.
    std::memset(saResultFaults, 0, sizeof saResultFaults);
    std::memset(saIssueFaults, 0, sizeof saIssueFaults);
    sShortArmed = false;
    sPowerCutByte = -1;
    sPowerCutStep = -1;
    spfOnCut = nullptr;
    sPowerLost = false;
    sErrno = sErrnoCount = 0;
    NANDHost_SetSlowCalls(0);
    saReadDeniedName[0] = 0;
    sReadDeniedErrno = sReadDeniedCount = 0;
    nandhost::CloseAll();
    // The same numbers as in the definitions at the top; the two places must be changed together.
    sHomeBlocks = 2048;
    sHomeInodes = 64;
    sSystemBlocks = 8192;
    sSystemInodes = 1024;
}

namespace {
void KillSelf() {
    // as a power cut: nothing more runs, no buffers are flushed
    raise(SIGKILL);
}
} // namespace

// A list is split at its first comma and the rest parsed by recursion. It stops at the first bad
// entry, but the faults before it stay armed. An empty entry, as after a trailing comma, is an
// error.
bool NANDHost_ParseFault(const char* text, std::string* error) {
    const std::string t = text ? text : "";
    // several faults, one after another: "busy:3,powerstep:5"
    if (const size_t comma = t.find(','); comma != std::string::npos)
        return NANDHost_ParseFault(t.substr(0, comma).c_str(), error) &&
               NANDHost_ParseFault(t.substr(comma + 1).c_str(), error);
    char* end = nullptr;
    if (t.rfind("powercut:", 0) == 0) {
        const unsigned long k = std::strtoul(t.c_str() + 9, &end, 10);
        // Needs at least one digit and nothing after the number.
        if (end != t.c_str() + 9 && !*end && k < 0x7FFFFFFF) {
            NANDHost_InjectPowerCut(u32(k), KillSelf);
            return true;
        }
    } else if (t.rfind("powerstep:", 0) == 0) {
        const unsigned long n = std::strtoul(t.c_str() + 10, &end, 10);
        if (end != t.c_str() + 10 && !*end && n > 0 && n < 0x7FFFFFFF) {
            // The text counts from 1 and the step from 0: "powerstep:3" lets two changes through
            // and cuts at the third.
            NANDHost_InjectPowerCutAtStep(u32(n - 1), KillSelf);
            return true;
        }
    } else if (t.rfind("busy:", 0) == 0) {
        const long n = std::strtol(t.c_str() + 5, &end, 10);
        if (end != t.c_str() + 5 && !*end && n > 0 && n < 1000) {
            // Set as a result fault, so the next n accepted calls report busy through their
            // callbacks.
            NANDHost_InjectResult(NAND_OP_ANY, NAND_RESULT_BUSY, int(n));
            return true;
        }
    } else if (t.rfind("commit:", 0) == 0) {
        const long n = std::strtol(t.c_str() + 7, &end, 10);
        if (end != t.c_str() + 7 && !*end && n > 0 && n < 1000) {
            // EIO is not among the cases of ResultOfErrno, so it maps to NAND_RESULT_ACCESS.
            NANDHost_InjectErrno(NAND_OP_CLOSE, EIO, int(n));
            return true;
        }
    } else if (t.rfind("slow:", 0) == 0) {
        const long ms = std::strtol(t.c_str() + 5, &end, 10);
        if (end != t.c_str() + 5 && !*end && ms > 0 && ms <= 60000) {
            NANDHost_SetSlowCalls(u32(ms));
            return true;
        }
    } else if (t.rfind("unreadable:", 0) == 0 && t.size() > 11 && t.size() < 11 + sizeof saReadDeniedName &&
               t.find('/') == std::string::npos) {
        // The size test above leaves at most 63 characters, so the name is stored whole. A slash
        // is refused because only the last part of a path is compared.
        NANDHost_InjectReadErrno(t.c_str() + 11, EACCES, -1);
        return true;
    } else if (t == "nospace") {
        // Only the home blocks drop to zero; the other three limits keep their current values.
        NANDHost_SetBudget(0, sHomeInodes, sSystemBlocks, sSystemInodes);
        return true;
    } else if (t == "readonly") {
        NANDHost_InjectErrno(NAND_OP_ANY, EROFS, -1);
        return true;
    }
    if (error)
        *error = "unknown save-memory fault \"" + t +
                 "\" (powercut:K, powerstep:N, busy:N, nospace, readonly, commit:N, slow:MS or unreadable:NAME)";
    return false;
}

std::string NANDHost_Log() {
    return spLog ? std::string(spLog->c_str()) : std::string();
}
void NANDHost_ClearLog() {
    if (spLog) spLog->clear();
}

namespace nandhost {

bool MapPath(const char* nandPath, std::string* host) {
    // On false *host is left untouched, so callers must check the result.
    if (!nandPath || nandPath[0] != '/' || std::strlen(nandPath) >= size_t(kNandMaxPath)) return false;
    const char* p = nandPath + 1;
    // "/" alone maps to the root itself. A trailing slash, as in "/tmp/", leaves an empty last
    // name and is refused.
    if (*p)
        for (;;) {
            const char* slash = std::strchr(p, '/');
            const size_t n = slash ? size_t(slash - p) : std::strlen(p);
            // no empty names, no hidden names (temporary files), no way out of the folder
            if (n == 0 || p[0] == '.') return false;
            if (!slash) break;
            p = slash + 1;
        }
    *host = NANDHost_Root() + nandPath;
    return true;
}

void Log(const char* fmt, ...) {
    // Both the string object and its text come from malloc, so the log does not depend on the
    // current engine heap.
    if (!spLog) spLog = new (std::malloc(sizeof(HString))) HString();
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    // Longer lines are cut to 255 characters.
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    spLog->append(line);
    spLog->push_back('\n');
}

bool TakeResultFault(NANDHostOp op, s32* result) {
    return Take(saResultFaults, op, result);
}
s32 TakeIssueFault(NANDHostOp op) {
    s32 r = 0;
    // An injected 0 uses up a count but reads as "go on".
    return Take(saIssueFaults, op, &r) ? r : 0;
}
u32 TakeShort(NANDHostOp op, u32 length) {
    if (!sShortArmed || (sShortOp != NAND_OP_ANY && sShortOp != op)) return length;
    sShortArmed = false;
    // Never more than was asked: with 10 armed, a length of 32 gives 10 and a length of 4 stays 4.
    return sShortBytes < length ? sShortBytes : length;
}
int TakeErrno(NANDHostOp op) {
    if (!sErrno || sErrnoCount == 0 || (sErrnoOp != NAND_OP_ANY && sErrnoOp != op)) return 0;
    // Only positive counts run down; a negative one lasts until the reset.
    if (sErrnoCount > 0) --sErrnoCount;
    return sErrno;
}

int TakeReadErrno(const std::string& hostPath) {
    if (!sReadDeniedErrno || sReadDeniedCount == 0) return 0;
    const size_t slash = hostPath.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    // The whole last name must match: "game1.dat" refuses that file in any folder, but not
    // "xgame1.dat".
    if (hostPath.compare(name, std::string::npos, saReadDeniedName) != 0) return 0;
    if (sReadDeniedCount > 0) --sReadDeniedCount;
    return sReadDeniedErrno;
}

s32 ResultOfErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return NAND_RESULT_NOEXISTS;
    case EEXIST:
    case ENOTEMPTY:
        return NAND_RESULT_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return NAND_RESULT_ALLOC_FAILED;
    // Also takes the injected EROFS and EACCES.
    default:
        return NAND_RESULT_ACCESS;
    }
}

// The error comes as an argument because the report may change errno before it is mapped.
s32 Failed(const char* what, const std::string& hostPath, int err) {
    OSReport("save memory: cannot %s %s: %s\n", what, hostPath.c_str(), std::strerror(err));
    return ResultOfErrno(err);
}

long long PowerCutByte() {
    return sPowerLost ? -1 : sPowerCutByte;
}
void CutPower() {
    // The state is set before the handler runs, since the handler may ask for it and, like
    // KillSelf, may not return.
    sPowerLost = true;
    sPowerCutByte = -1;
    sPowerCutStep = -1;
    if (spfOnCut) spfOnCut();
}
bool CutAtStep() {
    if (sPowerLost || sPowerCutStep < 0) return false;
    // Armed with 2, the first two calls lower it to 1 and 0 and go on; the third finds 0 and cuts.
    if (sPowerCutStep-- > 0) return false;
    CutPower();
    return true;
}

void HomeUsage(u32* blocks, u32* inodes) {
    *blocks = *inodes = 0;
    // Counted afresh from the host folder on each call; a folder that cannot be opened counts as
    // empty.
    Usage(NANDHost_Root() + kHomeDir, 0, blocks, inodes);
}
void Budget(u32* homeBlocks, u32* homeInodes, u32* systemBlocks, u32* systemInodes) {
    *homeBlocks = sHomeBlocks;
    *homeInodes = sHomeInodes;
    *systemBlocks = sSystemBlocks;
    *systemInodes = sSystemInodes;
}

} // namespace nandhost
