// The debug client: the remote tool's packets switch name keys on and off and raise the flag; at
// most 1,000 packets are handled a frame, each handed back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "core/crc32.h"
#include "core/debug_client.h"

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
