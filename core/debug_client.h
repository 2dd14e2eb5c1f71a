// Client for a remote debugging tool. The socket has no transport on this system: no packet ever
// arrives, so the set of switched-on name keys stays empty.
#pragma once
#include "host/os/types.h"

struct HashTab;

namespace Cinder::Debug {

class SimpleSocket {
  public:
    SimpleSocket() = default;
    ~SimpleSocket() = default;
    void Disconnect() {}
    void Update(float) {}
    const char* ReceivePacket() { return nullptr; }
    void ReleasePacket(const char*) {}
    int IsConnected() const { return mConnected; }

  private:
    int mConnected = 0;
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
