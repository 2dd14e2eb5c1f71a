// A mission manager over a small disc: the script manager, the descriptor manager with the mission
// and gamma-ramp types, the file database, empty persistence stores and images. Missions are
// described in XML written by the toolkit, their scripts assembled by it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai_spatial_mgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/files/cdvd.h"
#include "core/files/database.h"
#include "core/stream/iop_streamer.h"
#include "core/job.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "game/game_descs.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "host/dvd/dvd.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "player/player_mgr.h"
#include "tests/core/files/files_fixture.h"
#include "tests/support/wait.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/desc_writer.h"
#include "tools/lib/script_asm.h"
#include "ui/gamma_ramp_desc.h"

// Brings up everything a mission needs before each test and takes it down after, and gives tests
// short ways to describe missions, load scripts, run frames and call script functions. A test
// passes its missions to Describe, then Start takes the manager from creation to a started run,
// with Frame and RunUntil driving the update jobs and the manager together. Script calls go
// through CallOn, which lays self and the arguments out on the VM stack from slot 0 and reads the
// result from a slot far above them.
class MissionTest : public FilesTest {
  protected:
    using Attrs = XmlWriter::Attrs;

    void SetUp() override {
        FilesTest::SetUp();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        DescMgr::Create(0x80000);
        MissionDesc_Register();
        GammaRampDesc_Register();
        // TearDown here does not destroy the streamer, so one may still exist from the test before
        // and has to go before it is created again.
        if (streamIsCreated()) streamDestroy();
        ASSERT_EQ(streamCreateEx(400, 16, 1, 0), 0);
        CDVD_Create(1, 0);
        Dataset_ResetFixTables();
        GameState::Create(nullptr, 96, "Zorix", 10); // before the database: its save script stays unloaded
        DB_New(nullptr, nullptr);
        ASSERT_NE(DB_GetGlobalDatabase(), nullptr);
        // Stores and images are emptied here and once more in TearDown, so that no test finds
        // records saved by another.
        GameState::FlushMission();
        GameState::FlushGame();
        GameState::ClearImagesForTest();
        GameState::SetIdleForTest(true);
        // The player starts alive: a dead one would end the run as failed when the mission
        // updates.
        PlayerMgr::SetDeadForTest(0);
    }

    void TearDown() override {
        // Destroying the manager also takes its mission's scripts out of the VM, so it goes first,
        // while the script manager, the descriptors and the database still exist.
        MissionMgr::Destroy();
        AiSpatialMgr::Destroy();
        AiNpc::DestroyKestrelClass();
        GameState::Destroy();
        DB_Delete();
        DescMgr::Destroy();
        DScriptMgr::Destroy();
        GameState::FlushMission();
        GameState::FlushGame();
        GameState::ClearImagesForTest();
        FilesTest::TearDown();
    }

    // Describes a mission: `main` holds the hook functions; files, checkpoints by name.
    struct MissionSpec {
        std::string name = "m1";
        // The settings, ambient and main rows are written only when they hold attributes, so a
        // spec with just a name describes a bare mission.
        Attrs settings;
        Attrs main;
        std::vector<std::string> files;
        // The position in this list is the index that setcheckpoint takes, counted from 0.
        std::vector<Attrs> checkpoints;
        Attrs ambient;
    };
    // Puts all the missions into one XML text. A failed ASSERT returns only from this function:
    // Fixup is then skipped, but the calling test runs on with the failure recorded.
    static void Describe(const std::vector<MissionSpec>& missions) {
        DescXmlWriter w;
        for (const MissionSpec& m : missions) {
            w.Begin("mission", m.name);
            if (!m.settings.empty()) w.Row("settings", m.settings);
            if (!m.ambient.empty()) w.Row("ambient", m.ambient);
            if (!m.main.empty()) w.Row("main", m.main);
            for (const std::string& f : m.files)
                w.Row("file", {{"name", f}});
            for (const Attrs& c : m.checkpoints)
                w.Row("checkpoint", c);
            w.End();
        }
        const std::string text = w.Finish();
        ASSERT_GT(DescMgr::AddXML(text.data(), int(text.size()), int(Cinder::Crc32("test.ddf").Value())), 0);
        DescMgr::Fixup();
    }

    // Assembles and loads a script as if from a file of the mission.
    static void Script(const std::string& text, const char* name = "test.ds") {
        std::vector<uint8_t> image = ScriptAsm_Build(text);
        ASSERT_FALSE(image.empty());
        ASSERT_EQ(
            DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), int(image.size()), name), 1)
            << VM::LastError();
    }

    // A data set file on the disc ("<name>.wii").
    void WriteDataFile(const std::string& name) {
        DatasetWriter w;
        w.Part(DATASET_TEXTURE).Add(Cinder::Crc32(name.c_str()).Value(), std::vector<u8>(16, 7));
        disc.Write(name + ".wii", w.Build());
        disc.Mount();
    }

    static MissionMgr* Mgr() { return MissionMgr::GetInstance(); }
    static Mission* Current() { return MissionMgr::GetCurrentMission(); }

    // A manager and its mission, loaded and started.
    Mission* Start(const char* name = "m1") {
        MissionMgr::Create();
        Mission* m = Mgr()->CreateMission(int(Cinder::Crc32(name).Value()));
        Mgr()->LoadMission();
        EXPECT_TRUE(RunUntil([] { return MissionMgr::GetInstance()->IsMissionLoaded(); }));
        Mgr()->MissionPreStartup();
        // Two updates are needed: the first moves pre-startup from phase 7 to 8, the second lets
        // it through if the mission has no prestartupdone hook or the hook answers true.
        Mgr()->Update(1.0f / 60);
        Mgr()->Update(1.0f / 60);
        EXPECT_TRUE(Mgr()->IsMissionPreStartupDone());
        Mgr()->StartMission();
        return m;
    }

    // Jobs run before the manager; with no manager only the jobs run.
    static void Frame() {
        JobLib_ExecuteUpdateJobs(1.0f / 60);
        if (MissionMgr::GetInstance()) MissionMgr::GetInstance()->Update(1.0f / 60);
    }
    // A frame runs before each look at the condition, so one that already holds still costs a
    // frame.
    template <class F> static bool RunUntil(F done) {
        return WaitFor([&] {
            Frame();
            return done();
        });
    }
    // Until the database has answered everything queued.
    static bool Settle() {
        // Both conditions must hold in the same frame: an empty queue does not end the wait while
        // the database is in another state.
        return RunUntil([] { return DB_Pending() == 0 && DB_GetGlobalDatabase()->state == DB_STATE_NEXT; });
    }

    static VM::VarType Key(const char* name) {
        VM::VarType v{};
        v.Set(VM::TYPE_USERDATA, Cinder::Crc32(name).Value());
        return v;
    }
    static VM::VarType Num(float f) {
        VM::VarType v{};
        v.SetNumber(f);
        return v;
    }
    static VM::VarType Str(const char* s) {
        VM::VarType v{};
        VM::SetString(&v, VM::NewString(s));
        return v;
    }
    static VM::VarType Table(VM::VMObject* t) {
        VM::VarType v{};
        VM::SetTable(&v, t);
        return v;
    }
    static VM::VarType Nil() {
        VM::VarType v{};
        v.SetNil();
        return v;
    }

    // Calls a function of a class table on `self` with the arguments; returns its result.
    static VM::VarType CallOn(VM::VMObject* self, const char* fn, std::vector<VM::VarType> args = {}) {
        const VM::VarType* f = VM::GetTableVar(self, Cinder::Crc32(fn));
        EXPECT_TRUE(f && f->type == VM::TYPE_FUNCTION) << fn;
        // The failure is already recorded; returning nil keeps the test from calling through a
        // null or wrong value.
        if (!f || f->type != VM::TYPE_FUNCTION) return Nil();
        *VM::GetStack(0) = Table(self);
        // Self has slot 0, so two arguments go to slots 1 and 2 and the call is given a count of
        // 3.
        for (size_t i = 0; i < args.size(); ++i)
            *VM::GetStack(int(i) + 1) = args[i];
        VM::VarType* out = VM::GetStack(kResultSlot);
        // A call that writes no result leaves this marker, not the value an earlier call returned.
        out->Set(VM::TYPE_USERDATA, 0xDEADBEEF);
        VM::Call(f->Object(), 0, int(args.size()) + 1, kResultSlot);
        return *out;
    }
    static VM::VMObject* MgrTable() {
        const VM::VarType* v = VM::GetVar(Cinder::Crc32("missionmgr"));
        return v && v->type == VM::TYPE_TABLE ? v->Object() : nullptr;
    }
    static VM::VMObject* TableField(VM::VMObject* t, const char* name) {
        const VM::VarType* v = VM::GetTableVar(t, Cinder::Crc32(name));
        return v && v->type == VM::TYPE_TABLE ? v->Object() : nullptr;
    }

    // Must stay above the argument slots: a hundredth argument to CallOn would land here.
    static constexpr int kResultSlot = 100;
};
