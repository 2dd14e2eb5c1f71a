// The AI's descriptors at the edges of their rows, from the sample game's records (global/scripts/
// ai_globl.ddf): "aiclass" (an NPC of the class fades in, perceives the hero, runs to it by the city's
// enemy script and strikes), "formation" and "aicreate" (an encounter wave spawns at the formation,
// its enemies fall and the wave ends). Every numeric row in turn at 0, at its least and at its greatest
// value, and a formation's markers at none, one and all sixteen; the name-key and flag rows of
// "aicreate", which has no numbers, at each value its reader knows and at one it does not. No position
// becomes NaN or infinite, every timed state is left within its bound, and nothing crashes.
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_encounter_zone_component.h"
#include "ai/ai_actions.h"
#include "ai/ai_npc.h"
#include "ai/map_cell_mgr.h"
#include "character/loco_motion.h"
#include "combat/attack_desc.h"
#include "core/script/desc_mgr.h"
#include "core/script/vm.h"
#include "tests/ai/ai_fixture.h"
#include "tests/ai/ai_hero.h"
#include "tests/support/desc_edges.h"
#include "tools/lib/nav_cell_writer.h"
#include "tools/lib/script_asm.h"

namespace ai_desc_edges {

std::string Content(const char* path) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/" + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AiDescEdges : public AiTest {
  protected:
    void SetUp() override {
        AiTest::SetUp();
        AttackDefinitionDesc_Register();
        // the enemies' person and strikes, and the AI's records
        for (const char* file : {"global/scripts/universe.ddf", "global/scripts/ai_globl.ddf"}) {
            const std::string text = Content(file);
            ASSERT_GT(DescMgr::AddXML(text.data(), int(text.size()), int(Key(file))), 0) << file;
        }
        // flat ground around the origin, one sector 60 units wide, for the enemies' walks
        MapCellMgr::Create();
        NavCellW cell;
        cell.key = 0x00050000;
        cell.min = {-30, -5, -30};
        cell.max = {30, 5, 30};
        cell.AddBox(-30, -30, 30, 30);
        const std::vector<uint8_t> blob = cell.Build();
        MapCellData* data = MapCellData_Read(blob.data(), u32(blob.size()), "ground");
        ASSERT_NE(data, nullptr);
        MapCellMgr::AddResolvedCellForTest(data);
        // the enemies' goals
        const std::vector<uint8_t> image = ScriptAsm_Build(Content("worlds/city/cityenemy.dsa"));
        ASSERT_FALSE(image.empty());
        ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), int(image.size()),
                                         "cityenemy.ds"),
                  1);
    }
    void TearDown() override {
        hero.body.reset();
        MapCellMgr::Destroy();
        AiTest::TearDown();
    }

    // The hero stands where its body is (its person has no ground under it here).
    void Stand(V_t at) {
        hero.MoveTo(at);
        heroAt = at;
    }
    void Frame() {
        MapCellMgr::Update(kDt);
        TriggerMgr::Update(kDt);
        AiManager::Update(kDt);
        PersonSimMgr::Update(kDt);
        hero.person->mvPos = heroAt;
        if (LocoMotion* loco = hero.person->mpLocoMotion) loco->ClearVelocity();
    }
    // Every NPC in use stands at a finite place.
    void CheckPlaces(const std::string& what, int frame) {
        for (int slot = 0; slot < AiSpatialMgr::kMaxNpcs; ++slot) {
            const AiNpc* npc = mgr->GetNpc(slot);
            const V_t* at = npc ? npc->GetPosition() : nullptr;
            if (at) {
                ASSERT_TRUE(desc_edges::Finite(*at))
                    << what << ", frame " << frame << ": NPC " << slot << " at " << at->x << " " << at->y << " "
                    << at->z;
            }
        }
    }

    AiHero hero;
    V_t heroAt{};
};

// ---- aiclass -------------------------------------------------------------------------------------

class AiClassEdges : public AiDescEdges {
  protected:
    struct Seen {
        bool perceived = false, closer = false, struck = false;
    };
    // The person here walks 3 units a second toward the target of its move (no animations drive it).
    static void Walk(AiNpc* npc) {
        auto* move = dynamic_cast<MovMoveTo*>(npc->mGoalMgr.mPlan.Current());
        PersonSim* p = npc->GetPersonSim();
        if (!move || !p || move->mnResult != 0 ||
            (move->mnState != MovMoveTo::MOVE_TARGET && move->mnState != MovMoveTo::MOVE_PORTAL))
            return;
        const float dx = move->mMove.target.x - p->mvPos.x, dz = move->mMove.target.z - p->mvPos.z;
        const float l = std::sqrt(dx * dx + dz * dz), step = std::fmin(l, 3 * kDt);
        if (l > 0) p->mvPos.x += dx / l * step, p->mvPos.z += dz / l * step;
    }

    // An enemy of the class 6 units west of the hero, facing it: it fades in, then for eight seconds
    // perceives and goes for the hero by its goals, up to its strike.
    Seen Chase(const std::string& what) {
        Seen seen;
        Stand(V_t{{6, 0, 0}});
        AiNpc* npc = AiSpatialMgr::AiAlloc(int(Key("enemy")), 2);
        EXPECT_NE(npc, nullptr) << what;
        if (!npc) return seen;
        const V_t at{{0, 0, 0}};
        AiSpatialMgr::AiCreateRequestNormal(npc, Class("enemy_class"), int(Key("enemy_person")), int(Key("c0")), 0, 0,
                                            -1, nullptr, nullptr, nullptr, nullptr, 2, 4,
                                            AiSpatialMgr::kSpawnNonPhysical | AiSpatialMgr::kSpawnByPosition, 0, &at,
                                            0, 0, nullptr, nullptr, nullptr, nullptr, 0);
        Settle();
        EXPECT_TRUE(IsActive(npc)) << what;
        PersonSim* p = npc->GetPersonSim();
        if (!IsActive(npc) || !p) return seen;

        // The fade in (settargetalpha 1 on a hidden NPC) lasts the class's fade time, 0.1 s when it has none.
        p->SetAlpha(0);
        npc->mfTargetAlpha = 1;
        npc->mnAiFlags |= AiNpc::kFading;
        const AiClassDesc* cls = npc->mVars.classDesc;
        const float fade = cls && cls->fadeTime > 0 ? cls->fadeTime : 0.1f;
        int n = 0;
        for (; n < int(fade / kDt) + 3 && (npc->mnAiFlags & AiNpc::kFading); ++n)
            Frame(), Walk(npc);
        EXPECT_FALSE(npc->mnAiFlags & AiNpc::kFading) << what << ": still fading after " << n << " frames";
        EXPECT_TRUE(std::isfinite(p->GetAlpha())) << what;

        // A strike or a guard is over within five seconds; the first strike's end ends the scene. The
        // figure's animations are not loaded here: each phase of a strike begins and ends at once.
        const int bound = int(5 / kDt);
        int busy = 0;
        for (int i = 0; i < int(8 / kDt) || (busy > 0 && busy <= bound); ++i) {
            Frame();
            Walk(npc);
            if (!p->mbCreated || npc->GetPersonSim() != p) break;
            CheckPlaces(what, i);
            if (HasFailure()) break;
            for (AiWorldDbEntry* e = npc->mWorldDb.First(); e; e = e->mpNext) {
                EXPECT_TRUE(std::isfinite(e->mfAwarenessGlobal) && std::isfinite(e->mfDistance))
                    << what << ", frame " << i << ": awareness " << e->mfAwarenessGlobal << ", distance "
                    << e->mfDistance;
                seen.perceived |= e->IsValid() && e->GetObject() == hero.person && e->mfAwarenessGlobal > 0;
            }
            seen.closer |= p->mvPos.x > 3;
            const bool striking = p->mnState == PS_ATTACK || p->mnState == PS_BLOCK;
            busy = striking ? busy + 1 : 0;
            EXPECT_LE(busy, bound) << what << ": in state " << p->mnState << " for " << busy << " frames";
            if (busy > bound) break;
            seen.struck |= p->mnState == PS_ATTACK;
            if (seen.struck && !striking) break;
        }
        AiSpatialMgr::AiRemove(npc);
        Settle();
        return seen;
    }
};

TEST_F(AiClassEdges, EveryRowAtItsEdgesFadesPerceivesChasesAndStrikesWithFiniteNumbers) {
    hero.Make(V_t{{6, 0, 0}});
    auto* cls = static_cast<AiClassDesc*>(DescMgr::FindID(int(Key("enemy_class")), int(kAiClassType)));
    ASSERT_NE(cls, nullptr) << "set-up: the sample game's enemy class";
    const Seen sample = Chase("the sample's class");
    ASSERT_TRUE(sample.perceived && sample.closer && sample.struck)
        << "set-up: the enemy perceives the hero (" << sample.perceived << "), runs to it (" << sample.closer
        << ") and strikes (" << sample.struck << ")";
    int played = 0;
    desc_edges::ForEachEdge(cls, DescMgr::FindType(int(kAiClassType)), [&](const std::string& what) {
        Chase("aiclass " + what);
        ++played;
    });
    EXPECT_GT(played, 15) << "set-up: the rows swept";
}


// ---- formation and aicreate ----------------------------------------------------------------------

// The sample mission's wave (worlds/city/citygame.dsa): three "city_enemy"s at the markers of "ambush"
// turned to face the hero, a kill count of 3; the hero stands 4 units south of the zone.
class AiWaveEdges : public AiDescEdges {
  protected:
    void SetUp() override {
        AiDescEdges::SetUp();
        zoneBody = PlaceAt(0, 0);
        zone = new AiEncounterZoneComponent(0, zoneBody.get(), nullptr);
        zoneBody->mComponents.push_back(zone);
        zone->Init();
        hero.Make(V_t{{0, 0, 4}});
        PersonSimMgr::SetPreloadingDoneForTest(1);
        AiEncounterZoneComponent::mnNumActiveEncounters = 0;
    }
    void TearDown() override {
        zoneBody.reset();
        PersonSimMgr::SetPreloadingDoneForTest(-1);
        AiEncounterZoneComponent::mnNumActiveEncounters = 0;
        AiDescEdges::TearDown();
    }
    void Frames(int n, const std::string& what) {
        for (int i = 0; i < n && !HasFailure(); ++i) {
            zone->Update(kDt);
            Frame();
            CheckPlaces(what, i);
        }
    }
    // Frames while the zone is in `state`, at most `seconds`; fails when it stays.
    void Leaves(int state, float seconds, const std::string& what) {
        int n = 0;
        while (zone->mnState == state && n < int(seconds / kDt) && !HasFailure())
            Frames(1, what), ++n;
        EXPECT_NE(zone->mnState, state) << what << ": the zone still in state " << state << " after " << seconds
                                        << " s";
    }
    // The wave spawns; two seconds later its enemies fall and go, and the wave ends; returns how many
    // were standing then.
    int Wave(const std::string& what) {
        Stand(V_t{{0, 0, 4}});
        zone->Init();
        zone->UpdatePersonSim(hero.person);
        zone->mnState = AiEncounterZoneComponent::WAIT;
        EXPECT_EQ(zone->AddWave(0, int(AiEncounterZoneComponent::kMsgWaveLoaded), 3, 1, nullptr, 1), 0) << what;
        EXPECT_EQ(zone->AddGroupToWave(0, int(Key("city_enemy")), 1, 3, 3, int(Key("ambush")), 5), 0) << what;
        Leaves(AiEncounterZoneComponent::WAIT, 1, what);
        Leaves(AiEncounterZoneComponent::LOADING, 1, what);
        Leaves(AiEncounterZoneComponent::READY, 1, what);
        Frames(int(2 / kDt), what);
        // Those standing fall and are taken away; spawns still queued give up with the wave.
        std::vector<AiNpc*> standing;
        for (int i = 0; i < zone->mnAiCount; ++i)
            if (AiNpc* npc = zone->maEncounterAis[i].npc)
                if (PersonSim* p = npc->GetPersonSim()) {
                    p->mnState = PS_DEAD;
                    p->mnDeadPhase = 2;
                    standing.push_back(npc);
                }
        Frames(2, what);
        for (AiNpc* npc : standing)
            if (npc->GetPersonSim()) AiSpatialMgr::AiRemove(npc);
        for (int s : {AiEncounterZoneComponent::RUNNING, AiEncounterZoneComponent::FINISHED})
            Leaves(s, 2, what);
        EXPECT_EQ(zone->mnState, AiEncounterZoneComponent::IDLE) << what << ": the wave is over";
        EXPECT_EQ(mgr->NumActive() + mgr->NumDying() + mgr->NumRequests(), 0) << what;
        // whatever is left goes, for the next play
        zone->SetPersonSimDefaults(hero.person);
        zone->ResetEncounter(1);
        Settle();
        return int(standing.size());
    }

    std::unique_ptr<PlacedObject> zoneBody;
    AiEncounterZoneComponent* zone = nullptr;
};

TEST_F(AiWaveEdges, EveryFormationRowAtItsEdgesSpawnsAWaveThatEnds) {
    auto* formation = static_cast<FormationDesc*>(DescMgr::FindID(int(Key("ambush")), int(kFormationType)));
    ASSERT_NE(formation, nullptr) << "set-up: the sample game's formation";
    ASSERT_EQ(Wave("the sample's formation"), 3) << "set-up: the wave's three enemies stand";
    int played = 0;
    desc_edges::ForEachEdge(formation, DescMgr::FindType(int(kFormationType)), [&](const std::string& what) {
        Wave("formation " + what);
        ++played;
    });
    EXPECT_GT(played, 9) << "set-up: the rows swept";
    // No markers (a formation element without any), one, and all sixteen (those not given at 0 0 0): the
    // wave ends, its enemies that find no place counted as fallen.
    const FormationDesc kept = *formation;
    for (s32 markers : {0, 1, FormationDesc::kMaxMarkers}) {
        formation->count = markers;
        Wave("formation markers = " + std::to_string(markers));
        *formation = kept;
    }
}

// "aicreate" has no numbers: its keys and flags are tried at each value its reader knows and at one it
// does not, its ranks at none and at all eight.
TEST_F(AiWaveEdges, EveryKeyAndFlagOfTheCreateRecordSpawnsAWaveThatEnds) {
    auto* create = static_cast<AiCreateDesc*>(DescMgr::FindID(int(Key("city_enemy")), int(kAiCreateType)));
    ASSERT_NE(create, nullptr) << "set-up: the sample game's create record";
    ASSERT_EQ(Wave("the sample's record"), 3) << "set-up: the wave's three enemies stand";
    using AZ = AiEncounterZoneComponent;
    struct Case {
        const char* what;
        u32 AiCreateDesc::*field;
        std::vector<u32> values;
    };
    const u32 other = Key("other");
    const Case cases[] = {
        {"priority", &AiCreateDesc::priority, {AZ::kPrioLow, Key("normal"), AZ::kPrioHigh, other}},
        {"physical", &AiCreateDesc::physical, {AZ::kPhysical, AZ::kNonPhysical, other}},
        {"vision", &AiCreateDesc::vision, {Key("normal"), AZ::kVisionSimple, Key("sphere"), other}},
        {"class", &AiCreateDesc::aiclass, {other}},
        {"person", &AiCreateDesc::person, {other}},
    };
    int played = 0;
    for (const Case& c : cases)
        for (u32 v : c.values) {
            const u32 kept = create->*c.field;
            create->*c.field = v;
            Wave(std::string("aicreate ") + c.what + " = " + std::to_string(v));
            create->*c.field = kept;
            ++played;
        }
    const std::pair<const char*, s32 AiCreateDesc::*> flags[] = {
        {"markerasground", &AiCreateDesc::markerAsGround},
        {"excludefromcutscene", &AiCreateDesc::excludeFromCutscene},
        {"ignorepositionclear", &AiCreateDesc::ignorePositionClear},
    };
    for (const auto& [name, flag] : flags)
        for (s32 v : {0, 1}) {
            const s32 kept = create->*flag;
            create->*flag = v;
            Wave(std::string("aicreate ") + name + " = " + std::to_string(v));
            create->*flag = kept;
            ++played;
        }
    const AiCreateDesc kept = *create;
    for (s32 ranks : {0, AiCreateDesc::kMaxRanks}) {
        create->rankCount = ranks;
        Wave("aicreate ranks = " + std::to_string(ranks));
        *create = kept;
    }
    EXPECT_GT(played, 15);
}

} // namespace ai_desc_edges
