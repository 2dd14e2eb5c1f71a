// Thirty persons fighting in pairs on open ground: each carries a strike volume held against its
// partner's body, and every frame each volume moves with its person, refreshes its overlaps and hands
// its partner one hit (the over-time listener: a hit on every step the body stays inside), which the
// partner takes through its hit reaction; then the world steps. Each iteration is one frame at 60 Hz.
// Argument: the number of persons (pairs side by side, 3 m apart).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/anim_descs.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_sim_mgr.h"
#include "combat/attack_desc.h"
#include "combat/attack_phantom_component.h"
#include "core/components/component_container.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "physics/havok_physics.h"

namespace {

constexpr float kDt = 1.0f / 60;

// A weapon container of one strike volume, moved by hand each frame.
class Weapon final : public ComponentContainer {
  public:
    Weapon() : ComponentContainer(&Identity(), nullptr, nullptr, nullptr, 1, nullptr, 0, 0, 0, 0) { Lock(); }
    static const Mtx_t& Identity() {
        static Mtx_t m;
        PSMTX44Identity(&m);
        return m;
    }
    u32 GetNumComponents() override { return strike ? 1 : 0; }
    Component* GetComponent(unsigned i) override { return i == 0 ? strike : nullptr; }
    AttackPhantomComponent* strike = nullptr;
};

struct Arena {
    std::vector<PersonSim*> persons;
    std::vector<Weapon*> weapons;
    AttackDefinition::AttackDefinitionDesc desc{};

    explicit Arena(int count) {
        DescMgr::Create(0x80000);
        PersonSimDesc_Register();
        CharacterDesc_Register();
        AttackDefinitionDesc_Register();
        const std::string doc =
            R"(<descriptors><person name="fighter"><object proxylength="1.0" proxyradius="0.4"/></person>
            <character name="plain"/></descriptors>)";
        DescMgr::AddXML(doc.data(), int(doc.size()), 1);
        HavokPhysics::Create(5000, 0);
        PersonSimMgr::Create();
        PersonSimMgr::PersonSimCreateParams params;
        params.Init(0, Cinder::Crc32("fighter").Value(), Cinder::Crc32("plain").Value());
        desc.dmgmultiplier = 1;
        desc.flags = AttackDefinition::AF_FWD_ATTACK;
        for (int i = 0; i < count; ++i) {
            const int pair = i / 2, side = i % 2;
            const V_t at{{3.0f * float(pair), 0, side ? 1.2f : 0.0f}};
            PersonSim* p = PersonSimMgr::GetInstance()->GetPersonSim(&at, side ? -1.5708f : 1.5708f, params);
            if (!p) continue;
            p->mfMaxHealth = p->mfHealth = 1e4f;
            persons.push_back(p);
            auto* w = new Weapon;
            AttackPhantomParams strike{};
            strike.turnOnMessage = Cinder::Crc32("on");
            strike.damage = 1;
            strike.radius = 0.5f;
            strike.attackTypeName = Cinder::Crc32("attack_melee");
            strike.collisionLayer = Cinder::Crc32("layer_phantom");
            strike.damageOverTime = 1;
            w->strike = new AttackPhantomComponent(0, w, &strike);
            w->strike->Init();
            w->strike->SetOwner(p, AttackPhantomComponent::OWNER_PERSON);
            w->strike->SetAttackDef(&desc);
            w->strike->SetAffectedFactions(p->mpDesc->affectedgroup);
            w->strike->Message(int(Cinder::Crc32("on").Value()));
            weapons.push_back(w);
        }
    }
    ~Arena() {
        for (Weapon* w : weapons) {
            delete w->strike;
            delete w;
        }
        PersonSimMgr::Destroy();
        HavokPhysics::Destroy();
        DescMgr::Destroy();
    }
    // One frame: each strike placed at its partner's body and refreshed (the hits), then the world.
    void Frame() {
        for (size_t i = 0; i < weapons.size(); ++i) {
            const PersonSim* partner = persons[(i ^ 1) < persons.size() ? (i ^ 1) : i];
            Mtx_t m = Weapon::Identity();
            m.m[3][0] = partner->mvPos.x, m.m[3][1] = partner->mvPos.y + 0.6f, m.m[3][2] = partner->mvPos.z;
            weapons[i]->SetLocalMtx(&m);
            weapons[i]->ClearMtxSetFlag();
            weapons[i]->strike->Update(kDt);
        }
        HavokPhysics::Update(kDt);
    }
};

void BM_Combat_PairsStrikingEachOther(benchmark::State& state) {
    Arena arena(int(state.range(0)));
    arena.Frame();
    for (auto _ : state)
        arena.Frame();
    double lost = 0;
    for (PersonSim* p : arena.persons)
        lost += 1e4 - double(p->mfHealth);
    state.counters["persons"] = double(arena.persons.size());
    // each over-time hit takes damage x frame time
    state.counters["hits_per_frame"] = lost / double(kDt) / double(state.iterations() + 1);
    state.counters["per_frame"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_Combat_PairsStrikingEachOther)->Arg(30)->Unit(benchmark::kMicrosecond)->MinTime(2);
