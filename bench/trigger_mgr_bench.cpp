// The trigger manager's frame at its limits: 200 triggers placed over a 200 x 200 area and 200 listeners
// walking through it (every handle in use), each frame every listener moved and TriggerMgr::Update run,
// with enter and exit callbacks keeping out lists.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"

namespace {

struct Walker {
    TriggerListener* listener;
    TriggerComponent* list[16];
    int count;
    float angle;
};

int sCallbacks = 0;
void Count(TriggerComponent*, void*) {
    ++sCallbacks;
}

void BM_TriggerMgrUpdate(benchmark::State& state) {
    TriggerMgr::Destroy();
    TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                       TriggerMgr_GetParseArrayCrc32());
    const int mask = TriggerMgr::ParseCollisionFilterStr("player|person");
    std::vector<std::unique_ptr<TriggerComponent>> triggers;
    for (int i = 0; i < TriggerMgr::kMaxHandles - TriggerMgr::kMaxListeners; ++i) {
        auto t = std::make_unique<TriggerComponent>(0, nullptr, nullptr);
        t->AddCollisionFilter(mask);
        t->CommitCollisionFilter();
        t->SetRadius(3.0f);
        t->TurnOn();
        // the box placed by hand: a trigger without a container stands at the origin
        hkAabb* box = t->GetHandle()->GetAABB();
        const float x = float(i % 20) * 10 - 100, z = float(i / 20) * 20 - 100;
        box->m_min.set(x - 3, -3, z - 3, 0);
        box->m_max.set(x + 3, 3, z + 3, 0);
        triggers.push_back(std::move(t));
    }
    std::vector<Walker> walkers(TriggerMgr::kMaxListeners);
    for (int i = 0; i < int(walkers.size()); ++i) {
        Walker& w = walkers[std::size_t(i)];
        const V_t p{{float(i % 20) * 10 - 95, 0, float(i / 20) * 20 - 95}};
        w.count = 0;
        w.angle = float(i);
        w.listener = TriggerListener::Create(&p, 1.0f, Count, Count, nullptr, w.list, &w.count, 16);
        w.listener->SetCollisionFilter(mask, 0);
        w.listener->CommitCollisionFilter();
        w.listener->Add();
    }
    sCallbacks = 0;
    long frames = 0;
    for (auto _ : state) {
        for (Walker& w : walkers) {
            w.angle += 0.05f;
            V_t p = w.listener->mPos;
            p.x += 0.5f * std::cos(w.angle);
            p.z += 0.5f * std::sin(w.angle * 0.7f);
            w.listener->UpdPos(&p);
        }
        TriggerMgr::Update(1.0f / 60);
        ++frames;
    }
    state.counters["callbacks/frame"] = frames ? double(sCallbacks) / double(frames) : 0.0;
    for (Walker& w : walkers)
        w.listener->Destroy();
    triggers.clear();
    TriggerMgr::Destroy();
}
BENCHMARK(BM_TriggerMgrUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
