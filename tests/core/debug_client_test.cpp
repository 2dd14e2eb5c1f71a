// The debug client: the remote tool's packets switch name keys on and off and raise the flag; at
// most 1,000 packets are handled a frame, each handed back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
} // namespace
