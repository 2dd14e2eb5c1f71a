// Client for a remote debugging tool. The socket has no transport on this system: no packet ever
// arrives, so the set of switched-on name keys stays empty.
#pragma once
#include <vector>

#include "host/os/types.h"

struct HashTab;

namespace Cinder::Debug {

class SimpleSocket {
  public:
    SimpleSocket() = default;
    ~SimpleSocket() = default;
    void Disconnect() { mConnected = 0; }
    void Update(float) {}
    // The next packet that arrived, or null.
    const char* ReceivePacket() { return mNext < mPackets.size() ? mPackets[mNext++] : nullptr; }
    void ReleasePacket(const char*) { ++mReleased; }
    int IsConnected() const { return mConnected; }

    // Host: without a transport, tests connect the socket and hand it packets.
    void HostConnect() { mConnected = 1; }
    void HostDeliver(const char* packet) { mPackets.push_back(packet); }
    size_t HostReleased() const { return mReleased; }

  private:
    int mConnected = 0;
    std::vector<const char*> mPackets;
    size_t mNext = 0, mReleased = 0;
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
