#include "host/dvd/dvd_disc.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/dvd/dvd.h"
#include "host/os/host_alloc.h"
#include "host/os/os.h"

namespace {
// The disc table is host memory: it never comes from the engine heaps.
using HString = HostString;

struct Entry {
    HString name; // disc name: relative, lower case, '/'-separated
    HString path; // host path
    u64 addr;     // disc address in bytes
    u32 length;
};
using EntryList = HostVector<Entry>;

constexpr u64 kFirstFileAddr = 0x8000;
constexpr u64 kFileAlign = 0x8000;
constexpr u64 kDiscLimit = 0x400000000ull; // start addresses are 32-bit counts of 4-byte units
constexpr int kMaxDepth = 64;

pthread_mutex_t sLock = PTHREAD_MUTEX_INITIALIZER;
EntryList* sEntries; // sorted by name and so by address

EntryList& Entries() {
    if (!sEntries) sEntries = new (std::malloc(sizeof(EntryList))) EntryList();
    return *sEntries;
}

struct Lock {
    Lock() { pthread_mutex_lock(&sLock); }
    ~Lock() { pthread_mutex_unlock(&sLock); }
};

void LowerCase(HString& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool IsInside(const HString& root, const char* real) {
    size_t n = root.size();
    return std::strncmp(real, root.c_str(), n) == 0 && real[n] == '/';
}

// A host name the disc cannot name (device separators, back slashes) is left off the disc.
bool IsNameable(const char* name) {
    return !std::strchr(name, ':') && !std::strchr(name, '\\');
}

void AddFile(EntryList& out, const HString& rel, const char* path, const struct stat& st) {
    if (static_cast<u64>(st.st_size) > 0xFFFFFFFFull) {
        OSReport("DVD: '%s' is larger than 4 GB and is left off the disc\n", rel.c_str());
        return;
    }
    Entry e;
    e.name = rel;
    LowerCase(e.name);
    e.path = path;
    e.addr = 0;
    e.length = static_cast<u32>(st.st_size);
    out.push_back(std::move(e));
}

void Scan(const HString& root, const HString& dir, const HString& rel, EntryList& out, int depth) {
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) {
        OSReport("DVD: cannot read folder '%s': %s\n", dir.c_str(), std::strerror(errno));
        return;
    }
    while (dirent* de = readdir(d)) {
        const char* name = de->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || !IsNameable(name)) continue;
        HString full = dir + "/" + name;
        HString relName = rel.empty() ? HString(name) : rel + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // A link is on the disc only when it names a file inside the folder; linked folders
            // are not followed.
            char real[PATH_MAX];
            if (!realpath(full.c_str(), real) || !IsInside(root, real)) continue;
            if (stat(real, &st) != 0 || !S_ISREG(st.st_mode)) continue;
            AddFile(out, relName, real, st);
        } else if (S_ISDIR(st.st_mode)) {
            if (depth < kMaxDepth) Scan(root, full, relName, out, depth + 1);
        } else if (S_ISREG(st.st_mode)) {
            AddFile(out, relName, full.c_str(), st);
        }
    }
    closedir(d);
}
} // namespace

bool DVDHost_SetRoot(const char* dir) {
    DVDHost_ClearDamaged();
    EntryList list;
    char real[PATH_MAX];
    struct stat st;
    bool ok = dir && *dir && realpath(dir, real) && stat(real, &st) == 0 && S_ISDIR(st.st_mode);
    if (!ok) {
        OSReport("DVD: disc folder '%s' not found\n", dir ? dir : "(null)");
    } else {
        HString root(real);
        if (root == "/") root.clear(); // children are then "/name"
        Scan(root, root, HString(), list, 0);
        std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        // Names that differ only in case are one disc name: the first one keeps it.
        EntryList laid;
        laid.reserve(list.size());
        u64 addr = kFirstFileAddr;
        for (Entry& e : list) {
            if (!laid.empty() && laid.back().name == e.name) {
                OSReport("DVD: '%s' differs from another file only in case and is left off the disc\n",
                         e.path.c_str());
                continue;
            }
            if (addr + e.length > kDiscLimit) {
                OSReport("DVD: the disc is full (16 GB); '%s' and the files after it are left off\n",
                         e.name.c_str());
                break;
            }
            e.addr = addr;
            addr = (addr + e.length + kFileAlign - 1) & ~(kFileAlign - 1);
            laid.push_back(std::move(e));
        }
        list.swap(laid);
    }
    Lock lock;
    Entries().swap(list);
    return ok;
}

s32 DVDHost_GetEntryCount() {
    Lock lock;
    return static_cast<s32>(Entries().size());
}

s64 DVDHost_GetEntryAddress(s32 entrynum) {
    u64 addr;
    u32 length;
    return DVDDisc_GetEntry(entrynum, &addr, &length) ? static_cast<s64>(addr) : -1;
}

bool DVDDisc_NormaliseName(const char* path, char* out, u32 outSize) {
    if (!path || !*path || outSize == 0 || path[0] == '/' || path[0] == '\\' || std::strchr(path, ':'))
        return false;
    u32 n = 0;
    const char* p = path;
    while (*p) {
        const char* start = p;
        while (*p && *p != '/' && *p != '\\')
            ++p;
        size_t len = static_cast<size_t>(p - start);
        if (*p) ++p;
        if (len == 0 || (len == 1 && start[0] == '.')) continue;
        if (len == 2 && start[0] == '.' && start[1] == '.') return false;
        if (n + (n ? 1 : 0) + len + 1 > outSize) return false;
        if (n) out[n++] = '/';
        for (size_t i = 0; i < len; ++i) {
            char c = start[i];
            out[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    out[n] = 0;
    return n > 0;
}

s32 DVDDisc_Find(const char* path) {
    char name[PATH_MAX];
    if (!DVDDisc_NormaliseName(path, name, sizeof name)) return -1;
    Lock lock;
    EntryList& list = Entries();
    auto it = std::lower_bound(list.begin(), list.end(), name, [](const Entry& e, const char* n) {
        return std::strcmp(e.name.c_str(), n) < 0;
    });
    if (it == list.end() || it->name != name) return -1;
    return static_cast<s32>(it - list.begin());
}

bool DVDDisc_GetEntry(s32 entrynum, u64* addr, u32* length) {
    Lock lock;
    EntryList& list = Entries();
    if (entrynum < 0 || static_cast<size_t>(entrynum) >= list.size()) return false;
    *addr = list[entrynum].addr;
    *length = list[entrynum].length;
    return true;
}

bool DVDDisc_Read(u64 addr, void* dest, u32 len, DVDDiscError* why) {
    auto fail = [why](const char* path) {
        if (why) {
            why->error = errno;
            std::strncpy(why->path, path, sizeof why->path - 1);
            why->path[sizeof why->path - 1] = 0;
        }
        return false;
    };
    u8* out = static_cast<u8*>(dest);
    std::memset(out, 0, len);
    u64 end = addr + len;
    bool first = true;
    for (size_t i = 0;; ++i) {
        // Take the next file overlapping the range; the path is copied so the read runs unlocked.
        char path[PATH_MAX];
        u64 from, to, fileAddr;
        {
            Lock lock;
            EntryList& list = Entries();
            if (first) {
                first = false;
                auto it = std::upper_bound(list.begin(), list.end(), addr,
                                           [](u64 a, const Entry& e) { return a < e.addr; });
                i = static_cast<size_t>(it - list.begin());
                if (i > 0) --i;
            }
            while (i < list.size() && list[i].addr + list[i].length <= addr)
                ++i;
            if (i >= list.size() || list[i].addr >= end) return true;
            const Entry& e = list[i];
            fileAddr = e.addr;
            from = std::max(addr, e.addr);
            to = std::min(end, e.addr + e.length);
            std::strncpy(path, e.path.c_str(), sizeof path - 1);
            path[sizeof path - 1] = 0;
        }
        if (from >= to) continue;
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(path);
        u64 pos = from;
        while (pos < to) {
            ssize_t r = pread(fd, out + (pos - addr), static_cast<size_t>(to - pos),
                              static_cast<off_t>(pos - fileAddr));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                fail(path);
                close(fd);
                return false;
            }
            if (r == 0) break; // the file has shrunk since the disc was laid out: zeros
            pos += static_cast<u64>(r);
        }
        close(fd);
    }
}
