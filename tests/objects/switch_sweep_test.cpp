// The second time is as the first, for every component type the factories register that is turned on and
// off by messages: by a pair of its rows (its on and off messages) or by the fixed "start" and "stop". A
// component of the type, every field set to a plain value, is turned on, off and on again in a container
// with an ear, after an "off" and time for what its reset started to end, frames passing after each; what
// the second "on" brings (the messages the container hears, the sounds started and playing, the containers
// made, whether the component is done, its saved record) must be what the first brought. The sanitized
// build also reports any read of what the "off" released.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_manager.h"
#include "ai/ai_spatial_mgr.h"
#include "host/soundkit/soundkit_host.h"
#include "physics/havok_physics.h"
#include "tests/objects/level_fixture.h"
#include "tests/support/component_types.h"
#include "tests/support/report_capture.h"
#include "tests/support/sound_env.h"

namespace switch_sweep_test {

using component_types::KeyText;

// Row pairs that turn a component on and off.
constexpr std::pair<const char*, const char*> kSwitchRows[] = {
    {"onMessage", "offMessage"},         {"turnOnMessage", "turnOffMessage"},
    {"startmessage", "stopmessage"},     {"activatemessage", "deactivatemessage"},
    {"enableMessage", "disableMessage"}, {"startblinkmessage", "stopblinkmessage"},
    {"createmessage", "destroymessage"}, {"lockmessage", "unlockmessage"},
    {"grabmessage", "releasemessage"},   {"fadeinmessage", "fadeoutmessage"},
};
constexpr int kFrames = 20;
constexpr int kSettleFrames = 180; // three seconds: times of the plain value 1 have run out

// Message rows: each sends or hears its own key, so that no output is also an input.
constexpr const char* kMessageRows[] = {
    "message",          "inMessage",          "outMessage",      "doneMessage",
    "hitMessage",       "startMessage",       "stopMessage",     "turnOnMessage",
    "turnOffMessage",   "onMessage",          "offMessage",      "createMessage",
    "destroyMessage",   "fadeOutMessage",     "fadeInMessage",   "fadeInStartMessage",
    "fadeStartMessage", "fadeDoneMessage",    "releaseMessage",  "grabMessage",
    "lockMessage",      "unlockMessage",      "activateMessage", "deactivateMessage",
    "activatedMessage", "enableMessage",      "disableMessage",  "startBlinkMessage",
    "stopBlinkMessage", "stepMessage",        "trueMessage",     "falseMessage",
    "sameMessage",      "otherMessage",       "finishedMessage", "finishMessage",
    "endMessage",       "endedMessage",       "startedMessage",  "freeStartMessage",
    "freeEndMessage",   "cameraStartMessage", "scoreMessage",    "resetMessage",
    "resetUVMessage",   "enterMessage",       "leaveMessage",    "exitMessage",
    "touchMessage",     "fireMessage",        "triggerMessage",  "breakMessage",
    "shatterMessage",   "deathMessage",       "lostMessage",     "decelerateMessage",
    "dynamicMessage",   "nonDynamicMessage",  "objMessage",
};

// A word row: a sound's row names the sound, a message row its own key, any other is 1 (on, a count).
std::string Word(u32 row) {
    for (const char* sound : {"name", "sound", "soundname", "soundid"})
        if (row == Cinder::Crc32(sound).Value()) return "s1";
    for (const char* message : kMessageRows)
        if (row == Cinder::Crc32(message).Value()) return KeyText(row);
    return "#00000001";
}

class SwitchSweep : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        HavokPhysics::Create(5000, -9.8f);
    }
    void TearDown() override {
        DestroyAll();
        AiManager::Destroy(); // made by the AI components' first frames
        AiSpatialMgr::Destroy();
        HavokPhysics::Destroy();
        LevelTest::TearDown();
    }
    // Every registered type but the tests' own.
    std::vector<component_types::Type> Types() {
        Archetypes(R"(<archetype name="scratch"/>)");
        return component_types::RegisteredTypes(Make("scratch"), [](Component* c) {
            const u32 t = u32(c->GetType());
            return t != test_components::kTestType && t != test_components::kHighType &&
                   t != test_components::kLowType;
        });
    }
    static void DestroyAll() {
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c;
             c = ComponentContainerMgr::GetFirst())
            ComponentContainerMgr::DestroyContainer(c);
    }
    static int Containers() {
        int n = 0;
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = c->GetNext())
            ++n;
        return n;
    }
    // The message, then the frames; what they brought, as one line.
    std::string Turn(ComponentContainer* c, u32 msg, SoundTestEnv& sounds) {
        test_components::gLog.clear();
        const int before = Containers();
        if (msg) c->SendMsg(int(msg), 0);
        for (int i = 0; i < kFrames; ++i) {
            Frames(1);
            SoundKitHost_Render(1.0 / 60);
        }
        std::ostringstream s;
        for (const std::string& m : Heard("ear"))
            s << m << " ";
        for (const std::string& m : sounds.TakeStarted())
            s << "started " << m << " ";
        Component* comp = c->GetComponentByName(int(K("c")));
        s << "playing " << SoundKitHost_EventsPlaying() << " containers " << Containers() - before << " dead "
          << (comp && comp->IsDead()) << " record";
        std::vector<u8> record(comp ? size_t(comp->PersistenceSize()) : 0);
        if (!record.empty()) comp->PersistenceSave(record.data());
        for (u8 b : record)
            s << " " << int(b);
        return s.str();
    }
};

TEST_F(SwitchSweep, EveryComponentTurnedOnAgainActsAsTheFirstTime) {
    SoundTestEnv sounds({"s1", "s2"}, 100.0f);
    const std::vector<component_types::Type> types = Types();
    const u32 on = K("sw_on"), off = K("sw_off");
    K("ear");
    int swept = 0;
    for (const component_types::Type& t : types) {
        const ArchetypeMgr::Registration* reg = ArchetypeMgr::GetRegistration(int(t.key));
        // its switches: the row pairs it has, and the fixed pair
        std::vector<std::pair<std::string, std::pair<u32, u32>>> switches;
        for (const auto& [onRow, offRow] : kSwitchRows) {
            bool hasOn = false, hasOff = false;
            for (int i = 0; reg && i < reg->rowCount; ++i) {
                hasOn |= reg->rows[i].key == Cinder::Crc32(onRow).Value();
                hasOff |= reg->rows[i].key == Cinder::Crc32(offRow).Value();
            }
            if (hasOn && hasOff)
                switches.push_back({std::string("<crc32 name=\"") + onRow +
                                        "\" value=\"sw_on\"/><crc32 name=\"" + offRow +
                                        "\" value=\"sw_off\"/>",
                                    {on, off}});
        }
        switches.push_back({"", {K("start"), K("stop")}});
        for (size_t n = 0; n < switches.size(); ++n) {
            const auto& [rows, keys] = switches[n];
            SCOPED_TRACE(KeyText(t.key) + (rows.empty() ? " start/stop" : " " + rows));
            const std::string name = "sw" + KeyText(t.key).substr(1) + "_" + std::to_string(n);
            Archetypes("<archetype name=\"" + name + "\">" +
                       component_types::FieldsOf(t.key, "c", Word, {"s1", "s2"}) + rows +
                       "</component><component name=\"ear\" type=\"testcomp\"/></archetype>");
            ComponentContainer* c = Make(name.c_str());
            ASSERT_NE(c, nullptr);
            Turn(c, keys.second, sounds); // off, whatever the reset started,
            Frames(kSettleFrames);        // and what runs for a time from the reset is over
            const std::string first = Turn(c, keys.first, sounds);
            Turn(c, keys.second, sounds);
            EXPECT_EQ(Turn(c, keys.first, sounds), first);
            DestroyAll();
            SoundKitHost_Render(1);
            sounds.TakeStarted();
            ++swept;
        }
    }
    std::printf("switch sweep: %zu types, %d switches\n", types.size(), swept);
}

// Every message row of a component at one key, and that key sent: a component whose output is its own
// input is a cycle of one, which stops at the relays' depth limit; the reset's start, the message and
// the frames after it all end.
TEST_F(SwitchSweep, EveryComponentWiredToItselfStops) {
    SoundTestEnv sounds({"s1"}, 100.0f);
    const std::vector<component_types::Type> types = Types();
    const u32 key = K("loop");
    for (const component_types::Type& t : types) {
        SCOPED_TRACE(KeyText(t.key));
        const std::string name = "self" + KeyText(t.key).substr(1);
        Archetypes("<archetype name=\"" + name + "\">" +
                   component_types::FilledComponent(t.key, "c", KeyText(key), {"s1"}) +
                   "<component name=\"ear\" type=\"testcomp\"/></archetype>");
        K("ear");
        ReportCapture reports;
        ComponentContainer* c = Make(name.c_str());
        ASSERT_NE(c, nullptr);
        test_components::gLog.clear();
        c->SendMsg(int(key), 0);
        EXPECT_LE(Count("ear", "loop"), LevelSend::kMaxRelayDepth + 1);
        Frames(kFrames);
        DestroyAll();
        SoundKitHost_Render(1);
        sounds.TakeStarted();
    }
}

} // namespace switch_sweep_test
