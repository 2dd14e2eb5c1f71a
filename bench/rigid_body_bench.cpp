// The rigid-body components' update per frame: 500 simulated crates lying asleep on a floor (their
// components in the resting lists, only holding their containers where they lie) and 50 simulated
// bodies kept moving (never deactivated, spinning in the air: updated each frame, their containers
// following the bodies).
// Time is per ComponentFactoryMgr::Update over all factories; the counters give the list sizes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "physics/havok_physics.h"
#include "physics/physical_dynamic_shape_component.h"

namespace {
constexpr float kDt = 1.0f / 60;
// These counts drive both the building of the yard and the test that it has settled.
constexpr int kResting = 500, kMoving = 50;

// Make finds these archetypes by the hash of their names, so a name changed here has to be changed
// in Yard's constructor too. The spinner alone sets neverdeactivate, which keeps it in the active
// list while the crates drop into the resting one.
const char* kArchetypes =
    "<archetype name=\"benchfloor\"><component name=\"c\" type=\"physicalshape\"><int name=\"isactive\" value=\"1\"/>"
    "<int name=\"isbox\" value=\"1\"/><float name=\"width\" value=\"80\"/><float name=\"height\" value=\"0.5\"/>"
    "<float name=\"depth\" value=\"80\"/></component></archetype>"
    "<archetype name=\"benchcrate\"><component name=\"physicalproperty\" type=\"physicalproperty\">"
    "<float name=\"mass\" value=\"5\"/><float name=\"gravityFactor\" value=\"1\"/><float name=\"friction\" value=\"0.8\"/>"
    "</component><component name=\"c\" type=\"physicaldynamicshape\"><int name=\"isactive\" value=\"1\"/>"
    "<int name=\"isdynamic\" value=\"1\"/><int name=\"isbox\" value=\"1\"/><float name=\"width\" value=\"0.4\"/>"
    "<float name=\"height\" value=\"0.4\"/><float name=\"depth\" value=\"0.4\"/></component></archetype>"
    "<archetype name=\"benchspinner\"><component name=\"physicalproperty\" type=\"physicalproperty\">"
    "<float name=\"mass\" value=\"1\"/><int name=\"neverdeactivate\" value=\"1\"/></component>"
    "<component name=\"c\" type=\"physicaldynamicshape\"><int name=\"isactive\" value=\"1\"/>"
    "<int name=\"isdynamic\" value=\"1\"/><float name=\"width\" value=\"0.3\"/></component></archetype>";

// The constructor builds and settles the scene and ok tells whether that worked; it stays false
// when drawing cannot be opened, so a caller must test it before measuring.
struct Yard {
    std::vector<ComponentContainer*> spinners;
    bool ok = false;

    Yard() {
        if (!BenchWorld_OpenDrawing()) return;
        ArchetypeMgr::Create();
        ComponentFactoryMgr::Create();
        ComponentContainerMgr::Create();
        ArchetypeMgr::ParseFile(kArchetypes, int(std::char_traits<char>::length(kArchetypes)));
        HavokPhysics::Create(5000, -9.8f);
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][1] = -0.5f;
        Make("benchfloor", m);
        for (int i = 0; i < kResting; ++i) {
            // The crates form 20 rows of 25 with a pitch of 2.8, wide enough that they do not
            // touch and wake one another. Crate 27 is column 2, row 1 and stands at x = -29.4, z =
            // -32.2.
            m.m[3][0] = -35 + float(i % 25) * 2.8f;
            m.m[3][1] = 0.05f;
            m.m[3][2] = -35 + float(i / 25) * 2.8f;
            Make("benchcrate", m);
        }
        for (int i = 0; i < kMoving; ++i) {
            m.m[3][0] = -35 + float(i % 25) * 2.8f;
            // The spinners hang in two rows of 25 at heights 6 and 8. Their z of 40 is well past
            // the last crate row at 18.2, so they do not disturb the crates.
            m.m[3][1] = 6 + float(i / 25) * 2;
            m.m[3][2] = 40;
            spinners.push_back(Make("benchspinner", m));
        }
        // settle: the crates fall asleep, the spinners turn in the air
        for (int i = 0; i < 600 && Count(RigidBodyFactory::RESTING) < kResting; ++i) {
            // Settling stops as soon as the crates rest and gives up after 600 frames, 10 seconds
            // of simulated time.
            Frame();
            for (ComponentContainer* c : spinners)
                if (hkpRigidBody* b = Body(c)) {
                    // The velocities are set again after each frame: the spin makes up for
                    // damping, and the zero linear velocity cancels any fall the step has added,
                    // so the spinners stay in the air.
                    b->setAngularVelocity(hkVector4(0, 2, 0));
                    b->setLinearVelocity(hkVector4(0, 0, 0));
                }
        }
        // Both counts must match exactly. One crate still awake or one spinner asleep would shift
        // cost between the two lists and change what is measured.
        ok = Count(RigidBodyFactory::RESTING) == kResting && Count(RigidBodyFactory::ACTIVE) == kMoving;
    }
    ~Yard() {
        // The containers go first, while the physics world and the factories behind their
        // components still exist.
        ComponentContainerMgr::Destroy();
        HavokPhysics::Destroy();
        ComponentFactoryMgr::Destroy();
        ArchetypeMgr::Destroy();
        BenchWorld_CloseDrawing();
    }
    static ComponentContainer* Make(const char* archetype, const Mtx_t& m) {
        return ComponentContainerMgr::CreateContainer(&m, int(Cinder::Crc32(archetype).Value()), 0, 0, 0, nullptr);
    }
    // The cast relies on the lookup by the dynamic shape's type id. The result is null when the
    // container has no such component, so callers test it.
    static hkpRigidBody* Body(ComponentContainer* c) {
        auto* p = static_cast<PhysicalBaseComponent*>(c->GetComponentByType(int(kPhysicalDynamicShapeTypeId)));
        return p ? p->GetRigidBody() : nullptr;
    }
    // The factory keeps separate lists for each update level, so the total is the sum over the
    // levels.
    static int Count(RigidBodyFactory::List list) {
        int n = 0;
        for (int l = 0; l < ComponentFactory::kLevels; ++l)
            n += PhysicalDynamicShapeComponent::Factory()->Count(list, l);
        return n;
    }
    // Physics comes last, so the components see the bodies as the previous frame's step left them.
    static void Frame() {
        ComponentContainerMgr::Update(kDt);
        ComponentFactoryMgr::Update(kDt);
        HavokPhysics::Update(kDt);
    }
};

void BM_RigidBodies_ComponentUpdate(benchmark::State& state) {
    Yard yard;
    if (!yard.ok) {
        state.SkipWithError("the yard did not settle");
        return;
    }
    for (auto _ : state)
        ComponentFactoryMgr::Update(kDt);
    // Physics is not stepped in the timed loop, which keeps the solver's cost out of it. Reading
    // the counts afterwards shows whether the lists kept their sizes while being timed.
    state.counters["resting"] = double(Yard::Count(RigidBodyFactory::RESTING));
    state.counters["active"] = double(Yard::Count(RigidBodyFactory::ACTIVE));
}
BENCHMARK(BM_RigidBodies_ComponentUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
