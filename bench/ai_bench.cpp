// The AI's frame with N NPCs in the spatial grid: the pool's NPCs (30 at most; perception of the hero,
// goals, flocking, scheduling) and, beyond them, walkers that move and are refiled in the grid every
// frame; each one asks the grid whether its spot is clear and whether it stands in an avoid area, as the
// scheduling and the steering do. The cost should grow near linearly from 25 to 100 to 400 (the grid's
// store holds 300 entries; the counter "filed" tells how many were in it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_desc.h"
#include "ai/ai_manager.h"
#include "ai/ai_spatial_mgr.h"
#include "ai/ai_world_db_entry_component.h"
#include "anim/anim_descs.h"
#include "anim/character_desc.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_sim_mgr.h"
#include "core/components/component_container.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "physics/havok_physics.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"

namespace {

u32 Key(const char* n) {
    return Cinder::Crc32(n).Value();
}

class Body : public ComponentContainer {
  public:
    explicit Body(const Mtx_t* m) : ComponentContainer(m, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0) {}
    ~Body() override {
        for (Component* c : parts)
            delete c;
    }
    u32 GetNumComponents() override { return u32(parts.size()); }
    Component* GetComponent(unsigned i) override { return i < parts.size() ? parts[i] : nullptr; }
    std::vector<Component*> parts;
};

class Walker : public AiSpatialReader {
  public:
    explicit Walker(V_t p) : AiSpatialReader(SPATIALREADER_AVOID), pos(p), centre(p) {}
    const V_t* GetPosition() const override { return &pos; }
    const V_t* GetVelocity() const override { return &vel; }
    float GetRadius() const override { return 0.4f; }
    V_t pos, centre, vel{};
};

void BM_AiFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    DScriptMgr::Create(5120, 1536, 5120);
    DescMgr::Create(0x100000);
    PersonSimDesc_Register();
    CharacterDesc_Register();
    AiDesc_Register();
    const std::string doc = R"(<descriptors>
        <person name="npc"><object proxylength="1.0" proxyradius="0.4"/><triggers group="enemies"/></person>
        <person name="hero"><object proxylength="1.0" proxyradius="0.4"/><triggers group="player"/></person>
        <character name="c0"/>
        <aiclass name="grunt"><worlddb range="60"/><enemies faction="player" objects="worlddbentrycomponent"/>
          <vision hfov="120"/></aiclass></descriptors>)";
    DescMgr::AddXML(doc.data(), int(doc.size()), 1);
    HavokPhysics::Create(5000, -9.8f);
    TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    PersonSimMgr::Create();
    AiManager::Create();
    AiSpatialMgr* mgr = AiSpatialMgr::GetInstance();
    mgr->SetLodCentreForTest(V_t{{0, 0, 0}});

    // The hero in the middle: a person with a perceivable body.
    const V_t heroAt{{0, 0, 0}};
    PersonSimMgr::PersonSimCreateParams hp;
    hp.Init(1, Key("hero"), Key("c0"));
    PersonSim* hero = PersonSimMgr::GetInstance()->GetPersonSimNonPhysical(&heroAt, 0, hp);
    hero->mnPlayer = 1;
    Mtx_t m;
    PSMTX44Identity(&m);
    auto body = std::make_unique<Body>(&m);
    body->UpdateCompMtx();
    auto* trigger = new TriggerComponent(0, body.get(), nullptr);
    body->parts.push_back(trigger);
    trigger->AddCollisionFilter(TriggerMgr::ParseCollisionFilterStr("player"));
    trigger->CommitCollisionFilter();
    trigger->TurnOn();
    trigger->SetRadius(0.8f);
    AiWorldDbEntryParams ep{1, 0, 0, 0x170BBA4E, 100, 1, 0.5f, 1};
    auto* entry = new AiWorldDbEntryComponent(0, body.get(), &ep);
    body->parts.push_back(entry);
    entry->Init();
    entry->PersistenceReset();
    trigger->SetUserdata(hero);

    // The pool's NPCs in a ring round the hero, the walkers on a grid beyond them.
    const int npcs = n < AiSpatialMgr::kMaxNpcs ? n : AiSpatialMgr::kMaxNpcs;
    const auto* cls = static_cast<const AiClassDesc*>(DescMgr::FindID(int(Key("grunt")), int(kAiClassType)));
    for (int i = 0; i < npcs; ++i) {
        const float a = float(i) * 6.2831853f / float(npcs);
        const V_t at{{12 * std::cos(a), 0, 12 * std::sin(a)}};
        AiNpc* npc = AiSpatialMgr::AiAlloc(i + 1, 4);
        AiSpatialMgr::AiCreateRequestNormal(npc, cls, int(Key("npc")), int(Key("c0")), 0, 0, -1, nullptr, nullptr,
                                            nullptr, nullptr, 4, 4, AiSpatialMgr::kSpawnNonPhysical |
                                                                      AiSpatialMgr::kSpawnByPosition,
                                            0, &at, a + 3.14159f, 0, nullptr, nullptr, nullptr, nullptr, 1);
    }
    for (int i = 0; i < 200 && mgr->NumRequests() > 0; ++i) {
        TriggerMgr::Update(1.0f / 60);
        AiManager::Update(1.0f / 60);
    }
    std::vector<std::unique_ptr<Walker>> walkers;
    for (int i = npcs; i < n; ++i) {
        const int k = i - npcs;
        walkers.push_back(std::make_unique<Walker>(V_t{{float(k % 20) * 4 - 40, 0, float(k / 20) * 4 - 40}}));
    }

    float t = 0;
    int blocked = 0;
    for (auto _ : state) {
        t += 1.0f / 60;
        for (auto& w : walkers) {
            w->pos.x = w->centre.x + 3 * std::cos(t + w->centre.z);
            w->pos.z = w->centre.z + 3 * std::sin(t + w->centre.x);
            // refiled as the frame refiles its dynamic readers
            AiSpatialMgr::Refile(w.get(), &w->pos);
            blocked += AiSpatialMgr::IsPositionClear(&w->pos, 0.4f, 0, 0, nullptr) ? 0 : 1;
            blocked += AiSpatialMgr::IsReaderInsideType(w.get(), AiSpatialReader::SPATIALREADER_AVOID);
        }
        TriggerMgr::Update(1.0f / 60);
        AiManager::Update(1.0f / 60);
    }
    benchmark::DoNotOptimize(blocked);
    // The grid's store holds 300 entries: beyond that, walkers are not filed (the queries still run).
    int filed = 0;
    for (auto& w : walkers)
        filed += w->TstFlags(AiSpatialReader::kFlagInGrid) ? 1 : 0;
    state.counters["filed"] = filed + npcs;
    state.counters["npcs"] = npcs;
    state.counters["readers"] = double(n);
    state.SetComplexityN(n);

    AiManager::Destroy(); // the grid goes with the walkers in it
    walkers.clear();
    body.reset();
    PersonSimMgr::Destroy();
    TriggerMgr::Destroy();
    HavokPhysics::Destroy();
    DescMgr::Destroy();
    DScriptMgr::Destroy();
}

} // namespace

BENCHMARK(BM_AiFrame)->Arg(10)->Arg(30)->Arg(25)->Arg(100)->Arg(400)->Complexity(benchmark::oN);
