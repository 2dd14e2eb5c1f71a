// A local (Unix-domain) stream socket that listens at a path on this machine and takes one peer at a
// time. Nothing blocks: Poll accepts a waiting peer, Read takes what has arrived.
#pragma once
#include <string>

class LocalSocket {
  public:
    LocalSocket() = default;
    ~LocalSocket() { Close(); }
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    // Listens at the path (a stale socket file left there is replaced; a socket another program
    // listens at, and any other file, are refused).
    // False with the reason in why.
    bool Listen(const std::string& path, std::string* why);
    bool Listening() const { return mListen >= 0; }
    // Accepts a waiting peer when none is attached.
    void Poll();
    bool HasPeer() const { return mPeer >= 0; }
    // Copies up to size bytes that have arrived; 0 when none, -1 when the peer has gone (it is dropped).
    int Read(void* into, int size);
    void DropPeer();
    // Drops the peer, stops listening and removes the socket file.
    void Close();

  private:
    int mListen = -1;
    int mPeer = -1;
    std::string mPath;
};
