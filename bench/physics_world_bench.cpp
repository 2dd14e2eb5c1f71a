// The physics world's update with the generated 3 x 3 city's collision loaded (every ground soup and
// box hull of the city as a fixed body, built from its collision block) and 30 dynamic bodies (balls
// and crates) dropped over the middle cell: each iteration drops them from 3 to 12 m and steps the
// world 120 times at 60 Hz (they fall, bounce and come to rest); time is per HavokPhysics::Update.
// The worlds' making as a load meets it: the mission's physics world and the trigger manager's world,
// each made and taken down; and the trigger manager's frame with nothing in its broadphase.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/havok_data.h"
#include "core/heap.h"
#include "physics/havok_physics.h"
#include "physics/trigger_mgr.h"
#include "tools/lib/city_gen.h"

namespace {

constexpr int kDynamic = 30;
constexpr int kSteps = 120;

struct CityWorld {
    std::vector<u8*> blocks;
    std::vector<hkpShape*> shapes;
    std::vector<hkpRigidBody*> dynamic;
    int fixedBodies = 0;

    CityWorld() {
        HavokPhysics::Create(5000, -9.8f);
        const CityGen gen;
        for (const CityGenInstance& inst : gen.Instances()) {
            const std::vector<uint8_t> bytes = gen.Item(6, inst.ics);
            auto* p = static_cast<u8*>(_Mem_AllocAlign(u32(bytes.size()), ALIGN_32));
            std::memcpy(p, bytes.data(), bytes.size());
            if (!HavokData_Fix(p, u32(bytes.size()), "bench")) continue;
            blocks.push_back(p);
            hkpShape* shape = HavokPhysics::CreateShapeFromStream(p, nullptr, nullptr);
            shapes.push_back(shape);
            const V_t at = {{inst.position[0], inst.position[1], inst.position[2]}};
            hkpRigidBody* b = HavokPhysics::CreateRigidBody(
                shape, &at, nullptr, LAYER_STATIC, hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
            HavokPhysics::GetWorld()->addEntity(b);
            b->removeReference();
            ++fixedBodies;
        }
        auto* ball = new hkpSphereShape(0.5f);
        auto* crate = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.01f);
        shapes.push_back(ball);
        shapes.push_back(crate);
        for (int i = 0; i < kDynamic; ++i) {
            const V_t at = {{0, 0, 0}};
            hkpRigidBody* b = HavokPhysics::CreateRigidBody(i % 2 ? crate : static_cast<hkpShape*>(ball), &at,
                                                            nullptr, LAYER_DYNAMIC, hkpMotion::MOTION_DYNAMIC,
                                                            nullptr, nullptr, nullptr);
            dynamic.push_back(b);
        }
    }
    ~CityWorld() {
        for (hkpRigidBody* b : dynamic)
            b->removeReference();
        HavokPhysics::Destroy();
        for (hkpShape* s : shapes)
            s->removeReference();
        for (u8* p : blocks)
            Mem_Free(p);
    }
    // The dynamic bodies over the middle cell (centre 60, 60), in a 6 x 5 grid, 3 to 12 m up.
    void Drop() {
        for (int i = 0; i < kDynamic; ++i) {
            hkpRigidBody* b = dynamic[size_t(i)];
            if (b->getWorld()) HavokPhysics::GetWorld()->removeEntity(b);
            const hkReal turn = 0.05f * hkReal(i);
            b->setPositionAndRotation(
                hkVector4(50 + 3.5f * hkReal(i % 6), 3 + 0.3f * hkReal(i), 52 + 3.5f * hkReal(i / 6)),
                hkQuaternion(0, std::sin(turn), 0, std::cos(turn)));
            b->setLinearVelocity(hkVector4());
            b->setAngularVelocity(hkVector4());
            HavokPhysics::GetWorld()->addEntity(b);
        }
    }
};

void BM_PhysicsWorld_CityUpdate(benchmark::State& state) {
    CityWorld world;
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.Drop();
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i)
            HavokPhysics::Update(1.0f / 60);
        steps += kSteps;
    }
    int resting = 0;
    for (hkpRigidBody* b : world.dynamic)
        resting += b->getPosition()(1) < 3.0f;
    state.counters["fixed_bodies"] = world.fixedBodies;
    state.counters["dynamic_bodies"] = kDynamic;
    state.counters["resting_after_2s"] = resting;
    // seconds per update
    state.counters["per_update"] =
        benchmark::Counter(double(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Kit memory taken by making a world, counted through the kit's memory hooks (the C library serves);
// memory a world takes when it is made is all written through at once, on new pages the first time.
size_t sKitBytes = 0;
void* CountingAlloc(std::size_t bytes, void*) {
    sKitBytes += bytes;
    return std::aligned_alloc(16, (bytes + 15) & ~std::size_t(15));
}
void CountingFree(void* p, std::size_t, void*) {
    std::free(p);
}
template <typename Make> double KitBytesOf(Make make) {
    const hkMemoryHooks hooks = {CountingAlloc, CountingFree, nullptr};
    hkSetMemoryHooks(&hooks);
    sKitBytes = 0;
    make();
    const double bytes = double(sKitBytes);
    hkSetMemoryHooks(nullptr);
    return bytes;
}

void BM_PhysicsWorld_Create(benchmark::State& state) {
    state.counters["kit_bytes"] = KitBytesOf([] {
        HavokPhysics::Create(5000, -9.8f);
        HavokPhysics::Destroy();
    });
    for (auto _ : state) {
        HavokPhysics::Create(5000, -9.8f);
        HavokPhysics::Destroy();
    }
}

void BM_TriggerMgr_Create(benchmark::State& state) {
    TriggerMgr::Destroy();
    auto make = [] {
        TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                           TriggerMgr_GetParseArrayCrc32());
        TriggerMgr::Destroy();
    };
    state.counters["kit_bytes"] = KitBytesOf(make);
    for (auto _ : state)
        make();
}

void BM_TriggerMgr_IdleUpdate(benchmark::State& state) {
    TriggerMgr::Destroy();
    TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    for (auto _ : state)
        TriggerMgr::Update(1.0f / 60);
    TriggerMgr::Destroy();
}

} // namespace

BENCHMARK(BM_PhysicsWorld_CityUpdate)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PhysicsWorld_Create)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriggerMgr_Create)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriggerMgr_IdleUpdate)->Unit(benchmark::kMicrosecond);
