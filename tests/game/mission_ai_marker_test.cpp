// "aicreatetable" with a container to place the marker in: the NPC is queued at the marker seen
// from the container, and the marker's stream entry, which others may hold too, keeps their references.
#include <gtest/gtest.h>

#include "ai/ai_spatial_mgr.h"
#include "core/script/vm.h"
#include "core/stream/stream_mgr.h"
#include "game/mission.h"
#include "tests/core/components/component_fixture.h"
#include "tools/lib/archetype_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/rom_instance_writer.h"

namespace mission_ai_marker_test {
namespace {
using namespace test_components;

class MissionAiMarker : public ComponentTest {};

TEST_F(MissionAiMarker, AMarkerInAContainerPlacesTheNpcAndLeavesTheEntryToItsOtherHolders) {
    ArchetypeXmlWriter x;
    x.Begin("thing", {});
    x.Component("t", "testcomp");
    x.EndComponent();
    x.End();
    Archetypes(x.Finish());
    ComponentContainer* holder = Make("thing", int(Name("holder")), 0, nullptr, At(10, 0, 20));
    ASSERT_NE(holder, nullptr);
    RomInstanceWriter w;
    w.key = Name("spawnpt");
    w.archetype = 0;
    w.position = {1, 0, 2};
    DatasetWriter ds;
    ds.Part(DATASET_INSTANCE).Add(w.key, w.Take());
    ASSERT_NE(Streams()->LoadDataset("spawnpoints", ds.Build()), nullptr);
    // Another holder (the city, an object) keeps the marker's entry.
    RomInstanceStr* held = RomInstanceStr::Create(Name("spawnpt"), 0, 0);
    ASSERT_TRUE(held && held->RomInstance());
    const int refs = held->GetRefCount();

    ASSERT_NE(AiSpatialMgr::Create(), nullptr);
    auto* mission = new Mission(int(Name("marker_mission")));
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::VarType marker{};
    marker.Set(VM::TYPE_USERDATA, Name("spawnpt"));
    VM::SetTableVar(t, Cinder::Crc32("marker").Value(), &marker);
    VM::VarType at{};
    VM::SetTable(&at, holder->GetKestrelTable());
    VM::SetTableVar(t, 0x09CDCCF4u, &at);
    mission->AiCreateTable(t);

    AiSpatialMgr* m = AiSpatialMgr::GetInstance();
    ASSERT_EQ(m->NumRequests(), 1);
    EXPECT_EQ(m->GetRequest(0)->mType, 2) << "at a position";
    EXPECT_FLOAT_EQ(m->GetRequest(0)->mPos.x, 11);
    EXPECT_FLOAT_EQ(m->GetRequest(0)->mPos.z, 22);
    EXPECT_EQ(StreamMgr::FindEntry(Name("spawnpt"), STREAM_TYPE_INSTANCE), held) << "still the entry of its key";
    EXPECT_EQ(held->GetRefCount(), refs) << "the one reference taken was given back";
    held->Delete(0);
    AiSpatialMgr::AiRemoveAllCreateRequests();
    AiSpatialMgr::Destroy();
    delete mission;
    Mission::DestroyKestrelClass(); // made with the mission's table, in this test's machine
}

} // namespace
} // namespace mission_ai_marker_test
