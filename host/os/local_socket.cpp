/*
 * Listen binds a non-blocking socket to a path, Poll attaches one caller and Read drains what it
 * sent. A caller that ends or fails is dropped, which lets a later Poll accept the next. Close
 * undoes it all, and Listen begins with it, so an object can be reused.
 */
#include "host/os/local_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

bool LocalSocket::Listen(const std::string& path, std::string* why) {
    Close();
    sockaddr_un addr{};
    // The size must leave room for the closing zero, which the zeroed address supplies.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        *why = "the socket path must have 1 to " + std::to_string(sizeof(addr.sun_path) - 1) + " characters";
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *why = path + " exists and is not a socket";
            return false;
        }
        // a socket another program still listens at is left to it; only a stale one is replaced
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int err = probe < 0 ? errno : 0;
        if (probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) err = errno;
        if (probe >= 0) close(probe);
        const bool live = err == 0 || err == EAGAIN; // EAGAIN: its queue of callers is full
        // ECONNREFUSED means a file with no listener; ENOENT means it vanished after the lstat.
        // Other errors leave the file alone.
        if (live || (err != ECONNREFUSED && err != ENOENT)) {
            *why = live ? path + " is in use: another program listens there"
                        : path + ": " + std::strerror(err);
            return false;
        }
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 1) != 0) {
        *why = path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    // Set only on success, so Close never unlinks a path that was refused.
    mListen = fd;
    mPath = path;
    return true;
}

void LocalSocket::Poll() {
    // While a peer is attached, further callers stay in the queue.
    if (mListen < 0 || mPeer >= 0) return;
    const int fd = accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) mPeer = fd;
}

int LocalSocket::Read(void* into, int size) {
    if (mPeer < 0 || size <= 0) return 0;
    const ssize_t n = recv(mPeer, into, size_t(size), 0);
    if (n > 0) return int(n);
    // These mean nothing has arrived yet. A result of 0 is the peer's orderly end and falls
    // through to the drop.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    DropPeer();
    return -1;
}

void LocalSocket::DropPeer() {
    if (mPeer >= 0) close(mPeer);
    mPeer = -1;
}

void LocalSocket::Close() {
    DropPeer();
    if (mListen >= 0) {
        close(mListen);
        unlink(mPath.c_str());
    }
    mListen = -1;
    mPath.clear();
}
