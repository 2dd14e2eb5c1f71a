// The second time is as the first, for every zone property type the factories register: a zone of the
// type with all its fields set is entered, applied again, has an empty zone entered and left inside it,
// is left and entered again, all through a person's zone list. What the person, the fog and the sound
// kit show after each step is compared with what they showed after the first entry (or before it, once
// left), so a property that keeps a handle after its release, or restarts what a repeat must keep, shows.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "host/soundkit/soundkit_host.h"
#include "objects/zone_component.h"
#include "objects/zone_list.h"
#include "objects/zone_properties.h"
#include "physics/havok_physics.h"
#include "render/render_mgr.h"
#include "tests/objects/level_fixture.h"
#include "tests/support/component_types.h"
#include "tests/support/sound_env.h"

namespace zone_sweep_test {

using component_types::KeyText;

class ZoneSweep : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        HavokPhysics::Create(5000, -9.8f);
        RenderMgr_ResetFogSets();
        Streams(); // the texture zone's streamed texture
    }
    void TearDown() override {
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c;
             c = ComponentContainerMgr::GetFirst())
            ComponentContainerMgr::DestroyContainer(c);
        HavokPhysics::Destroy();
        RenderMgr_ResetFogSets();
        LevelTest::TearDown();
    }
    // What the zones give a person, as one line.
    static std::string Shown(const PersonSim& p) {
        std::ostringstream s;
        s << "ambient " << p.mnAmbientSound << " damage " << p.mfDamageZoneDamage << "/"
          << p.mfDamageZonePeriod << " wind " << (p.mpWindZone != nullptr) << " mirror "
          << (p.mpMirrorZone != nullptr) << " breath " << p.mnBreathParticles << " bank "
          << (p.mpSoundBankZone != nullptr) << " fog " << gFogSets[0].targetStart << "-"
          << gFogSets[0].targetEnd << " sounds " << SoundKitHost_EventsPlaying();
        return s.str();
    }
};

TEST_F(ZoneSweep, EveryZonePropertyActsTheSameTheSecondTime) {
    SoundTestEnv sounds({"s1", "s2"}, 100.0f);
    Archetypes(
        R"(<archetype name="scratch"/><archetype name="empty"><component name="z" type="zone"/></archetype>)");
    const std::vector<component_types::Type> types = component_types::RegisteredTypes(
        Make("scratch"), [](Component* c) { return dynamic_cast<ZonePropertiesComponent*>(c) != nullptr; });
    ASSERT_GE(types.size(), 11u) << "the zone property types";
    for (const component_types::Type& t : types) {
        SCOPED_TRACE(KeyText(t.key));
        const std::string name = "zone" + KeyText(t.key).substr(1);
        Archetypes("<archetype name=\"" + name + "\"><component name=\"z\" type=\"zone\"/>" +
                   component_types::FilledComponent(t.key, "p", "s1", {"s1", "s2"}) + "</archetype>");
        ComponentContainer* zone = Make(name.c_str());
        ComponentContainer* inner = Make("empty");
        ASSERT_NE(zone, nullptr);
        ASSERT_NE(inner, nullptr);
        PersonSimDesc desc{};
        desc.hurtbyzones = 1;
        PersonSim p;
        p.mpDesc = &desc;
        p.mnPlayer = 1;
        ZoneList list(nullptr, &p);
        const std::string before = Shown(p);
        list.AddZoneComponent(Get<ZoneComponent>(zone));
        const std::vector<std::string> started = sounds.TakeStarted();
        const std::string inside = Shown(p);
        list.UpdatePersonSim(nullptr);
        EXPECT_EQ(Shown(p), inside) << "applied again";
        list.AddZoneComponent(Get<ZoneComponent>(inner));
        EXPECT_EQ(Shown(p), inside) << "an inner zone entered";
        list.RemoveZoneComponent(Get<ZoneComponent>(inner));
        EXPECT_EQ(Shown(p), inside) << "the inner zone left";
        EXPECT_EQ(sounds.TakeStarted(), std::vector<std::string>{}) << "nothing started again while inside";
        list.RemoveZoneComponent(Get<ZoneComponent>(zone));
        EXPECT_EQ(Shown(p), before) << "left";
        list.AddZoneComponent(Get<ZoneComponent>(zone));
        EXPECT_EQ(Shown(p), inside) << "entered again";
        EXPECT_EQ(sounds.TakeStarted(), started) << "entered again";
        list.RemoveZoneComponent(Get<ZoneComponent>(zone));
        ComponentContainerMgr::DestroyContainer(zone);
        ComponentContainerMgr::DestroyContainer(inner);
    }
}

} // namespace zone_sweep_test
