// The NAND calls over the host folder. Each one's work runs where nand_worker.cpp puts it (at once, at
// release while held, or on the save memory's thread) and hands its result to the callback; one call
// is in flight at a time. What a call's work keeps is copied into host memory (HString).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/nand/nand_host.h"
#include "host/os/os.h"

namespace {

using nandhost::Log;
using nandhost::Failed;
using nandhost::MapPath;
using nandhost::TakeErrno;
using nandhost::HString;
using nandhost::SlowStep;
using nandhost::TakeReadErrno;

// Open files: the host file, and while writing the temporary file that replaces it on close.
struct OpenFile {
    // Set last in NANDOpenAsync, once nothing can fail any more, so an open that gives up halfway
    // leaves the slot free.
    bool used;
    bool failed; // a write fell short: closing keeps the old contents
    // The host's descriptor. NANDFileInfo::fd holds the index of this record in saOpen instead, so
    // the two must not be mixed up.
    int fd;
    u8 mode;
    // The host path the file is known by; on a written file's close it is the name the temporary
    // file is renamed to.
    char path[4200];
    // Empty for a file opened for reading. Close and CloseAll test its first character to tell
    // whether there is a copy to commit or throw away.
    char temp[4200];
};
constexpr int kMaxOpen = 8;
// Starts zeroed, so every slot is free. It has no lock: the calls' work may run on another thread,
// and what keeps it consistent is that one call is in flight at a time.
OpenFile saOpen[kMaxOpen];

// Turns the caller's record into its slot. A null record, one whose fd is -1 (never opened, failed
// or closed), an index past the table and a free slot all give nullptr, which the calls answer
// with NAND_RESULT_INVALID.
OpenFile* FileOf(const NANDFileInfo* info) {
    if (!info || info->fd < 0 || info->fd >= kMaxOpen || !saOpen[info->fd].used) return nullptr;
    return &saOpen[info->fd];
}

// The call's work in host memory, run at once or on the save memory's thread.
template <class F> s32 Issue(NANDHostOp op, NANDCallback cb, NANDCommandBlock* block, F work, bool changes = false) {
    // `changes` is passed as true by the calls that alter the memory: create, delete, move, write,
    // an open for writing and the close of a written file. A new call that alters it must pass
    // true as well.
    return nandhost::Issue(op, cb, block, nandhost::MakeWork(static_cast<F&&>(work)), changes);
}

std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A name that was made, renamed or removed is sure to survive a power loss only once its folder is
// synced too. Callers do this after the change has succeeded, and a folder that cannot be opened
// is passed over without an error.
void SyncDir(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    SlowStep();
    fsync(fd);
    close(fd);
}

bool IsDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// false (errno set) when something could not be removed.
bool RemoveTree(const std::string& path) {
    if (IsDir(path)) {
        bool ok = true;
        if (DIR* d = opendir(path.c_str())) {
            // The names are collected and the folder closed before anything is removed, so the
            // listing is not changed while it is read and a deep tree does not hold one open
            // handle per level.
            std::vector<std::string> names;
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
            closedir(d);
            for (const std::string& n : names)
                ok = RemoveTree(path + "/" + n) && ok;
        }
        // When a child could not be removed, rmdir fails as well and would overwrite errno with
        // "not empty". The earlier value is kept and put back, so the caller reports the real
        // reason; when all children went, rmdir's own errno stands.
        const int e = errno;
        if (rmdir(path.c_str()) == 0) return ok;
        if (ok) return false;
        errno = e;
        return false;
    }
    // A file that is already gone counts as removed.
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Writes all of the bytes (a full disk gives a short count).
u32 WriteAll(int fd, const u8* p, u32 n) {
    // One write may take only part of the bytes: of 16384, if 10000 are taken, the next turn
    // writes the remaining 6384 from offset 10000. The loop ends early on an error or a write of
    // nothing, so callers compare the count with n and read errno for the reason.
    u32 done = 0;
    SlowStep();
    while (done < n) {
        const ssize_t w = write(fd, p + done, n - done);
        if (w <= 0) {
            // A signal interrupted the write before any byte was stored; it is simply tried again.
            if (w < 0 && errno == EINTR) continue;
            break;
        }
        done += u32(w);
    }
    return done;
}

} // namespace

// Answers at once, without Issue or a callback. `path` must have room for kNandMaxPath bytes; a
// longer name is cut to 63 characters and the NUL.
s32 NANDGetHomeDir(char path[kNandMaxPath]) {
    std::snprintf(path, size_t(kNandMaxPath), "%s", NANDHost_HomeDir());
    return NAND_RESULT_OK;
}

s32 NANDCreateAsync(const char* path, u8, u8, NANDCallback cb, NANDCommandBlock* block) {
    Log("create %s", path ? path : "");
    std::string host;
    // The path is mapped while the caller's string is known to be valid. A path that cannot be
    // mapped is not refused here: the work answers NAND_RESULT_ACCESS, so the caller gets it the
    // same way as other results.
    const bool ok = MapPath(path, &host);
    return Issue(NAND_OP_CREATE, cb, block, [ok, hostPath = HString(host.c_str())] () -> s32 {
        const std::string host(hostPath.c_str());
        if (!ok) return NAND_RESULT_ACCESS;
        if (!IsDir(Parent(host))) return NAND_RESULT_NOEXISTS;
        struct stat st {};
        // lstat does not follow links, so a symlink that points nowhere also counts as an existing
        // entry.
        if (lstat(host.c_str(), &st) == 0) return NAND_RESULT_EXISTS;
        // Asked only after the checks above, so a call that is answered without writing does not
        // use up an injected fault.
        if (const int e = TakeErrno(NAND_OP_CREATE)) return Failed("create", host, e);
        // O_EXCL makes the system refuse a name that appeared since the check, rather than open
        // somebody else's file.
        const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return errno == EEXIST ? NAND_RESULT_EXISTS : Failed("create", host, errno);
        SlowStep();
        // The empty file is synced first and its folder after, so the name is not made durable
        // ahead of the file.
        fsync(fd);
        close(fd);
        SyncDir(Parent(host));
        return NAND_RESULT_OK;
    }, true);
}

s32 NANDCreateDirAsync(const char* path, u8, u8, NANDCallback cb, NANDCommandBlock* block) {
    Log("mkdir %s", path ? path : "");
    std::string host;
    const bool ok = MapPath(path, &host);
    return Issue(NAND_OP_CREATE_DIR, cb, block, [ok, hostPath = HString(host.c_str())] () -> s32 {
        const std::string host(hostPath.c_str());
        if (!ok) return NAND_RESULT_ACCESS;
        if (IsDir(host)) return NAND_RESULT_EXISTS;
        if (const int e = TakeErrno(NAND_OP_CREATE_DIR)) return Failed("make the folder", host, e);
        // A plain file of that name passes the folder check above and is caught here as EEXIST.
        if (mkdir(host.c_str(), 0700) != 0)
            return errno == EEXIST ? NAND_RESULT_EXISTS : Failed("make the folder", host, errno);
        SyncDir(Parent(host));
        return NAND_RESULT_OK;
    }, true);
}

s32 NANDDeleteAsync(const char* path, NANDCallback cb, NANDCommandBlock* block) {
    Log("delete %s", path ? path : "");
    std::string host;
    const bool ok = MapPath(path, &host);
    return Issue(NAND_OP_DELETE, cb, block, [ok, hostPath = HString(host.c_str())] () -> s32 {
        const std::string host(hostPath.c_str());
        if (!ok) return NAND_RESULT_ACCESS;
        struct stat st {};
        if (lstat(host.c_str(), &st) != 0) return NAND_RESULT_NOEXISTS;
        if (const int e = TakeErrno(NAND_OP_DELETE)) return Failed("delete", host, e);
        // Folders go with everything in them. The removal is not undone on failure: entries
        // removed before the error stay removed.
        if (!RemoveTree(host)) return Failed("delete", host, errno);
        SyncDir(Parent(host));
        return NAND_RESULT_OK;
    }, true);
}

s32 NANDOpenAsync(const char* path, NANDFileInfo* info, u8 mode, NANDCallback cb, NANDCommandBlock* block) {
    Log("open %s %s", path ? path : "", mode & NAND_ACCESS_WRITE ? "write" : "read");
    std::string host;
    const bool ok = MapPath(path, &host) && info;
    // Cleared before the work is issued, so the record names no open file until the open has
    // succeeded. The work writes to `info` later, so the caller must keep it alive until the
    // callback.
    if (info) info->fd = -1;
    return Issue(NAND_OP_OPEN, cb, block, [ok, hostPath = HString(host.c_str()), info, mode] () -> s32 {
        const std::string host(hostPath.c_str());
        if (!ok) return NAND_RESULT_ACCESS;
        struct stat st {};
        // a name the system cannot follow (a symlink loop, a denied folder) is not a missing file
        if (stat(host.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return NAND_RESULT_NOEXISTS;
            if (errno == ELOOP) {
                OSReport("save memory: cannot open %s: it is a symlink loop\n", host.c_str());
                return NAND_RESULT_ACCESS;
            }
            return Failed(mode & NAND_ACCESS_WRITE ? "write" : "read", host, errno);
        }
        if (!S_ISREG(st.st_mode)) {
            OSReport("save memory: cannot open %s: it is %s, not a file\n", host.c_str(),
                     S_ISDIR(st.st_mode) ? "a folder" : "something else");
            return NAND_RESULT_ACCESS;
        }
        // The first free slot is taken; with all eight in use the open is refused. The slot is not
        // marked yet, which is enough because no other call's work runs meanwhile.
        int slot = 0;
        while (slot < kMaxOpen && saOpen[slot].used)
            ++slot;
        if (slot == kMaxOpen) return NAND_RESULT_MAXFILES;
        OpenFile& f = saOpen[slot];
        std::snprintf(f.path, sizeof f.path, "%s", host.c_str());
        f.temp[0] = 0;
        if (mode & NAND_ACCESS_WRITE) {
            // the writes go to a copy that replaces the file when it is closed
            const std::string dir = Parent(host), name = host.substr(dir.size() + 1);
            // For ".../prof1/game1.dat" the copy is ".../prof1/.game1.dat.wr". Being in the same
            // folder lets rename replace the file in one step, and the leading dot keeps it out of
            // NANDReadDirAsync's list.
            std::snprintf(f.temp, sizeof f.temp, "%s/.%s.wr", dir.c_str(), name.c_str());
            if (const int e = TakeErrno(NAND_OP_OPEN)) return Failed("write", host, e);
            const int src = open(host.c_str(), O_RDONLY);
            // O_TRUNC drops whatever an earlier copy of that name still held.
            f.fd = open(f.temp, O_RDWR | O_CREAT | O_TRUNC, 0600);
            if (f.fd < 0) {
                const int e = errno;
                if (src >= 0) close(src);
                return Failed("write", host, e);
            }
            if (src >= 0) {
                // the copy starts as the file is: a copy that cannot be made whole is no start
                u8 buf[16384];
                ssize_t n;
                // Cleared so that a copy that stops without a system error is not given a stale
                // reason; it is reported as EIO below.
                errno = 0;
                while ((n = read(src, buf, sizeof buf)) > 0)
                    if (WriteAll(f.fd, buf, u32(n)) != u32(n)) break;
                // n is 0 only when the whole file was copied. A negative n is a failed read, and a
                // positive one means WriteAll fell short and broke the loop.
                const int e = n != 0 ? (errno ? errno : EIO) : 0;
                close(src);
                if (e) {
                    close(f.fd);
                    unlink(f.temp);
                    f.fd = -1;
                    return Failed("write", host, e);
                }
                // Copying left the position at the end; the caller expects to start at 0. Old
                // bytes that are not overwritten stay: writing 100 bytes into a 300-byte file
                // keeps bytes 100 to 299.
                lseek(f.fd, 0, SEEK_SET);
            }
        } else {
            if (const int e = TakeReadErrno(host)) return Failed("read", host, e);
            f.fd = open(host.c_str(), O_RDONLY);
            if (f.fd < 0) return errno == ENOENT ? NAND_RESULT_NOEXISTS : Failed("read", host, errno);
        }
        f.mode = mode;
        f.failed = false;
        f.used = true;
        // The slot's index, not the host descriptor; FileOf looks it up from here.
        info->fd = slot;
        info->mode = mode;
        std::snprintf(info->path, sizeof info->path, "%s", "");
        return NAND_RESULT_OK;
    }, (mode & NAND_ACCESS_WRITE) != 0);
}

s32 NANDCloseAsync(NANDFileInfo* info, NANDCallback cb, NANDCommandBlock* block) {
    Log("close");
    // busy before the file's record is looked at: the call in flight may be changing it
    if (NANDHost_InFlight()) return NAND_RESULT_BUSY;
    // Commits a written file or just closes a read one. Whatever the outcome, the descriptor is
    // closed and the slot freed, so a failed close cannot be repeated: the file has to be opened
    // and written again.
    return Issue(NAND_OP_CLOSE, cb, block, [info] () -> s32 {
        OpenFile* f = FileOf(info);
        if (!f) return NAND_RESULT_INVALID;
        s32 r = NAND_RESULT_OK;
        if (f->temp[0] && f->failed) {
            // a write failed: the file keeps its old contents, and the close says so
            unlink(f->temp);
            r = NAND_RESULT_ACCESS;
        } else if (f->temp[0]) {
            // the new contents are on the disk before they take the name; the file keeps its old
            // contents when they cannot be
            int e = TakeErrno(NAND_OP_CLOSE);
            if (!e) SlowStep();
            if (!e && fsync(f->fd) != 0) e = errno;
            if (!e) SlowStep();
            if (!e && rename(f->temp, f->path) != 0) e = errno;
            if (e) {
                // The rename did not happen, so the name still belongs to the old file and only
                // the copy is removed.
                r = Failed("save", f->path, e);
                unlink(f->temp);
            } else {
                SyncDir(Parent(f->path));
            }
        }
        close(f->fd);
        f->used = false;
        info->fd = -1;
        return r;
    }, FileOf(info) && FileOf(info)->temp[0]);
}

s32 NANDSeekAsync(NANDFileInfo* info, s32 offset, s32 whence, NANDCallback cb, NANDCommandBlock* block) {
    Log("seek %d", offset);
    return Issue(NAND_OP_SEEK, cb, block, [info, offset, whence] () -> s32 {
        OpenFile* f = FileOf(info);
        if (!f) return NAND_RESULT_INVALID;
        // Any other value of `whence` counts as from the start.
        const int w = whence == NAND_SEEK_CUR ? SEEK_CUR : whence == NAND_SEEK_END ? SEEK_END : SEEK_SET;
        const off_t at = lseek(f->fd, offset, w);
        // Success gives the new position from the file's start, not NAND_RESULT_OK. In a file
        // being written it is the position in the temporary copy.
        return at < 0 ? NAND_RESULT_INVALID : s32(at);
    });
}

s32 NANDReadAsync(NANDFileInfo* info, void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block) {
    Log("read %u", length);
    // The result is the number of bytes read, less than `length` at the file's end. `buf` is
    // filled when the work runs, so it must stay valid until the callback.
    return Issue(NAND_OP_READ, cb, block, [info, buf, length] () -> s32 {
        OpenFile* f = FileOf(info);
        if (!f || !buf) return NAND_RESULT_INVALID;
        const u32 want = nandhost::TakeShort(NAND_OP_READ, length);
        u32 done = 0;
        while (done < want) {
            const ssize_t n = read(f->fd, static_cast<u8*>(buf) + done, want - done);
            if (n < 0 && errno == EINTR) continue;
            // the system's failure (an I/O error) is said, not taken for a file cut short
            if (n < 0) return Failed("read", f->path, errno);
            // The end of the file: what was read so far is the answer.
            if (n == 0) break;
            done += u32(n);
        }
        return s32(done);
    });
}

s32 NANDWriteAsync(NANDFileInfo* info, const void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block) {
    Log("write %u", length);
    return Issue(NAND_OP_WRITE, cb, block, [info, buf, length] () -> s32 {
        OpenFile* f = FileOf(info);
        if (!f || !buf || !(f->mode & NAND_ACCESS_WRITE)) return NAND_RESULT_INVALID;
        u32 want = nandhost::TakeShort(NAND_OP_WRITE, length);
        const long long cut = nandhost::PowerCutByte();
        // A negative value means no cut is set. With the cut at 100, the position at 80 and 50
        // bytes to write, 130 passes the cut, so 20 bytes are stored. A write that ends at or
        // before byte 100 goes through as usual.
        if (cut >= 0) {
            const off_t at = lseek(f->fd, 0, SEEK_CUR);
            if (at + (long long)want > cut) {
                // the power goes at byte `cut` of this file
                WriteAll(f->fd, static_cast<const u8*>(buf), u32(std::max<long long>(0, cut - at)));
                // The copy began with the old contents and may reach beyond the cut, so it is
                // shortened to end exactly there, and synced so that this state is what the cut
                // leaves on the disk.
                if (ftruncate(f->fd, off_t(cut)) == 0) fsync(f->fd);
                nandhost::CutPower();
                return NAND_RESULT_FATAL_ERROR;
            }
        }
        // a full memory answers as the console's does (no room); other failures write short
        if (const int e = TakeErrno(NAND_OP_WRITE)) {
            // From here the file can no longer be committed: closing it will drop the copy, even
            // if later writes succeed.
            f->failed = true;
            const s32 r = Failed("write", f->path, e);
            return r == NAND_RESULT_ALLOC_FAILED ? r : 0;
        }
        // Lets the check below tell a system failure from a write that was only made short by an
        // injected fault, which leaves errno at 0.
        errno = 0;
        const u32 done = WriteAll(f->fd, static_cast<const u8*>(buf), want);
        // Compared with what the caller asked for, not with `want`, so an injected short write
        // also marks the file as failed.
        if (done != length) {
            f->failed = true;
            if (errno && Failed("write", f->path, errno) == NAND_RESULT_ALLOC_FAILED) return NAND_RESULT_ALLOC_FAILED;
        }
        return s32(done);
    }, true);
}

s32 NANDMoveAsync(const char* path, const char* destDir, NANDCallback cb, NANDCommandBlock* block) {
    Log("move %s %s", path ? path : "", destDir ? destDir : "");
    std::string from, to;
    const bool ok = MapPath(path, &from) && MapPath(destDir, &to);
    return Issue(NAND_OP_MOVE, cb, block, [ok, fromPath = HString(from.c_str()), toPath = HString(to.c_str())] () -> s32 {
        const std::string from(fromPath.c_str()), to(toPath.c_str());
        if (!ok) return NAND_RESULT_ACCESS;
        struct stat st {};
        if (stat(from.c_str(), &st) != 0) return NAND_RESULT_NOEXISTS;
        if (!IsDir(to)) return NAND_RESULT_NOEXISTS;
        // The entry keeps its last name: "/tmp/banner.bin" moved to a folder "data" becomes
        // "data/banner.bin". `destDir` is the folder, not the new name.
        const std::string target = to + from.substr(from.rfind('/'));
        // rename would silently replace an existing file, so a taken name is refused first.
        if (stat(target.c_str(), &st) == 0) return NAND_RESULT_EXISTS;
        if (const int e = TakeErrno(NAND_OP_MOVE)) return Failed("move into place", target, e);
        SlowStep();
        if (rename(from.c_str(), target.c_str()) != 0) return Failed("move into place", target, errno);
        // The name enters one folder and leaves another, so both are synced, the destination
        // first.
        SyncDir(to);
        SyncDir(Parent(from));
        return NAND_RESULT_OK;
    }, true);
}

s32 NANDGetLengthAsync(NANDFileInfo* info, u32* length, NANDCallback cb, NANDCommandBlock* block) {
    Log("length");
    return Issue(NAND_OP_LENGTH, cb, block, [info, length] () -> s32 {
        OpenFile* f = FileOf(info);
        struct stat st {};
        // The size is taken from the open descriptor, so for a file being written it is the copy's
        // length, including writes not yet committed.
        if (!f || !length || fstat(f->fd, &st) != 0) return NAND_RESULT_INVALID;
        *length = u32(st.st_size);
        return NAND_RESULT_OK;
    });
}

s32 NANDGetStatusAsync(const char* path, NANDStatus* status, NANDCallback cb, NANDCommandBlock* block) {
    Log("status %s", path ? path : "");
    std::string host;
    const bool ok = MapPath(path, &host);
    return Issue(NAND_OP_STATUS, cb, block, [ok, hostPath = HString(host.c_str()), status] () -> s32 {
        const std::string host(hostPath.c_str());
        if (!ok) return NAND_RESULT_ACCESS;
        struct stat st {};
        if (stat(host.c_str(), &st) != 0) return NAND_RESULT_NOEXISTS;
        // Only the entry's existence is looked up; owner and group are 0 and the permission is
        // 0x10 | 0x20 = 0x30 for everything. With a null `status` the call is a plain existence
        // test.
        if (status) *status = NANDStatus{0, 0, 0, u8(NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE)};
        return NAND_RESULT_OK;
    });
}

s32 NANDReadDirAsync(const char* path, char* buf, u32* num, NANDCallback cb, NANDCommandBlock* block) {
    Log("readdir %s", path ? path : "");
    std::string host;
    const bool ok = MapPath(path, &host) && num;
    return Issue(NAND_OP_READ_DIR, cb, block, [ok, hostPath = HString(host.c_str()), buf, num] () -> s32 {
        const std::string host(hostPath.c_str());
        if (!ok) return NAND_RESULT_ACCESS;
        DIR* d = opendir(host.c_str());
        if (!d) return NAND_RESULT_NOEXISTS;
        std::vector<std::string> names;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::strlen(e->d_name) <= 12) names.push_back(e->d_name);
        closedir(d);
        // readdir gives no fixed order; sorting makes the list the same on every run and host.
        std::sort(names.begin(), names.end());
        // Without a buffer the call only counts, so a caller can ask for the number first and then
        // come back with enough room.
        if (!buf) {
            *num = u32(names.size());
            return NAND_RESULT_OK;
        }
        // room for *num names of up to 12 characters and their ends
        const u32 room = *num;
        // Names are packed one after another, not in fixed cells: "a.dat" and "b.dat" take 12
        // bytes. At up to 13 bytes a name, a buffer of 13 times the room always suffices. Names
        // past the room are left out, and the count written back is that of the names stored.
        u32 n = 0;
        char* at = buf;
        for (const std::string& name : names) {
            if (n == room) break;
            std::memcpy(at, name.c_str(), name.size() + 1);
            at += name.size() + 1;
            ++n;
        }
        *num = n;
        return NAND_RESULT_OK;
    });
}

s32 NANDCheckAsync(u32 blocks, u32 inodes, u32* answer, NANDCallback cb, NANDCommandBlock* block) {
    Log("check %u %u", blocks, inodes);
    // Lack of room is not an error: the result is still NAND_RESULT_OK and the bits in `answer`
    // tell what is short, 0 meaning that everything fits.
    return Issue(NAND_OP_CHECK, cb, block, [blocks, inodes, answer] () -> s32 {
        if (!answer) return NAND_RESULT_INVALID;
        u32 usedBlocks, usedInodes, homeBlocks, homeInodes, sysBlocks, sysInodes;
        nandhost::HomeUsage(&usedBlocks, &usedInodes);
        nandhost::Budget(&homeBlocks, &homeInodes, &sysBlocks, &sysInodes);
        u32 a = 0;
        // Summed in 64 bits so that a huge request cannot wrap round and seem to fit. Filling the
        // budget exactly is allowed: 10 used and 5 more fit into 15.
        if (u64(usedBlocks) + blocks > homeBlocks) a |= NAND_CHECK_HOME_NO_SPACE;
        if (u64(usedInodes) + inodes > homeInodes) a |= NAND_CHECK_HOME_NO_INODE;
        // The system figures are what is free, so the request is compared with them directly,
        // without adding what is used.
        if (blocks > sysBlocks) a |= NAND_CHECK_SYS_NO_SPACE;
        if (inodes > sysInodes) a |= NAND_CHECK_SYS_NO_INODE;
        // the host folder's own free room: every file of the save, whole, beside the files it replaces
        struct statvfs vfs {};
        if (statvfs(NANDHost_Root().c_str(), &vfs) == 0) {
            // Counted in bytes because the host's block size differs: 4 blocks need 4 * 16384 =
            // 65536 free bytes. This can only add bits to the budget's answer, and if statvfs
            // fails the budget's answer stands alone.
            if (u64(vfs.f_bavail) * vfs.f_frsize < u64(blocks) * kNandBlockSize) a |= NAND_CHECK_SYS_NO_SPACE;
            // Some file systems have no fixed number of inodes and report 0 in total; their free
            // count says nothing, so it is not used.
            if (vfs.f_files != 0 && u64(vfs.f_favail) < inodes) a |= NAND_CHECK_SYS_NO_INODE;
        }
        *answer = a;
        return NAND_RESULT_OK;
    });
}

// Drops the open files without committing them: temporary copies are deleted, never renamed, so
// the files being written keep their previous contents. It works on the table directly, so no
// call's work may be running.
void nandhost::CloseAll() {
    for (OpenFile& f : saOpen) {
        if (!f.used) continue;
        close(f.fd);
        if (f.temp[0]) unlink(f.temp);
        f.used = false;
    }
}
