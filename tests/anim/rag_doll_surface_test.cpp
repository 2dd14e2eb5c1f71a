// The surface of a ragdoll's bodies: the one of the single object of the ragdolls' surface archetype,
// for a ragdoll of the tables and one of a descriptor alike.
#include <cstring>
#include <vector>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container_mgr.h"
#include "core/script/script_mgr.h"
#include "physics/surface_properties_component.h"
#include "tests/anim/ragdoll_fixture.h"
#include "tools/lib/archetype_writer.h"

namespace rag_doll_surface_test {
namespace {

// Builds the single object of the ragdolls' surface archetype from an image written in memory,
// then checks that the bodies of a ragdoll report that object's surface component. The fixture
// brings up the script, archetype, factory and container managers on top of the ragdoll world and
// takes them down in reverse order. The archetype has to be loaded before the test asks for the
// single instance, whose component pointer is then compared with what the bodies return.
class RagDollSurface : public RagdollWorldTest {
  protected:
    void SetUp() override {
        RagdollWorldTest::SetUp();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        ArchetypeMgr::Create();
        ComponentFactoryMgr::Create();
        ComponentContainerMgr::Create();
    }
    void TearDown() override {
        ComponentContainerMgr::Destroy();
        ComponentFactoryMgr::Destroy();
        ArchetypeMgr::Destroy();
        DScriptMgr::Destroy();
        RagdollWorldTest::TearDown();
    }
    // The game data's archetype of the ragdolls' surface, its material "flesh".
    static void FleshArchetype() {
        SurfacePropertiesParams flesh{};
        flesh.materialname = Cinder::Crc32("flesh").Value();
        ArchetypeComponentImage surface;
        surface.name = Cinder::Crc32("s").Value();
        surface.type = SurfacePropertiesComponent::kTypeId;
        surface.block.resize(sizeof flesh);
        std::memcpy(surface.block.data(), &flesh, sizeof flesh);
        surface.rows = aSurfacePropertiesComponentStructDesc;
        surface.rowCount = 16;
        ArchetypeImage a;
        a.name = kRagDollSurfaceArchetype;
        a.components = {surface};
        ArchetypeBinaryWriter file;
        file.Section({a});
        static std::vector<uint8_t> bytes; // loaded data stays
        bytes = file.Take();
        // A fatal failure here only leaves this helper; the test body goes on and stops at its own
        // null check of the component.
        ASSERT_EQ(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())), 1);
    }
};

TEST_F(RagDollSurface, EveryBodyHasTheSurfaceOfTheRagdollSurfaceObject) {
    FleshArchetype();
    SurfacePropertiesComponent* flesh = SurfacePropertiesComponent::FromComponentContainer(
        ComponentContainerMgr::GetSingleInstance(int(kRagDollSurfaceArchetype)));
    ASSERT_NE(flesh, nullptr);
    ASSERT_EQ(flesh->Params()->materialname, Cinder::Crc32("flesh").Value());
    // A null descriptor makes the fixture build the ragdoll from the tables.
    for (RagdollDesc_t* desc : {static_cast<RagdollDesc_t*>(nullptr), FigureDesc()}) {
        SCOPED_TRACE(desc ? "descriptor" : "tables");
        std::unique_ptr<RagDoll> r = Make(desc, 1.0f);
        int bodies = 0;
        for (int i = 0; i < kRagDollNumPieces; ++i)
            if (hkpRigidBody* b = r->GetBody(i)) {
                ++bodies;
                // The pointers are compared, so a second component with the same material would
                // not pass.
                EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(b), flesh) << "piece " << i;
            }
        // Without this a ragdoll with no bodies would pass, since the loop would have compared
        // nothing.
        EXPECT_GT(bodies, 0);
    }
}

} // namespace
} // namespace rag_doll_surface_test
