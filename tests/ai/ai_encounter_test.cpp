// Encounter zones: a player in the zone sets the waves up, the wave's NPCs spawn at consecutive
// markers of their formation with one running number per record, deaths are answered by respawns up
// to the kill count, and a player who leaves takes every NPC and queued spawn away.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_encounter_zone_component.h"
#include "core/components/component_container_mgr.h"
#include "core/script/vm.h"
#include "tests/support/report_capture.h"
#include "tests/ai/ai_fixture.h"
#include "tests/player/player_scene.h"

namespace {

class AiEncounterTest : public AiTest {
  protected:
    void SetUp() override {
        AiTest::SetUp();
        const std::string doc = R"(<descriptors>
            <formation name="line"><marker x="-2" z="6"/><marker x="0" z="6"/><marker x="2" z="6"/>
              <marker x="4" z="6"/><marker x="6" z="6"/><marker x="8" z="6"/></formation>
            <aicreate name="grunts"><aidata class="grunt" person="npc" character="c0" physical="never"
              markerasground="1" name="N"/></aicreate>
            </descriptors>)";
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 2), 2);
        zoneBody = PlaceAt(0, 0);
        zone = new AiEncounterZoneComponent(0, zoneBody.get(), nullptr);
        zoneBody->mComponents.push_back(zone);
        zone->Init();
        PersonSimMgr::PersonSimCreateParams params;
        params.Init(1, Key("hero"), Key("c0"));
        const V_t at{{0, 0, -4}};
        hero = PersonSimMgr::GetInstance()->GetPersonSimNonPhysical(&at, 0, params);
        ASSERT_NE(hero, nullptr);
        hero->mnPlayer = 1;
        PersonSimMgr::SetPreloadingDoneForTest(1);
        AiEncounterZoneComponent::mnNumActiveEncounters = 0;
    }
    void TearDown() override {
        zoneBody.reset();
        PersonSimMgr::SetPreloadingDoneForTest(-1);
        AiTest::TearDown();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            zone->Update(kDt);
            AiManager::Update(kDt);
        }
    }
    // The zone sets up without a script: its waves are described here.
    void Describe(int killCount, int count1, int count2, int maxSpawns, float delay) {
        zone->mnState = AiEncounterZoneComponent::WAIT;
        ASSERT_EQ(zone->AddWave(0, int(AiEncounterZoneComponent::kMsgWaveLoaded), killCount, 0, nullptr, 1), 0);
        ASSERT_EQ(zone->AddGroupToWave(0, int(Key("grunts")), 1, count1, maxSpawns, int(Key("line")), delay), 0);
        if (count2) {
            ASSERT_EQ(zone->AddGroupToWave(0, int(Key("grunts")), 1, count2, maxSpawns, int(Key("line")), delay), 1);
        }
    }
    int Named(const char* name) {
        return AiSpatialMgr::FindAi(int(Key(name))) ? 1 : 0;
    }
    std::unique_ptr<PlacedObject> zoneBody;
    AiEncounterZoneComponent* zone = nullptr;
    PersonSim* hero = nullptr;
};

} // namespace

TEST_F(AiEncounterTest, AWaveSpawnsAtConsecutiveMarkersWithOneRunningNumber) {
    zone->UpdatePersonSim(hero);
    ASSERT_EQ(zone->mOccupant.Get(), hero);
    Describe(0, 3, 3, 0, 1);
    Frames(80);
    ASSERT_EQ(zone->mnState, AiEncounterZoneComponent::RUNNING);
    EXPECT_EQ(mgr->NumActive(), 6);
    // N_01 .. N_03 for the first group, N_04 .. N_06 for the second, the markers taken in turn.
    for (const char* n : {"N_01", "N_02", "N_03", "N_04", "N_05", "N_06"})
        EXPECT_EQ(Named(n), 1) << n;
    // Each at a marker of the formation.
    for (int i = 0; i < 6; ++i) {
        const V_t* at = zone->maEncounterAis[i].npc->GetPosition();
        const int m = int(std::lround((at->x + 2) / 2));
        ASSERT_GE(m, 0);
        ASSERT_LT(m, 6);
        EXPECT_NEAR(at->x, -2.0f + 2 * m, 1e-3) << i;
        EXPECT_NEAR(at->z, 6, 1e-3);
    }
    EXPECT_EQ(AiEncounterZoneComponent::mnNumActiveEncounters, 1);
    // The player leaves: every NPC of the encounter goes, and every queued spawn of the game.
    AiNpc* stranger = Queue("stranger", V_t{{40, 0, 40}});
    zone->SetPersonSimDefaults(hero);
    Frames(1);
    EXPECT_EQ(mgr->NumActive(), 0);
    EXPECT_EQ(mgr->NumRequests(), 0);
    EXPECT_EQ(zone->mnState, AiEncounterZoneComponent::IDLE);
    EXPECT_EQ(AiEncounterZoneComponent::mnNumActiveEncounters, 0);
    EXPECT_NEAR(zone->mfTimer, 2.0f, 1e-6);
    (void)stranger;
}

// The occupant ends while the zone waits for its first wave or runs it (the hero taken out, its pooled
// slot free for another person): the zone takes the encounter away as when the player leaves.
TEST_F(AiEncounterTest, AnOccupantThatEndsIsGoneFromTheZone) {
    enum When { WAITING, RUNNING };
    for (When when : {WAITING, RUNNING}) {
        SCOPED_TRACE(when);
        if (!hero) {
            PersonSimMgr::PersonSimCreateParams params;
            params.Init(1, Key("hero"), Key("c0"));
            const V_t at{{0, 0, -4}};
            hero = PersonSimMgr::GetInstance()->GetPersonSimNonPhysical(&at, 0, params);
            ASSERT_NE(hero, nullptr);
            hero->mnPlayer = 1;
        }
        zone->UpdatePersonSim(hero);
        Describe(0, 2, 0, 0, 1);
        Frames(when == WAITING ? 1 : 80);
        if (when == RUNNING) {
            ASSERT_EQ(zone->mnState, AiEncounterZoneComponent::RUNNING);
        }
        ASSERT_NE(zone->mnState, AiEncounterZoneComponent::IDLE);
        PersonSimMgr::GetInstance()->ReleasePersonSim(hero);
        hero = nullptr;
        Frames(80);
        EXPECT_EQ(mgr->NumActive(), 0);
        EXPECT_EQ(zone->mnState, AiEncounterZoneComponent::IDLE);
        EXPECT_EQ(AiEncounterZoneComponent::mnNumActiveEncounters, 0);
    }
}

TEST_F(AiEncounterTest, DeathsAreAnsweredByRespawnsUntilTheKillCountIsSpawned) {
    zone->UpdatePersonSim(hero);
    Describe(3, 2, 0, 0, 0.5f);
    Frames(40);
    ASSERT_EQ(mgr->NumActive(), 2);
    // A death, reported by the NPC's update, and the dead NPC's removal once it has faded.
    auto kill = [&](int i) {
        AiNpc* npc = zone->maEncounterAis[i].npc;
        ASSERT_NE(npc, nullptr);
        PersonSim* p = npc->GetPersonSim();
        p->mnState = PS_DEAD;
        p->mnDeadPhase = 2;
        Frames(2);
        AiSpatialMgr::AiRemove(npc);
    };
    kill(0);
    // The first death is answered: the wave's third NPC comes after the respawn delay.
    EXPECT_EQ(zone->maWaves[0].deaths, 1);
    EXPECT_EQ(zone->maWaves[0].removals, 1);
    EXPECT_EQ(zone->maWaves[0].spawned, 3);
    EXPECT_EQ(zone->mLastEnemy.Get(), nullptr);
    Frames(60);
    EXPECT_EQ(mgr->NumActive(), 2);
    // The second death: no more respawns (three were spawned), and the last enemy is named.
    kill(1);
    Frames(1);
    EXPECT_EQ(zone->maWaves[0].spawned, 3);
    ASSERT_NE(zone->mLastEnemy.Get(), nullptr);
    EXPECT_EQ(zone->mLastEnemy.Get()->IsDead(), 0);
    // The third removal finishes the wave, the last one: the encounter resets.
    kill(0);
    Frames(2);
    EXPECT_EQ(mgr->NumActive() + mgr->NumDying(), 0);
    EXPECT_EQ(zone->mnState, AiEncounterZoneComponent::IDLE);
    EXPECT_EQ(zone->mLastEnemy.Get(), nullptr);
}

TEST_F(AiEncounterTest, ASpawnWithoutAFreeNpcWaitsAndTheDescriptionsLimitsAreKept) {
    // Every NPC of the pool taken by others.
    std::vector<AiNpc*> others;
    for (int i = 0; i < AiSpatialMgr::kMaxNpcs; ++i)
        others.push_back(Queue(("other" + std::to_string(i)).c_str(), V_t{{float(i), 0, 30}}, 4));
    ASSERT_EQ(mgr->NumFree(), 0);
    zone->UpdatePersonSim(hero);
    Describe(0, 2, 0, 0, 0);
    Frames(3);
    EXPECT_EQ(zone->maEncounterAis[0].npc, nullptr);
    EXPECT_GT(zone->maEncounterAis[0].respawnTimer, 0) << "tried again later";
    // The pool frees up: the waiting spawns go ahead.
    for (AiNpc* n : others)
        AiSpatialMgr::AiRemove(n);
    Frames(120);
    EXPECT_EQ(mgr->NumActive(), 2);

    // Limits: a fifth wave, a group of a wave not described, a ninth group. A group of an unknown
    // formation is kept (its spawns fail and count as fallen).
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(zone->AddWave(0, 0, 0, 0, nullptr, 1), i);
    EXPECT_EQ(zone->AddWave(0, 0, 0, 0, nullptr, 1), -1);
    EXPECT_EQ(zone->AddWave(int(Key("nowhere")), 0, 0, 0, nullptr, 1), -1);
    EXPECT_EQ(zone->AddGroupToWave(7, int(Key("grunts")), 1, 1, 0, int(Key("line")), 0), -1);
    EXPECT_EQ(zone->AddGroupToWave(-1, int(Key("grunts")), 1, 1, 0, int(Key("line")), 0), -1);
    EXPECT_EQ(zone->AddGroupToWave(1, int(Key("grunts")), 1, 1, 0, int(Key("nothing")), 0), 0);
    for (int g = 1; g < AiEncounterZoneComponent::kMaxGroups; ++g)
        EXPECT_EQ(zone->AddGroupToWave(1, int(Key("grunts")), 1, 1, 0, int(Key("line")), 0), g);
    EXPECT_EQ(zone->AddGroupToWave(1, int(Key("grunts")), 1, 1, 0, int(Key("line")), 0), -1);
}

// The count of running encounters (the player's energy regenerates only while it is 0) holds each
// zone once while its wave has spawned NPCs: a player who leaves between two waves, or a wave whose
// record is unknown, leaves the count as it was before the zone's fight, whatever other zones do.
TEST_F(AiEncounterTest, TheCountOfRunningEncountersHoldsEachZoneOnce) {
    enum Case { LEAVES_BETWEEN_WAVES, UNKNOWN_RECORD };
    for (Case c : {LEAVES_BETWEEN_WAVES, UNKNOWN_RECORD}) {
        SCOPED_TRACE(c);
        zone->UpdatePersonSim(hero);
        zone->mnState = AiEncounterZoneComponent::WAIT;
        zone->mfTimer = 0;
        const int record = int(Key(c == UNKNOWN_RECORD ? "nobody" : "grunts"));
        ASSERT_EQ(zone->AddWave(0, int(AiEncounterZoneComponent::kMsgWaveLoaded), 1, 0, nullptr, 1), 0);
        ASSERT_EQ(zone->AddGroupToWave(0, record, 1, 1, 0, int(Key("line")), 1), 0);
        ASSERT_EQ(zone->AddWave(0, int(Key("go")), 1, 0, nullptr, 1), 1);
        ASSERT_EQ(zone->AddGroupToWave(1, record, 1, 1, 0, int(Key("line")), 1), 0);
        Frames(40);
        if (c == UNKNOWN_RECORD) {
            // The first wave's only NPC cannot be made: it counts as fallen at once, the wave is over and
            // the second waits for "go".
            ASSERT_EQ(zone->mnState, AiEncounterZoneComponent::READY);
            ASSERT_EQ(zone->mnCurrentWave, 1);
            EXPECT_EQ(AiEncounterZoneComponent::mnNumActiveEncounters, 0);
        } else {
            ASSERT_EQ(zone->mnState, AiEncounterZoneComponent::RUNNING);
            EXPECT_EQ(AiEncounterZoneComponent::mnNumActiveEncounters, 1);
        }
        if (c == LEAVES_BETWEEN_WAVES) {
            // The first wave's only NPC dies and goes: the second wave loads and waits for "go".
            AiNpc* npc = zone->maEncounterAis[0].npc;
            ASSERT_NE(npc, nullptr);
            npc->GetPersonSim()->mnState = PS_DEAD;
            npc->GetPersonSim()->mnDeadPhase = 2;
            Frames(2);
            AiSpatialMgr::AiRemove(npc);
            Frames(3);
            ASSERT_EQ(zone->mnState, AiEncounterZoneComponent::READY);
            ASSERT_EQ(zone->mnCurrentWave, 1);
            EXPECT_EQ(AiEncounterZoneComponent::mnNumActiveEncounters, 0);
        }
        // Another zone's fight goes on while the player leaves this one.
        ++AiEncounterZoneComponent::mnNumActiveEncounters;
        zone->SetPersonSimDefaults(hero);
        Frames(1);
        ASSERT_EQ(zone->mnState, AiEncounterZoneComponent::IDLE);
        EXPECT_EQ(AiEncounterZoneComponent::mnNumActiveEncounters, 1);
        AiEncounterZoneComponent::mnNumActiveEncounters = 0;
    }
}

// A wave's container other than the zone's own, named by the level (its script or the city may delete
// it while the wave waits for its start message): kept, the wave spawns at its formation; deleted, the
// wave lets go of it and spawns nothing, with a report, even when another object is made at its address.
TEST_F(AiEncounterTest, AWaveWhoseContainerGoesBeforeItStartsSpawnsNothing) {
    struct WaveBase final : ComponentContainer {
        explicit WaveBase(const Mtx_t* m, int name)
            : ComponentContainer(m, nullptr, nullptr, nullptr, name, nullptr, 0, 0, 0, 0) {}
        u32 GetNumComponents() override { return 0; }
        Component* GetComponent(unsigned) override { return nullptr; }
    };
    auto place = [](float x, const char* name) {
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = x;
        auto* o = new WaveBase(&m, int(Key(name)));
        o->UpdateCompMtx();
        ComponentContainerMgr::AddContainerForTest(o);
        return o;
    };
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "kept");
        ReportCapture reports;
        zone->Init();
        zone->UpdatePersonSim(hero);
        zone->mnState = AiEncounterZoneComponent::WAIT;
        ComponentContainer* base = place(4, "wavebase");
        ASSERT_EQ(zone->AddWave(int(Key("wavebase")), int(Key("go")), 0, 0, nullptr, 1), 0);
        ASSERT_EQ(zone->AddGroupToWave(0, int(Key("grunts")), 1, 2, 0, int(Key("line")), 1), 0);
        ComponentContainer* other = nullptr;
        if (deleted) {
            ComponentContainerMgr::DestroyContainer(base);
            base = nullptr;
            other = place(8, "other"); // often at the freed address
            EXPECT_EQ(zone->maWaves[0].container.Get(), nullptr);
        }
        Frames(30);
        zone->Message(int(Key("go")));
        Frames(60);
        if (deleted) {
            EXPECT_EQ(mgr->NumActive(), 0);
            EXPECT_NE(gReports.find("the wave's container went"), std::string::npos);
        } else {
            // markers at x -2, 0 around the container at x 4
            ASSERT_EQ(mgr->NumActive(), 2);
            for (int i = 0; i < 2; ++i)
                EXPECT_NEAR(zone->maEncounterAis[i].npc->GetPosition()->x, 2.0f + 2 * i, 1e-3);
        }
        zone->SetPersonSimDefaults(hero);
        Frames(1);
        ASSERT_EQ(mgr->NumActive(), 0);
        for (ComponentContainer* c : {base, other})
            if (c) ComponentContainerMgr::DestroyContainer(c);
    }
}

// The wave's formation comes from a file the mission's script unloads while the wave waits (another file
// read after it, often into the same memory): the wave spawns nothing, with a report.
TEST_F(AiEncounterTest, AWaveWhoseFormationIsUnloadedBeforeItStartsSpawnsNothing) {
    const std::string section = R"(<descriptors><formation name="ring"><marker x="1" z="6"/><marker x="3" z="6"/>
        </formation></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(section.data(), int(section.size()), 3), 1);
    ReportCapture reports;
    zone->UpdatePersonSim(hero);
    zone->mnState = AiEncounterZoneComponent::WAIT;
    ASSERT_EQ(zone->AddWave(0, int(Key("go")), 0, 0, nullptr, 1), 0);
    ASSERT_EQ(zone->AddGroupToWave(0, int(Key("grunts")), 1, 2, 0, int(Key("ring")), 1), 0);
    DescMgr::FlushFile(3);
    const std::string next = R"(<descriptors><formation name="square"><marker x="40" z="40"/></formation>
        </descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(next.data(), int(next.size()), 4), 1);
    Frames(30);
    zone->Message(int(Key("go")));
    Frames(60);
    EXPECT_EQ(mgr->NumActive(), 0);
    EXPECT_NE(gReports.find("the wave's formation is not loaded"), std::string::npos);
    zone->SetPersonSimDefaults(hero);
    Frames(1);
    DescMgr::FlushFile(4);
}
