// Client for a remote debugging tool. Its socket listens at a local socket path when one is given
// (SimpleSocket::SetPath, from --debug-socket); without one no packet ever arrives and the set of
// switched-on name keys stays empty. On the wire each packet is a 4-byte big-endian length (1 to
// kMaxPacket) and that many bytes: byte 0 the type, from byte 8 a NUL-terminated name.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/os/host_alloc.h"
#include "host/os/types.h"

class LocalSocket;

struct HashTab;

namespace Cinder::Debug {

class SimpleSocket {
  public:
    static constexpr u32 kMaxPacket = 1024;
    // Packets waiting to be handled, at most (four frames of the client's 1,000); more are dropped.
    static constexpr size_t kMaxQueued = 4000;

    SimpleSocket();
    ~SimpleSocket();
    // The path the sockets made from now on listen at (empty: none).
    static void SetPath(const std::string& path);
    void Disconnect();
    // Takes a waiting tool and the bytes that have arrived.
    void Update(float);
    // The next packet that arrived (8 bytes at least, its name NUL-terminated), or null. It stays
    // valid until it is released.
    const char* ReceivePacket();
    void ReleasePacket(const char*);
    int IsConnected() const;
    bool IsListening() const;

    // Host: tests connect the socket and hand it packets without a transport.
    void HostConnect() { mConnected = 1; }
    void HostDeliver(const char* packet);
    size_t HostReleased() const { return mReleased; }

  private:
    void Queue(const char* bytes, size_t size);
    void Read();
    void ReportDropped();

    int mConnected = 0;
    std::unique_ptr<LocalSocket> mpLink;
    // kept between frames, whatever game heap is current when they grow: C heap
    HostVector<u8> mInput;                                          // bytes of the packet being received
    std::deque<HostVector<char>, HostAlloc<HostVector<char>>> mPackets; // whole packets, the first handed out
    bool mOut = false;
    size_t mReleased = 0;
    size_t mDropped = 0; // since the last report
};

class DebugClient {
  public:
    DebugClient();
    ~DebugClient();
    void Update(float dt);
    // Whether the tool has switched the name key on.
    bool IsOn(u32 key) const;
    bool Flag() const { return mFlag != 0; }

    // Handles one packet: byte 0 the type, from byte 8 a NUL-terminated name.
    void HandlePacket(const char* packet);
    SimpleSocket* Socket() const { return mpSocket; }

  private:
    u8 mFlag = 0;
    SimpleSocket* mpSocket = nullptr;
    HashTab* mpKeys = nullptr;
};

struct DebugMenuEntry;

// The debug object menu: every operation is empty.
class DebugObjMenu {
  public:
    static void Create() {}
    static void Destroy() {}
    static void Register(void (*)(void*), void (*)(int, void*), DebugMenuEntry* (*)(int, void*),
                         void (*)(int, int, void*), void*) {}
    static void RegisterDefaultMenu(const DebugMenuEntry*, void (*)(int, int, void*)) {}
    static void Update(float) {}
    static void Render() {}
};

} // namespace Cinder::Debug
