// External lights: a streamed mesh that lists baked lights shows the colour set of the lights that
// are on, at once when it arrives and whenever a light is switched (by its component or the script
// function); streaming the mesh out and the lights going leave no controller behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "render/mesh3d_str.h"
#include "render/ext_light_mgr.h"
#include "render/mesh3d.h"
#include "tests/core/stream/stream_items_fixture.h"
#include "tests/support/city_memory_grid.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

class ExtLights : public StreamItemsTest {
  protected:
    void SetUp() override {
        StreamItemsTest::SetUp();
        MeshGenOptions o;
        o.texture = ItemKey("grey");
        MeshDataW box = MeshGen_Box(2, 2, 2, o);
        const size_t vertices = box.positions.size() / 3;
        MeshRecordW r;
        r.meshData = ItemKey("box_data");
        r.extLightNames = {ItemKey("lamp1"), ItemKey("lamp2")};
        for (u8 set = 0; set < 4; ++set)
            r.colorSets.push_back(std::vector<u8>(vertices * 4, u8(set * 60)));
        record = MeshWriter_BuildRecord(r);
        recordBlock = u32((record.size() + 127) & ~size_t(127));
        StreamFiles({{STREAM_TYPE_TEXTURE,
                      "city_t",
                      {{"grey", TexRomWriter_Build(TexRomWriter_Solid(8, 8, 128, 128, 128), {})}}},
                     {STREAM_TYPE_MESHDATA, "city_d", {{"box_data", MeshWriter_BuildData(box)}}},
                     {STREAM_TYPE_MESH, "city_m", {{"lit_box", record}}}});
        ASSERT_NE(ExtLightMgr::GetInstance(), nullptr) << "made with the stream manager";
    }

    Mesh3dStr* StreamIn() {
        Mesh3dStr* m = Mesh3dStr::Create(ItemKey("lit_box"), 0, 0);
        EXPECT_NE(m, nullptr);
        EXPECT_TRUE(env->RunUntil([&] { return m && m->isReady(); }));
        return m;
    }
    void StreamOut(Mesh3dStr* m) {
        m->Delete(0);
        for (int i = 0; i < 10 && StreamMgr::GetNumEntries(0xFFFFFFFF) > 0; ++i)
            env->Frame();
    }
    std::vector<u8> record; // the mesh record as on disc
    u32 recordBlock = 0;    // the stream memory's block size of it
};

TEST_F(ExtLights, MeshesShowTheSetOfTheLightsThatAreOnAcrossStreaming) {
    // A light switched off before any mesh exists changes nothing; one switched on applies at once.
    ExtLightContoller* lamp1 = ExtLightMgr::AddLight(ItemKey("lamp1"));
    ASSERT_NE(lamp1, nullptr);
    lamp1->SetState(0);
    Mesh3dStr* m = StreamIn();
    ASSERT_TRUE(m && m->isReady());
    Mesh3d_Wii* mesh = m->Mesh();
    EXPECT_EQ(mesh->extLightState, 0);
    EXPECT_EQ(ExtLightMgr::NumControllers(), 2u) << "lamp2 is known through its mesh";

    lamp1->SetState(1);
    EXPECT_EQ(mesh->extLightState, 1);
    // lamp2 has no component yet: its mesh keeps its set until the light registers and is switched.
    ExtLightContoller* lamp2 = ExtLightMgr::AddLight(ItemKey("lamp2"));
    EXPECT_EQ(mesh->extLightState, 1);
    lamp2->SetState(1);
    EXPECT_EQ(mesh->extLightState, 3);
    EXPECT_EQ(mesh->colors.get()[0], 180) << "the set of both lights";

    // Streamed out and in again: the lights' states survive and are given to it at once.
    StreamOut(m);
    EXPECT_EQ(ExtLightMgr::NumControllers(), 2u) << "registered lights stay";
    m = StreamIn();
    ASSERT_TRUE(m && m->isReady());
    EXPECT_EQ(m->Mesh()->extLightState, 3);

    // The lights' components go, then the mesh: nothing is left.
    ExtLightMgr::RemoveLight(ItemKey("lamp1"));
    EXPECT_EQ(ExtLightMgr::NumControllers(), 2u) << "its mesh still lists it";
    StreamOut(m);
    EXPECT_EQ(ExtLightMgr::NumControllers(), 1u);
    ExtLightMgr::RemoveLight(ItemKey("lamp2"));
    EXPECT_EQ(ExtLightMgr::NumControllers(), 0u);
}

// The city memory a lit mesh lies in is lent (the game lock) and given back: read again, the mesh
// shows the set of its lights as they are then, also of a light switched while the memory was out;
// that switch leaves the borrower's bytes alone.
TEST_F(ExtLights, AMeshReadAgainAfterLentCityMemoryShowsTheStateOfItsLights) {
    const struct {
        const char* name;
        const char* switched; // while the memory is lent, or null
        int on;
        u8 state;
    } cases[] = {
        {"lamp2 stays on", nullptr, 0, 2},
        {"lamp2 switched off", "lamp2", 0, 0},
        {"lamp1 switched on", "lamp1", 1, 3},
    };
    ExtLightMgr::AddLight(ItemKey("lamp1"));
    ExtLightContoller* lamp2 = ExtLightMgr::AddLight(ItemKey("lamp2"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CityMemoryGrid grid({{recordBlock, 2, 0}}, true);
        StreamMgr::InitCityMemory(grid.grid);
        StreamMgrMemory* memory = StreamMgr::GetMemory();
        ExtLightMgr::Find(ItemKey("lamp1"))->SetState(0);
        lamp2->SetState(1);
        Mesh3dStr* m = Mesh3dStr::Create(ItemKey("lit_box"), 1, 0); // prestreamed: in the city's pools
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(Mesh3dStr::Create(ItemKey("lit_box"), 0, 0), m);
        ASSERT_TRUE(env->RunUntil([&] { return m->isReady(); }));
        ASSERT_TRUE(memory->IsInCityMemory(m->Data()));
        ASSERT_EQ(m->Mesh()->extLightState, 2);

        u8* lent = static_cast<u8*>(StreamMgr::LockCityMemory(memory->CitySize(), 0, 0));
        ASSERT_NE(lent, nullptr);
        // The borrower's bytes: zeros, and where the record kept its light count, a 2.
        std::vector<u8> written(memory->CitySize(), 0);
        written[size_t(&m->Mesh()->numExtLights - lent)] = 2;
        std::copy(written.begin(), written.end(), lent);
        if (c.switched) ExtLightMgr::Find(ItemKey(c.switched))->SetState(c.on);
        EXPECT_TRUE(std::equal(written.begin(), written.end(), lent)) << "the switch wrote into lent memory";
        ASSERT_TRUE(env->RunUntil([] { return StreamMgr::UnlockCityMemory() == 1; }));
        ASSERT_TRUE(env->RunUntil([&] { return m->isReady(); }));
        EXPECT_EQ(m->Mesh()->extLightState, c.state);
        ExtLightMgr::Find(ItemKey("lamp2"))->SetState(0);
        EXPECT_EQ(m->Mesh()->extLightState, c.state & 1) << "its lights still switch it";

        m->Delete(0);
        StreamMgr::DeletePrestreamedData(0); // and the prestream hold
        for (int i = 0; i < 10 && StreamMgr::GetNumEntries(0xFFFFFFFF) > 0; ++i)
            env->Frame();
        StreamMgr::ReleaseCityMemory();
    }
    // Its bytes read again in place without having been lent: lit as before, and listed once.
    Mesh3dStr* m = StreamIn();
    ASSERT_TRUE(m && m->isReady());
    ExtLightMgr::Find(ItemKey("lamp1"))->SetState(1);
    std::copy(record.begin(), record.end(), static_cast<u8*>(m->Data()));
    StreamDataEntry_ReloadedCB(m);
    ASSERT_TRUE(m->isReady());
    EXPECT_EQ(m->Mesh()->extLightState, 1);
    StreamOut(m);
    ExtLightMgr::RemoveLight(ItemKey("lamp1"));
    ExtLightMgr::RemoveLight(ItemKey("lamp2"));
    EXPECT_EQ(ExtLightMgr::NumControllers(), 0u) << "no controller keeps the mesh that went";
}

TEST_F(ExtLights, TheScriptFunctionSwitchesOnlyAKnownLightGivenAsUserdata) {
    ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
    ExtLightMgr::RegisterKestrelFunctions();
    Mesh3dStr* m = StreamIn();
    ASSERT_TRUE(m && m->isReady());
    Mesh3d_Wii* mesh = m->Mesh();
    auto call = [&](VM::VarType light, float on) {
        *VM::GetStack(0) = light;
        VM::GetStack(1)->SetNumber(on);
        VM::GetStack(2)->SetNumber(99);
        DScriptMgr::Call(Cinder::Crc32("extlightmgr_setlight").Value(), 2, 2);
        EXPECT_TRUE(VM::IsNil(2)) << "the result is nil";
    };
    VM::VarType id, number, unknown;
    id.Set(VM::TYPE_USERDATA, ItemKey("lamp2"));
    number.SetNumber(float(ItemKey("lamp2") & 0xFFFF));
    unknown.Set(VM::TYPE_USERDATA, ItemKey("nolamp"));
    call(number, 1);
    call(unknown, 1);
    EXPECT_EQ(mesh->extLightState, 0);
    EXPECT_EQ(ExtLightMgr::NumControllers(), 2u) << "nothing made for an unknown id";
    call(id, 2.7f); // any non-zero number: on
    EXPECT_EQ(mesh->extLightState, 2) << "no registration needed";
    call(id, 0.4f); // truncated to 0: off
    EXPECT_EQ(mesh->extLightState, 0);
    StreamOut(m);
    EXPECT_EQ(ExtLightMgr::NumControllers(), 0u);
    DScriptMgr::Destroy();
}

TEST_F(ExtLights, MoreLightsThanTheTableHoldsAreRefusedWithAReport) {
    Reports().clear();
    for (u32 id = 1; id <= ExtLightMgr::kMaxLights; ++id)
        ASSERT_NE(ExtLightMgr::AddLight(id), nullptr);
    EXPECT_EQ(ExtLightMgr::AddLight(1000), nullptr);
    EXPECT_NE(Reports().find("50 external lights are known"), std::string::npos) << Reports();
    // A mesh that arrives then keeps its colours: its lights find no room.
    Mesh3dStr* m = Mesh3dStr::Create(ItemKey("lit_box"), 0, 0);
    ASSERT_TRUE(env->RunUntil([&] { return m->isReady(); }));
    EXPECT_EQ(m->Mesh()->extLightState, 0);
    for (u32 id = 1; id <= ExtLightMgr::kMaxLights; ++id)
        ExtLightMgr::RemoveLight(id);
    m->Delete(0);
    for (int i = 0; i < 10 && StreamMgr::GetNumEntries(0xFFFFFFFF) > 0; ++i)
        env->Frame();
    EXPECT_EQ(ExtLightMgr::NumControllers(), 0u);
}

} // namespace
