// The debug client: the remote tool's packets switch name keys on and off and raise the flag; at
// most 1,000 packets are handled a frame, each handed back; at most 4,000 wait, the rest are dropped
// with a report; a socket path another program listens at is left to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "core/crc32.h"
#include "core/debug_client.h"
#include "tests/support/report_capture.h"

namespace {
using Cinder::Debug::DebugClient;

// A packet: byte 0 the type, from byte 8 the name.
std::string Packet(char type, const char* name) {
    std::string p(8, '\0');
    p[0] = type;
    return p + name + '\0';
}

TEST(DebugClient, PacketsSwitchKeysAndTheFlag) {
    DebugClient client;
    const std::vector<std::string> packets = {Packet(8, "Walk"), Packet(8, "walk"), Packet(8, "fly"),
                                              Packet(7, "fly"),  Packet(9, "swim"), Packet(6, "")};
    for (const std::string& p : packets)
        client.Socket()->HostDeliver(p.data());
    client.Update(1.0f / 60); // not connected: nothing is taken
    EXPECT_FALSE(client.IsOn(Cinder::Crc32("walk").Value()));
    EXPECT_EQ(client.Socket()->HostReleased(), 0u);

    client.Socket()->HostConnect();
    client.Update(1.0f / 60);
    EXPECT_TRUE(client.IsOn(Cinder::Crc32("walk").Value())); // names fold case
    EXPECT_FALSE(client.IsOn(Cinder::Crc32("fly").Value()));
    EXPECT_FALSE(client.IsOn(Cinder::Crc32("swim").Value())); // unknown type
    EXPECT_TRUE(client.Flag());
    EXPECT_EQ(client.Socket()->HostReleased(), packets.size());
    // switched on twice, off once
    const std::string off = Packet(7, "walk");
    client.Socket()->HostDeliver(off.data());
    client.Update(1.0f / 60);
    EXPECT_FALSE(client.IsOn(Cinder::Crc32("walk").Value()));
}

TEST(DebugClient, AtMostAThousandPacketsAFrame) {
    DebugClient client;
    client.Socket()->HostConnect();
    const std::string on = Packet(8, "a"), last = Packet(8, "last");
    for (int i = 0; i < 1000; ++i)
        client.Socket()->HostDeliver(on.data());
    client.Socket()->HostDeliver(last.data());
    client.Update(1.0f / 60);
    EXPECT_EQ(client.Socket()->HostReleased(), 1000u);
    EXPECT_FALSE(client.IsOn(Cinder::Crc32("last").Value()));
    client.Update(1.0f / 60);
    EXPECT_EQ(client.Socket()->HostReleased(), 1001u);
    EXPECT_TRUE(client.IsOn(Cinder::Crc32("last").Value()));
}

// The tool's end: connects to the path and writes bytes.
struct Tool {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    explicit Tool(const std::string& path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Tool() { close(fd); }
    void Send(const std::string& bytes) const { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    bool ok = false;
};

std::string Framed(const std::string& packet) {
    const size_t n = packet.size();
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + packet;
}

// A tool on this machine connects to the client's local socket and switches keys; packets split
// across writes arrive whole, a short one is read with an empty name, and a packet too big for the
// client drops the tool, who can then connect again.
TEST(DebugClient, ARemoteToolConnectsThroughALocalSocket) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zorix-debug-" + std::to_string(getpid()))).string();
    Cinder::Debug::SimpleSocket::SetPath(path);
    {
        DebugClient client;
        Cinder::Debug::SimpleSocket::SetPath("");
        ASSERT_TRUE(client.Socket()->IsListening());
        client.Update(1.0f / 60);
        EXPECT_FALSE(client.Socket()->IsConnected());
        {
            Tool tool(path);
            ASSERT_TRUE(tool.ok);
            const std::string on = Framed(Packet(8, "walk")), both = Framed(Packet(8, "fly")) + Framed(Packet(6, ""));
            tool.Send(on.substr(0, 6));
            client.Update(1.0f / 60);
            EXPECT_TRUE(client.Socket()->IsConnected());
            EXPECT_FALSE(client.IsOn(Cinder::Crc32("walk").Value())) << "half a packet";
            tool.Send(on.substr(6) + both + Framed(std::string(1, 8)));
            client.Update(1.0f / 60);
            EXPECT_TRUE(client.IsOn(Cinder::Crc32("walk").Value()));
            EXPECT_TRUE(client.IsOn(Cinder::Crc32("fly").Value()));
            EXPECT_TRUE(client.IsOn(Cinder::Crc32("").Value())) << "a packet of its type byte alone";
            EXPECT_TRUE(client.Flag());
            tool.Send(std::string{0, 0, 0x10, 0});
            client.Update(1.0f / 60);
            EXPECT_FALSE(client.Socket()->IsConnected()) << "4096 bytes announced";
        }
        Tool again(path);
        ASSERT_TRUE(again.ok);
        again.Send(Framed(Packet(7, "walk")));
        client.Update(1.0f / 60);
        EXPECT_FALSE(client.IsOn(Cinder::Crc32("walk").Value()));
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "the socket file goes with the client";
}

std::string SocketPath(const char* tag) {
    return (std::filesystem::temp_directory_path() / (std::string("zorix-debug-") + tag + "-" + std::to_string(getpid())))
        .string();
}

// A tool that sends faster than the client handles: the packets past the 4,000 that may wait are
// dropped, with a report; those kept are handled 1,000 a frame.
TEST(DebugClient, PacketsPastTheQueuesBoundAreDroppedWithAReport) {
    const std::string path = SocketPath("flood");
    Cinder::Debug::SimpleSocket::SetPath(path);
    DebugClient client;
    Cinder::Debug::SimpleSocket::SetPath("");
    ASSERT_TRUE(client.Socket()->IsListening());
    Tool tool(path);
    ASSERT_TRUE(tool.ok);
    std::string flood;
    const std::string on = Framed(Packet(8, "a"));
    for (size_t i = 0; i < Cinder::Debug::SimpleSocket::kMaxQueued + 99; ++i)
        flood += on;
    flood += Framed(Packet(8, "last"));
    tool.Send(flood);
    ReportCapture capture;
    client.Update(1.0f / 60);
    EXPECT_NE(gReports.find("debug client: 100 packets dropped"), std::string::npos) << gReports;
    for (int frame = 0; frame < 6; ++frame)
        client.Update(1.0f / 60);
    EXPECT_EQ(client.Socket()->HostReleased(), Cinder::Debug::SimpleSocket::kMaxQueued);
    EXPECT_TRUE(client.IsOn(Cinder::Crc32("a").Value()));
    EXPECT_FALSE(client.IsOn(Cinder::Crc32("last").Value())) << "dropped";
    // room again: the next packet is taken
    tool.Send(Framed(Packet(8, "next")));
    client.Update(1.0f / 60);
    EXPECT_TRUE(client.IsOn(Cinder::Crc32("next").Value()));
}

// A second client at the path a first one listens at is refused, with the reason, and leaves the
// first its socket; a stale socket file (its program gone without removing it) is taken over.
TEST(DebugClient, ALivePathIsLeftToItsProgramAndAStaleOneIsReplaced) {
    const std::string path = SocketPath("live");
    Cinder::Debug::SimpleSocket::SetPath(path);
    {
        DebugClient first;
        ASSERT_TRUE(first.Socket()->IsListening());
        {
            ReportCapture capture;
            DebugClient second;
            EXPECT_FALSE(second.Socket()->IsListening());
            EXPECT_NE(gReports.find(path + " is in use: another program listens there"), std::string::npos)
                << gReports;
        }
        first.Update(1.0f / 60); // the second's look at the socket came and went
        Tool tool(path);
        ASSERT_TRUE(tool.ok) << "the first client's socket is still there";
        tool.Send(Framed(Packet(8, "walk")));
        for (int frame = 0; frame < 3; ++frame)
            first.Update(1.0f / 60);
        EXPECT_TRUE(first.IsOn(Cinder::Crc32("walk").Value()));
    }
    // a socket file whose listener has gone
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    {
        DebugClient client;
        EXPECT_TRUE(client.Socket()->IsListening());
    }
    Cinder::Debug::SimpleSocket::SetPath("");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DebugClient, APathTakenByAFileIsRefused) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zorix-debug-file-" + std::to_string(getpid()))).string();
    { FILE* f = fopen(path.c_str(), "w"); ASSERT_NE(f, nullptr); fclose(f); }
    Cinder::Debug::SimpleSocket::SetPath(path);
    DebugClient client;
    Cinder::Debug::SimpleSocket::SetPath("");
    EXPECT_FALSE(client.Socket()->IsListening());
    EXPECT_TRUE(std::filesystem::exists(path)) << "the file is left as it was";
    std::filesystem::remove(path);
}
} // namespace
