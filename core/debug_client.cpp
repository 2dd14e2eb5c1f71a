/*
 * Receives packets from a remote tool over a local socket and turns them into a set of switched-on
 * name keys, looked up by CRC. Bytes from the link gather in mInput, are cut there into whole
 * packets and wait in mPackets; DebugClient::Update takes them one at a time and releases each
 * before asking for the next. The path must be set before the client is made, since the socket
 * reads it only in its constructor.
 */
#include "core/debug_client.h"

#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/hash_tab.h"
#include "host/os/local_socket.h"
#include "host/os/os.h"

namespace Cinder::Debug {

namespace {
constexpr int kMaxPacketsPerFrame = 1000;
constexpr u32 kKeyBuckets = 31;
HostString gPath; // set at start-up, read when the client is made
} // namespace

void SimpleSocket::SetPath(const std::string& path) { gPath.assign(path.data(), path.size()); }

SimpleSocket::SimpleSocket() {
    if (gPath.empty()) return;
    mpLink = std::make_unique<LocalSocket>();
    std::string why;
    if (mpLink->Listen(std::string(gPath.c_str()), &why))
        OSReport("debug client: listening at %s\n", gPath.c_str());
    else
        OSReport("debug client: cannot listen at the socket (%s); the remote tool cannot connect\n", why.c_str());
}

SimpleSocket::~SimpleSocket() = default;

bool SimpleSocket::IsListening() const { return mpLink && mpLink->Listening(); }

int SimpleSocket::IsConnected() const { return mConnected || (mpLink && mpLink->HasPeer()); }

void SimpleSocket::Disconnect() {
    mConnected = 0;
    if (mpLink) mpLink->DropPeer();
    mInput.clear();
}

void SimpleSocket::Queue(const char* bytes, size_t size) {
    // When full, the newcomer is dropped and the waiting packets keep their order.
    if (mPackets.size() >= kMaxQueued) {
        ++mDropped;
        return;
    }
    // padded so that the name at byte 8 is always there and always ends
    HostVector<char> p(bytes, bytes + size);
    // A 3-byte packet becomes 8 zero-padded bytes plus the terminator: its name is empty.
    if (p.size() < 8) p.resize(8, 0);
    p.push_back(0);
    mPackets.push_back(std::move(p));
}

void SimpleSocket::HostDeliver(const char* packet) { Queue(packet, 8 + std::strlen(packet + 8) + 1); }

void SimpleSocket::ReportDropped() {
    if (!mDropped) return;
    OSReport("debug client: %zu packets dropped: the tool sends faster than they are handled (%zu wait at most)\n",
             mDropped, kMaxQueued);
    mDropped = 0;
}

void SimpleSocket::Update(float) {
    // Called ahead of the link check so that drops from HostDeliver are reported even without a
    // link.
    ReportDropped();
    if (!mpLink || !mpLink->Listening()) return;
    Read();
    ReportDropped();
}

void SimpleSocket::Read() {
    const bool had = mpLink->HasPeer();
    mpLink->Poll();
    if (!had && mpLink->HasPeer()) OSReport("debug client: the remote tool connected\n");
    u8 chunk[4096];
    for (;;) {
        const int n = mpLink->Read(chunk, int(sizeof chunk));
        if (n < 0) {
            OSReport("debug client: the remote tool left\n");
            // Half a packet left here would be taken for the start of the next tool's stream.
            mInput.clear();
        }
        if (n <= 0) break;
        mInput.insert(mInput.end(), chunk, chunk + n);
        size_t at = 0;
        // With 10 bytes in hand and a first length of 3, at moves to 7; the 3 bytes left cannot
        // hold a length and wait for the next read.
        while (mInput.size() - at >= 4) {
            const u32 size = ReadBE32(mInput.data() + at);
            if (size == 0 || size > kMaxPacket) {
                OSReport("debug client: a packet of %u bytes (1 to %u allowed); the tool is disconnected\n", size,
                         kMaxPacket);
                Disconnect();
                // Disconnect has emptied mInput, so at no longer fits it and the erase below must
                // not run.
                return;
            }
            if (mInput.size() - at - 4 < size) break;
            Queue(reinterpret_cast<const char*>(mInput.data() + at + 4), size);
            at += 4 + size;
        }
        mInput.erase(mInput.begin(), mInput.begin() + long(at));
    }
}

const char* SimpleSocket::ReceivePacket() {
    // One packet is out at a time. Queue may append meanwhile: growth at the back of a deque
    // leaves its front element in place.
    if (mOut || mPackets.empty()) return nullptr;
    mOut = true;
    return mPackets.front().data();
}

void SimpleSocket::ReleasePacket(const char* packet) {
    if (!mOut || mPackets.empty() || packet != mPackets.front().data()) return;
    mPackets.pop_front();
    mOut = false;
    ++mReleased;
}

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
        // The value 1 is only a non-null mark, because IsOn tests for null; a name sent twice is
        // inserted once.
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
    // The bound spreads a backlog over frames: 2,500 waiting packets take three updates.
    for (int n = 0; n < kMaxPacketsPerFrame; ++n) {
        const char* packet = mpSocket->ReceivePacket();
        if (!packet) break;
        HandlePacket(packet);
        mpSocket->ReleasePacket(packet);
    }
}

bool DebugClient::IsOn(u32 key) const { return mpKeys && HashTab_Find(mpKeys, key) != nullptr; }

} // namespace Cinder::Debug
