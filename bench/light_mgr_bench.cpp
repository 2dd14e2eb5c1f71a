// The light manager's frame: 200 lights over a 400 x 400 city and 500 lit objects walking through it
// (each state moved and its applied list rebuilt, then one batch update of all boxes with its enter
// and exit calls), and the per-object choice alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "render/light_mgr.h"

namespace {

// Owns the light manager's lifetime for one benchmark: the constructor creates it and fills it,
// and the destructor empties it before destroying it.
struct Scene {
    std::vector<Light> lights;
    std::vector<LightState*> states;
    std::vector<V_t> at;
    float t = 0;

    Scene(int nLights, int nStates) {
        LightMgr::Create();
        // Sized once before the loop, so the addresses given to AddLight are still the ones passed
        // to RemoveLight.
        lights.resize(size_t(nLights));
        for (int i = 0; i < nLights; ++i) {
            Light& l = lights[size_t(i)];
            l = Light{};
            // 37 and 91 share no factor with 400, so no two of the 200 lights repeat an x or a z:
            // light 11 stands at x = 407 % 400 = 7, z = 1001 % 400 = 201.
            l.pos[0] = float((i * 37) % 400), l.pos[1] = 4, l.pos[2] = float((i * 91) % 400);
            l.color[0] = l.color[1] = l.color[2] = l.color[3] = 1;
            l.innerRadius = 2;
            l.outerRadius = 15;
            LightMgr::AddLight(&l);
        }
        for (int i = 0; i < nStates; ++i) {
            at.push_back(V_t{{float((i * 53) % 400), 1, float((i * 29) % 400)}});
            states.push_back(LightMgr::NewLightState(1, &at.back(), 1.5f, nullptr));
        }
    }
    ~Scene() {
        for (LightState* s : states)
            LightMgr::DeleteLightState(s);
        for (Light& l : lights)
            LightMgr::RemoveLight(&l);
        LightMgr::Destroy();
    }
    void Frame(float dt) {
        t += dt;
        for (size_t i = 0; i < states.size(); ++i) {
            // The offset is taken from the unchanged start, so objects circle it at radius 10 and
            // never drift; i shifts the phase.
            V_t p = at[i];
            p.x += 10.0f * std::sin(t + float(i));
            p.z += 10.0f * std::cos(t + float(i));
            states[i]->Update(&p, dt);
        }
        LightMgr::Update(dt);
    }
};

void BM_LightFrame(benchmark::State& st) {
    Scene scene(200, 500);
    for (auto _ : st)
        scene.Frame(1.0f / 60);
    // Must match the scene's 500 states for the rate to be per object.
    st.SetItemsProcessed(st.iterations() * 500);
}
BENCHMARK(BM_LightFrame)->Unit(benchmark::kMicrosecond);

void BM_LightStateUpdate(benchmark::State& st) {
    Scene scene(200, 1);
    LightState* s = scene.states[0];
    Light near[15];
    for (int i = 0; i < 15; ++i) {
        near[i] = scene.lights[0];
        // The farthest, at x = 14, is sqrt(14 * 14 + 3 * 3) = 14.3 from the object, inside the
        // outer radius of 15.
        near[i].pos[0] = float(i);
        s->AddDynamicLight(&near[i]);
        s->AddStaticsLight(&near[i]);
    }
    const V_t p{{0, 1, 0}};
    for (auto _ : st) {
        s->Update(&p, 1.0f / 60);
        benchmark::DoNotOptimize(s->NumApplied());
    }
}
BENCHMARK(BM_LightStateUpdate);

} // namespace
