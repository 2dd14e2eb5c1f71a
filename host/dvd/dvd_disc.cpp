#include "host/dvd/dvd_disc.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/dvd/disc_digest.h"
#include "host/dvd/dvd.h"
#include "host/os/host_alloc.h"
#include "host/os/os.h"

namespace {
// The disc table is host memory: it never comes from the engine heaps.
using HString = HostString;

struct Entry {
    HString name;  // disc name: relative, lower case, '/'-separated
    HString shown; // relative, as the folder names it (in reports)
    HString path;  // host path
    u64 addr;     // disc address in bytes
    u32 length;
    // Its digests (docs/host-disc.md): one per block, and which blocks have been read and found whole.
    // Without digests (a disc made by hand, a file added to one) the file is read unchecked.
    bool sealed = false;
    bool damaged = false; // a block differs from its digest: every read of the file gives zeros
    u32 sealedLength = 0;
    HostVector<u64> digests;
    HostVector<u8> checked;
};
using EntryList = HostVector<Entry>;

constexpr u64 kFirstFileAddr = 0x8000;
constexpr u64 kFileAlign = 0x8000;
constexpr u64 kDiscLimit = 0x400000000ull; // start addresses are 32-bit counts of 4-byte units
constexpr int kMaxDepth = 64;

pthread_mutex_t sLock = PTHREAD_MUTEX_INITIALIZER;
EntryList* sEntries; // sorted by name and so by address
HString sPendingNote; // DVDDisc_TakeNote
u32 sMounts;          // disc layouts made so far: a read that began on another one leaves this one alone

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
    e.shown = rel;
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
u32 BE32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
u64 BE64(const u8* p) { return u64(BE32(p)) << 32 | BE32(p + 4); }

// Reads the digests file into bytes (its size checked first); false with why.
bool ReadDigestsFile(const Entry& e, HostVector<u8>& bytes, const char** why) {
    if (e.length > disc_digest::kMaxFileSize) return *why = "larger than a digests file can be", false;
    bytes.resize(e.length);
    int fd = open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return *why = "it cannot be opened", false;
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t r = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    close(fd);
    if (got != bytes.size()) return *why = "it cannot be read whole", false;
    return true;
}

// Gives each listed file its digests; false with why when the digests file is damaged (no file
// is given any then).
bool ParseDigests(const HostVector<u8>& b, EntryList& list, const char** why) {
    using namespace disc_digest;
    if (b.size() < kHeaderSize || std::memcmp(b.data(), kMagic, 4) != 0) return *why = "not a digests file", false;
    if (BE32(&b[4]) != kVersion) return *why = "a version this program does not read", false;
    if (BE32(&b[8]) != kDigestBlock) return *why = "a block size this program does not read", false;
    if (BE64(&b[16]) != Hash(b.data() + kHeaderSize, b.size() - kHeaderSize))
        return *why = "its bytes differ from its own digest", false;
    const u32 count = BE32(&b[12]);
    struct Found {
        Entry* entry;
        size_t at;
        u32 length;
    };
    HostVector<Found> found;
    size_t at = kHeaderSize;
    for (u32 i = 0; i < count; ++i) {
        if (b.size() - at < 2) return *why = "a record runs past its end", false;
        const size_t nameLength = size_t(b[at]) << 8 | b[at + 1];
        at += 2;
        if (b.size() - at < nameLength + 4) return *why = "a record runs past its end", false;
        HString name(reinterpret_cast<const char*>(&b[at]), nameLength);
        at += nameLength;
        const u32 length = BE32(&b[at]);
        at += 4;
        const u64 digestBytes = u64(BlockCount(length)) * 8;
        if (b.size() - at < digestBytes) return *why = "a record runs past its end", false;
        auto it = std::lower_bound(list.begin(), list.end(), name,
                                   [](const Entry& e, const HString& n) { return e.name < n; });
        if (it != list.end() && it->name == name) found.push_back({&*it, at, length});
        at += size_t(digestBytes);
    }
    if (at != b.size()) return *why = "bytes after its last record", false;
    for (const Found& f : found) {
        Entry& e = *f.entry;
        e.sealed = true;
        e.sealedLength = f.length;
        const u32 blocks = BlockCount(f.length);
        e.digests.resize(blocks);
        for (u32 k = 0; k < blocks; ++k) e.digests[k] = BE64(&b[f.at + size_t(k) * 8]);
        e.checked.assign(blocks, 0);
    }
    return true;
}

// What the disc's digests leave unchecked, said with the first read (a folder the program refuses as
// a disc is refused without it): no digests (a disc made by hand), damaged ones, or the files they leave out.
HString sNote;

void Note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    sNote += line;
}

HString ApplyDigests(EntryList& list) {
    sNote.clear();
    auto digests = std::find_if(list.begin(), list.end(),
                                [](const Entry& e) { return e.name == disc_digest::kFileName; });
    if (digests == list.end()) {
        Note("DVD: the disc holds no digests ('%s'): its files are read unchecked\n", disc_digest::kFileName);
        return std::move(sNote);
    }
    HostVector<u8> bytes;
    const char* why = "";
    if (!ReadDigestsFile(*digests, bytes, &why) || !ParseDigests(bytes, list, &why)) {
        Note("DVD: the disc's digests ('%s') are damaged (%s): its files are read unchecked\n", disc_digest::kFileName,
             why);
        DVDHost_NoteDamaged(disc_digest::kFileName);
        return std::move(sNote);
    }
    u32 unlisted = 0;
    for (const Entry& e : list) {
        if (e.sealed || &e == &*digests) continue; // the digests file holds its own digest
        if (++unlisted <= 3) Note("DVD: '%s' is not in the disc's digests: it is read unchecked\n", e.shown.c_str());
    }
    if (unlisted > 3) Note("DVD: %u more files are not in the disc's digests\n", unlisted - 3);
    return std::move(sNote);
}
} // namespace

bool DVDHost_SetRoot(const char* dir) {
    DVDHost_ClearDamaged();
    EntryList list;
    HString note;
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
        note = ApplyDigests(list);
    }
    Lock lock;
    Entries().swap(list);
    ++sMounts;
    sPendingNote.swap(note);
    return ok;
}

HString DVDDisc_TakeNote() {
    Lock lock;
    HString note;
    note.swap(sPendingNote);
    return note;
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

bool DVDDisc_TakeLengthDamage(s32 entrynum, HString* name, u32* digestLength) {
    Lock lock;
    EntryList& list = Entries();
    if (entrynum < 0 || static_cast<size_t>(entrynum) >= list.size()) return false;
    Entry& e = list[entrynum];
    if (!e.sealed || e.damaged || e.sealedLength == e.length) return false;
    e.damaged = true;
    *name = e.shown;
    *digestLength = e.sealedLength;
    return true;
}

namespace {
enum class Check { Whole, Damaged, HostError };

// Checks the blocks of entry i that the file's bytes [from, to) lie in against their digests, each
// block once: Whole when they match (or the file has no digests), Damaged when one does not (the
// file is marked; *first is set when this is the first time), HostError when the file cannot be read.
// The blocks are read here from fd, unlocked. Entry i is of the layout `mount`: once the disc is laid out
// again (a test mounting another) nothing of the new layout is checked or marked for it.
Check CheckBlocks(size_t i, u32 mount, int fd, u64 from, u64 to, bool* first, u32* badBlock) {
    using namespace disc_digest;
    const u32 firstBlock = u32(from / kDigestBlock), lastBlock = u32((to - 1) / kDigestBlock);
    u32 length;
    {
        Lock lock;
        EntryList& list = Entries();
        if (mount != sMounts || i >= list.size()) return Check::Whole;
        const Entry& e = list[i];
        if (!e.sealed) return Check::Whole;
        if (e.damaged) return Check::Damaged;
        length = e.length;
        bool all = e.sealedLength == e.length;
        for (u32 k = firstBlock; all && k <= lastBlock; ++k) all = e.checked[k];
        if (all) return Check::Whole;
    }
    auto mark = [&](u32 block) {
        Lock lock;
        if (mount != sMounts) return Check::Whole;
        Entry& e = Entries()[i];
        *first = !e.damaged;
        e.damaged = true;
        *badBlock = block;
        return Check::Damaged;
    };
    HostVector<u8> block(kDigestBlock);
    for (u32 k = firstBlock; k <= lastBlock; ++k) {
        u64 want;
        bool changedLength, checked;
        {
            Lock lock;
            if (mount != sMounts) return Check::Whole;
            const Entry& e = Entries()[i];
            changedLength = e.sealedLength != e.length; // cut, or grown, since the disc was made
            checked = !changedLength && e.checked[k];
            want = changedLength ? 0 : e.digests[k];
        }
        if (changedLength) return mark(k);
        if (checked) continue;
        const size_t size = size_t(std::min<u64>(kDigestBlock, u64(length) - u64(k) * kDigestBlock));
        size_t got = 0;
        while (got < size) {
            ssize_t r = pread(fd, block.data() + got, size - got, static_cast<off_t>(u64(k) * kDigestBlock + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return Check::HostError;
            if (r == 0) break; // shrunk since the disc was laid out
            got += static_cast<size_t>(r);
        }
        if (got != size || Hash(block.data(), size) != want) return mark(k);
        Lock lock;
        if (mount != sMounts) return Check::Whole;
        Entries()[i].checked[k] = 1;
    }
    return Check::Whole;
}
} // namespace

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
    u32 mount = 0; // the layout the read began on: once another is made, the rest reads as zeros
    for (size_t i = 0;; ++i) {
        // Take the next file overlapping the range; the path is copied so the read runs unlocked.
        char path[PATH_MAX];
        char name[PATH_MAX];
        u64 from, to, fileAddr;
        {
            Lock lock;
            EntryList& list = Entries();
            if (!first && mount != sMounts) return true;
            if (first) {
                first = false;
                mount = sMounts;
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
            std::strncpy(name, e.shown.c_str(), sizeof name - 1);
            name[sizeof name - 1] = 0;
        }
        if (from >= to) continue;
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(path);
        // The console's drive never hands over a damaged sector: a file that differs from its digests
        // reads as zeros, and the drive names it damaged.
        bool first = false;
        u32 badBlock = 0;
        const Check check = CheckBlocks(i, mount, fd, from - fileAddr, to - fileAddr, &first, &badBlock);
        if (check == Check::HostError) {
            fail(path);
            close(fd);
            return false;
        }
        if (check == Check::Damaged) {
            close(fd);
            if (first && why && !why->damaged[0]) {
                std::strncpy(why->damaged, name, sizeof why->damaged - 1);
                why->damaged[sizeof why->damaged - 1] = 0;
                why->damagedBlock = badBlock;
            }
            continue; // zeros
        }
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
