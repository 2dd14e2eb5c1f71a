#include "core/debug_client.h"

#include "core/crc32.h"
#include "core/hash_tab.h"

namespace Cinder::Debug {

namespace {
constexpr int kMaxPacketsPerFrame = 1000;
constexpr u32 kKeyBuckets = 31;
} // namespace

DebugClient::DebugClient() {
    mpKeys = HashTab_New(kKeyBuckets);
    mpSocket = new SimpleSocket();
}

DebugClient::~DebugClient() {
    if (mpSocket) {
        if (mpSocket->IsConnected()) mpSocket->Disconnect();
        delete mpSocket;
    }
    if (mpKeys) {
        HashTab_Flush(mpKeys);
        HashTab_Delete(mpKeys);
    }
}

void DebugClient::HandlePacket(const char* packet) {
    u32 key = Cinder::Crc32(packet + 8);
    switch (static_cast<u8>(packet[0])) {
    case 6:
        mFlag = 1;
        break;
    case 7:
        if (mpKeys) HashTab_Remove(mpKeys, key);
        break;
    case 8:
        if (mpKeys && !HashTab_Find(mpKeys, key)) HashTab_Insert(mpKeys, key, reinterpret_cast<void*>(1));
        break;
    default:
        break;
    }
}

void DebugClient::Update(float dt) {
    if (!mpSocket) return;
    mpSocket->Update(dt);
    if (!mpSocket->IsConnected()) return;
    for (int n = 0; n < kMaxPacketsPerFrame; ++n) {
        const char* packet = mpSocket->ReceivePacket();
        if (!packet) break;
        HandlePacket(packet);
        mpSocket->ReleasePacket(packet);
    }
}

bool DebugClient::IsOn(u32 key) const { return mpKeys && HashTab_Find(mpKeys, key) != nullptr; }

} // namespace Cinder::Debug
