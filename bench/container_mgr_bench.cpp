// The container manager's frame over a list of containers (one virtual update per container), and
// making and deleting containers from an archetype.
#include <benchmark/benchmark.h>

#include <string>

#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "tools/lib/archetype_writer.h"

namespace {

// Holds the component managers and one archetype, "prop", given no components, so the timings are
// of bare containers. The managers are reached through static calls, so each benchmark builds its
// own World, and the destructor takes them down in reverse order of creation.
struct World {
    World() {
        ArchetypeMgr::Create();
        ComponentFactoryMgr::Create();
        ComponentContainerMgr::Create();
        ArchetypeXmlWriter x;
        x.Begin("prop");
        x.End();
        const std::string xml = x.Finish();
        ArchetypeMgr::ParseFile(xml.data(), int(xml.size()));
        PSMTX44Identity(&m);
    }
    ~World() {
        ComponentContainerMgr::Destroy();
        ComponentFactoryMgr::Destroy();
        ArchetypeMgr::Destroy();
    }
    // Finds the archetype by the CRC of "prop", which must match the name given to Begin in the
    // constructor.
    ComponentContainer* Make(int name) {
        return ComponentContainerMgr::CreateContainer(&m, int(Cinder::Crc32("prop").Value()), 0, name, 0,
                                                      nullptr);
    }
    Mtx_t m;
};

void BM_UpdateFrame(benchmark::State& state) {
    World w;
    for (int i = 0; i < state.range(0); ++i)
        w.Make(i + 1); // each keeps its creation lock
    for (auto _ : state)
        ComponentContainerMgr::Update(1.0f / 60);
    // Counts one item per container per frame: 10 iterations over 1000 containers give 10,000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateFrame)->Arg(100)->Arg(1000)->Arg(5000);

void BM_CreateAndDelete(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        ComponentContainer* c = w.Make(1);
        // Drops the creation lock; the timed Update then does the deleting, so containers don't
        // pile up across iterations.
        c->Release();
        ComponentContainerMgr::Update(1.0f / 60); // nothing holds it: deleted
    }
}
BENCHMARK(BM_CreateAndDelete);

} // namespace
