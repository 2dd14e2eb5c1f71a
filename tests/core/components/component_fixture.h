// A script manager, archetype manager, component factories and container manager made for each
// test (with empty persistence stores), archetypes from XML text, the stream manager and file
// database on first use, and teardown of every container left.
#pragma once
#include <memory>
#include <string>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/dataset.h"
#include "core/rom_instance.h"
#include "core/stream/rom_instance_str.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "tests/support/stream_env.h"
#include "tests/core/components/test_components.h"
#include "tests/core/script/script_fixture.h"

class ComponentTest : public ScriptTest {
  protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ArchetypeMgr::Create();
        ComponentFactoryMgr::Create();
        ComponentContainerMgr::Create();
        GameState::GetGamePersistence()->Clear();
        GameState::GetMissionPersistence()->Clear();
        test_components::gLog.clear();
        for (const char* n : {"high", "low", "q", "t", "p", "n", "update", "body", "top", "a", "b"})
            test_components::Name(n);
    }
    void TearDown() override {
        ComponentContainerMgr::Destroy();
        // the states its containers saved, kept under names other tests place again
        GameState::GetGamePersistence()->Clear();
        GameState::GetMissionPersistence()->Clear();
        ComponentFactoryMgr::Destroy();
        ArchetypeMgr::Destroy();
        if (Streams(false)) {
            StreamsSlot().reset();
            Dataset_ResetFixTables();
        }
        ScriptTest::TearDown();
    }

    static void Archetypes(const std::string& xml) {
        ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
    }

  public:
    // The stream manager and file database, started on first use: instance records reach the
    // streamed instances through data sets of the database.
    static StreamEnv* Streams(bool start = true) {
        if (!StreamsSlot() && start) {
            StreamsSlot() = std::make_unique<StreamEnv>();
            RomInstance_RegisterDatasetFixups();
        }
        return StreamsSlot().get();
    }
    static std::unique_ptr<StreamEnv>& StreamsSlot() {
        static std::unique_ptr<StreamEnv> env;
        return env;
    }

  protected:
    static Mtx_t At(float x, float y, float z) {
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
        return m;
    }
    // The scripts' position table for (x, y, z), at angle 0.
    static VM::VarType PosTable(float x, float y, float z) {
        V_t to{};
        to.x = x, to.y = y, to.z = z;
        VM::VarType table{};
        VM::SetTable(&table, DScriptMgr::PosAngle2Table(&to, 0));
        return table;
    }
    static ComponentContainer* Make(const char* archetype, int name = 0, int autoDelete = 0,
                                    ComponentContainer* parent = nullptr, Mtx_t m = At(0, 0, 0)) {
        return ComponentContainerMgr::CreateContainer(&m, int(Cinder::Crc32(archetype).Value()), autoDelete,
                                                      name, 1, parent);
    }
    static test_components::TestComp* Comp(ComponentContainer* c, const char* name) {
        return static_cast<test_components::TestComp*>(
            c->GetComponentByName(int(test_components::Name(name))));
    }
};
