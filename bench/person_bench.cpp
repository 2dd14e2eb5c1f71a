// Persons running about the generated city (its grounds and boxes as fixed bodies built from their
// collision blocks): per frame each person's motion runs as its update drives it (support, read-back,
// the run's acceleration or the air's while unsupported, the hand-over to its character body), with
// one ground ray each, and the world steps. Each iteration is one frame at 60 Hz; the persons run in
// circles of 4 to 9 m, into boxes and each other, and drop from 1 m at the start.
// Argument: the number of persons. Thirty run in a city of 3 x 3 cells; more come in groups of thirty
// laid out the same way, each in a 3 x 3 cell tile of a larger city, so the crowd's density stays the
// same and the cost per person should too. The first thirty are handed out by the person pools, the
// others are made the same way outside them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim_descs.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_sim_mgr.h"
#include "core/crc32.h"
#include "core/havok_data.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "physics/havok_physics.h"
#include "tools/lib/city_gen.h"

namespace {

constexpr int kGroup = 30;       // persons in one 3 x 3 cell tile
constexpr float kTile = 120; // a tile's size
constexpr float kDt = 1.0f / 60;

struct PersonCity {
    std::vector<u8*> blocks;
    std::vector<hkpShape*> shapes;
    std::vector<PersonSim*> persons;
    std::vector<PersonSim*> own; // made outside the pools
    std::vector<float> turn;     // rad/s of each person's circle

    explicit PersonCity(int count) {
        int side = 1;
        while (side * side * kGroup < count)
            ++side;
        DescMgr::Create(0x80000);
        PersonSimDesc_Register();
        CharacterDesc_Register();
        const std::string doc =
            R"(<descriptors><person name="runner"><object proxylength="1.0" proxyradius="0.4"/>
            <ground ispushable="on"/></person><character name="plain"/></descriptors>)";
        DescMgr::AddXML(doc.data(), int(doc.size()), 1);
        HavokPhysics::Create(5000, -9.8f);
        CityGenOptions o;
        o.groundInView = true;
        o.cellsX = o.cellsZ = 3 * side;
        const CityGen gen(o);
        for (const CityGenInstance& inst : gen.Instances()) {
            const std::vector<uint8_t> bytes = gen.Item(6, inst.ics);
            auto* p = static_cast<u8*>(_Mem_AllocAlign(u32(bytes.size()), ALIGN_32));
            std::memcpy(p, bytes.data(), bytes.size());
            blocks.push_back(p);
            if (!HavokData_Fix(p, u32(bytes.size()), "bench")) continue;
            hkpShape* shape = HavokPhysics::CreateShapeFromStream(p, nullptr, nullptr);
            shapes.push_back(shape);
            const V_t at = {{inst.position[0], inst.position[1], inst.position[2]}};
            hkpRigidBody* b = HavokPhysics::CreateRigidBody(
                shape, &at, nullptr, LAYER_STATIC, hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
            HavokPhysics::GetWorld()->addEntity(b);
            b->removeReference();
        }
        PersonSimMgr::Create();
        PersonSimMgr::PersonSimCreateParams params;
        params.Init(0, Cinder::Crc32("runner").Value(), Cinder::Crc32("plain").Value());
        const auto* cdesc = static_cast<const CharacterDesc*>(
            DescMgr::FindID(int(Cinder::Crc32("plain").Value()), int(Cinder::Crc32("character").Value())));
        const auto* desc = static_cast<const PersonSimDesc*>(
            DescMgr::FindID(int(Cinder::Crc32("runner").Value()), int(Cinder::Crc32("person").Value())));
        for (int i = 0; i < count; ++i) {
            const int j = i % kGroup, tile = i / kGroup;
            const float x0 = kTile * float(tile % side), z0 = kTile * float(tile / side);
            const V_t at = {{x0 + 44 + 6.0f * float(j % 6), 1, z0 + 44 + 7.0f * float(j / 6)}};
            PersonSim* p = PersonSimMgr::GetInstance()->GetPersonSim(&at, 0.3f * float(j), params);
            if (!p && cdesc && desc) {
                p = new PersonSim;
                p->Create(&at, 0.3f * float(j), desc, cdesc, 0, 0, 0, 1, 0, 0, nullptr, nullptr, 0);
                own.push_back(p);
            }
            if (!p) continue;
            p->mfGroundY = 0;
            persons.push_back(p);
            turn.push_back(0.7f + 0.05f * float(j % 7));
        }
    }
    ~PersonCity() {
        for (PersonSim* p : own) {
            p->Destroy();
            delete p;
        }
        PersonSimMgr::Destroy();
        HavokPhysics::Destroy();
        for (hkpShape* s : shapes)
            s->removeReference();
        for (u8* p : blocks)
            Mem_Free(p);
        DescMgr::Destroy();
    }
    // One frame: every person's motion with its ground ray, then the world.
    int Frame() {
        int supported = 0;
        for (size_t i = 0; i < persons.size(); ++i) {
            PersonSim* p = persons[i];
            LocoMotion* m = p->mpLocoMotion;
            p->mfFrameTime = kDt;
            m->CheckSupport(kDt);
            m->UpdateMotion(kDt);
            p->mfAngle += turn[i] * kDt;
            const float speed = p->mpDesc->speedMax;
            const V_t run = {{std::cos(p->mfAngle) * speed, 0, std::sin(p->mfAngle) * speed}};
            if (m->GetSupportedState() == 2) {
                m->CalcMoveAcc(&run);
                ++supported;
            } else {
                m->CalcAirAcc(&run);
            }
            m->CalcNewPosition(kDt);
            const V_t from = {{p->mvPos.x, p->mvPos.y + 0.5f, p->mvPos.z}};
            const V_t to = {{p->mvPos.x, p->mvPos.y - 2.5f, p->mvPos.z}};
            float fraction;
            if (HavokPhysics::DoRayCast(&from, &to, LAYER_DYNAMIC, &fraction, nullptr, nullptr))
                p->mfGroundY = from.y + (to.y - from.y) * fraction;
        }
        HavokPhysics::Update(kDt);
        return supported;
    }
};

void BM_Persons_RunAboutTheCity(benchmark::State& state) {
    PersonCity city(int(state.range(0)));
    for (int i = 0; i < 60; ++i) // landed and running
        city.Frame();
    int supported = 0;
    for (auto _ : state)
        supported = city.Frame();
    float lowest = 1e9f;
    for (PersonSim* p : city.persons)
        lowest = std::fmin(lowest, p->mvPos.y);
    state.counters["persons"] = double(city.persons.size());
    state.counters["supported_last_frame"] = supported;
    state.counters["lowest_feet_y"] = lowest;
    state.counters["per_frame"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_person"] = benchmark::Counter(double(state.iterations()) * double(city.persons.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_Persons_RunAboutTheCity)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond)->MinTime(2);
