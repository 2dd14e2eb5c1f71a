// A generated city streamed from a temporary disc: the graphics layer (headless), the render
// manager, the script, archetype, component and container managers (the city objects are made from
// an archetype without components), the stream manager and file database with the city's data set
// and stream files, and the city manager over the city's grid.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/boot_wii.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/grid_definition.h"
#include "core/rom_instance.h"
#include "core/script/script_mgr.h"
#include "core/stream/cell_iterator_list.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/stream_mgr.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "render/camera_manager.h"
#include "render/mesh3d.h"
#include "render/render_mgr.h"
#include "tests/core/components/test_components.h"
#include "tests/render/gl/gl_fixture.h"
#include "tests/support/stream_env.h"
#include "tools/lib/city_gen.h"

class CityTest : public GlTest {
  protected:
    static constexpr float kDt = 1.0f / 60;

    void SetUp() override {
        GlTest::SetUp();
        ORTHO_SD_W = 640, ORTHO_SD_H = 480;
        CameraManager::Init(0, 0, 640, 480);
        RenderMgr::DestroyRenderMgr();
        RenderMgr::CreateRenderMgr();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        ArchetypeMgr::Create();
        ComponentFactoryMgr::Create();
        ComponentContainerMgr::Create();
        GameState::GetGamePersistence()->Clear();
        GameState::GetMissionPersistence()->Clear();
        const std::string xml =
            "<archetype name=\"cityobject\"><component name=\"look\" type=\"testcomp\"/></archetype>";
        ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
        Render_RegisterDatasetFixups();
        RomInstance_RegisterDatasetFixups();
        GridDefinition_RegisterDatasetFixup();
        CellIteratorList::m_gnNotCreatedCells = 0;
        env = std::make_unique<StreamEnv>();
    }
    void TearDown() override {
        if (city) ShutDown();
        // Entries whose data lies in the city memory go first.
        for (int i = 0; i < 100 && StreamMgr::GetNumDelayed() > 0; ++i)
            env->Frame(kDt);
        StreamMgr::ReleaseCityMemory();
        ComponentContainerMgr::Destroy();
        // the city objects' records go with the city
        GameState::GetGamePersistence()->Clear();
        GameState::GetMissionPersistence()->Clear();
        env.reset();
        ComponentFactoryMgr::Destroy();
        ArchetypeMgr::Destroy();
        DScriptMgr::Destroy();
        RenderMgr::DestroyRenderMgr();
        Dataset_ResetFixTables();
        GlTest::TearDown();
    }

    // Generates the city, writes its files under "worlds/city", registers them and makes the city.
    // Its objects are "cityobject"s unless the options name another archetype.
    void Build(CityGenOptions o = {}) {
        if (!o.archetype) o.archetype = Cinder::Crc32("cityobject").Value();
        gen = std::make_unique<CityGen>(o);
        const std::string base = "worlds/city/" + o.prefix;
        // Every file first: the disc is laid out again at each mount.
        static const char* kSuffix[7] = {"_r", "_m", "_d", "_t", "_c", "_a", "_i"};
        for (int type = 0; type <= 6; ++type)
            env->disc.Write(base + kSuffix[type] + ".wii", gen->StreamFile(type));
        const std::vector<u8> dupl = gen->DuplDataFile();
        if (!dupl.empty()) env->disc.Write(base + "_s.wii", dupl);
        Dataset* ds = env->LoadDataset(base, gen->Dataset());
        ASSERT_NE(ds, nullptr);
        grid = static_cast<GridDefinition*>(Dataset_Find(ds, DATASET_GRID, gen->GridKey()));
        ASSERT_NE(grid, nullptr);
        for (int type = 0; type <= 6; ++type)
            ASSERT_EQ(StreamMgr::AddStreamFile(type, (base + kSuffix[type]).c_str(), 100), 1);
        if (!dupl.empty()) {
            ASSERT_EQ(StreamMgr::AddStreamFile(STREAM_TYPE_DUPLDATA, (base + "_s").c_str(), 0), 1);
        }
        ASSERT_TRUE(env->Settle());
        city = std::make_unique<CityMgrPub>(grid);
    }

    V_t Centre(int x, int z) const {
        const auto c = gen->CellCentre(x, z);
        V_t v;
        v.x = c[0], v.y = 0, v.z = c[2];
        return v;
    }
    static V_t Dir(float x, float z) {
        V_t v;
        v.x = x, v.y = 0, v.z = z;
        return v;
    }
    u32 Cell(int x, int z) const { return gen->CellKey(x, z); }

    // One game frame at the position.
    void Frame(const V_t& pos, const V_t& dir = Dir(1, 0.1f)) {
        city->Update(kDt, pos, dir);
        env->Frame(kDt);
        ComponentContainerMgr::Update(kDt);
    }
    // Frames at the position until the city has nothing left to do (false after many frames).
    bool Settle(const V_t& pos, int* frames = nullptr, const V_t& dir = Dir(1, 0.1f)) {
        for (int i = 0; i < 600; ++i) {
            Frame(pos, dir);
            if (i > 2 && city->isIdle() && city->IsCityLoaded() && List()->NumQueued() == 0 &&
                !StreamMgr::IsCellChangePending()) {
                if (frames) *frames = i + 1;
                return true;
            }
        }
        return false;
    }
    void Start(int x, int z) {
        city->SetStartCellID(Cell(x, z));
        ASSERT_TRUE(Settle(Centre(x, z)));
        ASSERT_EQ(city->GetMgr()->GetCurrentRef().key, Cell(x, z));
    }

    // Drains the city until it is dead and deletes it: true when it died.
    bool ShutDown(int* frames = nullptr) {
        city->Destroy();
        int i = 0;
        for (; i < 600 && !city->isDead(); ++i) {
            Frame(city->GetCityPos());
            city->RenderCell(); // a game frame draws while the city drains
        }
        const bool dead = city->isDead();
        city.reset();
        if (frames) *frames = i;
        return dead;
    }

    CellIteratorList* List() const { return city->GetMgr()->GetCellList(); }
    std::set<u32> Active() const {
        std::set<u32> keys;
        for (int i = 0; i < List()->NumOfActive(); ++i)
            keys.insert(CityGridCellIterator_CellID(List()->GetActive(i)));
        return keys;
    }
    CityGridCellIterator* Iterator(u32 cell) const {
        for (int i = 0; i < List()->NumOfActive(); ++i)
            if (CityGridCellIterator_CellID(List()->GetActive(i)) == cell) return List()->GetActive(i);
        return nullptr;
    }
    CityGridInstance* Row(const std::string& name) const {
        return GridDefinition_FindInstanceIndex(grid, Cinder::Crc32(name.c_str()).Value());
    }
    // Rows of the cell at (x, z).
    std::vector<CityGridInstance*> Rows(int x, int z) const {
        std::vector<CityGridInstance*> rows;
        for (u16 r : gen->CellRows(gen->CellIndex(x, z)))
            rows.push_back(GridDefinition_Row(grid, r));
        return rows;
    }
    // The references a physical cell at (x, z) holds on the named row: one per list that names it.
    int Listings(const std::string& name, int x, int z) const {
        int n = 0;
        for (CityGridInstance* r : Rows(x, z))
            n += r == Row(name);
        return n;
    }
    int NumContainersNamed(u32 key) const {
        int n = 0;
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = c->GetNext())
            if (u32(c->GetName()) == key) ++n;
        return n;
    }
    int NumObjects() const {
        int n = 0;
        for (u32 i = 0; i < grid->count; ++i)
            n += GridDefinition_Row(grid, i)->container ? 1 : 0;
        return n;
    }

    std::unique_ptr<StreamEnv> env;
    std::unique_ptr<CityGen> gen;
    std::unique_ptr<CityMgrPub> city;
    GridDefinition* grid = nullptr;
};
