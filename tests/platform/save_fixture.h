// A game state over a fresh save-memory folder, with a stand-in of the save script: its
// notifications are recorded and answered by a table (message name -> action, default 0).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/singleton.h"
#include "platform/game_state.h"
#include "platform/mc_mgr_wii.h"
#include "platform/persistence_mgr.h"
#include "platform/save_game.h"
#include "core/input/input.h"
#include "tests/core/script/script_fixture.h"
#include "tests/support/nand_env.h"

// A store's 4-byte value `id`, big-endian as saved; Get gives 0xFFFFFFFF for a missing one.
inline void Put(PersistenceMgr* store, u32 id, u32 value) {
    WriteBE32(store->Save(id, 4), value);
}
inline u32 Get(PersistenceMgr* store, u32 id) {
    const void* p = store->Load(id);
    return p ? ReadBE32(p) : 0xFFFFFFFFu;
}

// The named files of the save folder as they stand (a missing one, or a symlink loop in its place, left
// out), and the named files put back as a snapshot holds them (one it does not hold removed).
using SaveFiles = std::map<std::string, std::vector<u8>>;
inline SaveFiles SnapshotFiles(const NandFolder& nand, std::span<const char* const> names) {
    SaveFiles files;
    for (const char* name : names) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(nand.Home(name), ec)) files[name] = nand.Read(name);
    }
    return files;
}
inline void RestoreFiles(const NandFolder& nand, std::span<const char* const> names, const SaveFiles& files) {
    for (const char* name : names) {
        std::error_code ec;
        std::filesystem::remove(nand.Home(name), ec);
        if (files.count(name)) nand.Write(name, files.at(name));
    }
}

struct Notice {
    u32 operation, phase, file, message;
};

class SaveTest : public ScriptTest {
  protected:
    void SetUp() override {
        ScriptTest::SetUp();
        sSelf = this;
        DScriptMgr::AddFunction("message_enter", -1, MessageEnter, nullptr);
        DScriptMgr::AddFunction("message_update", -1, MessageUpdate, nullptr);
        DScriptMgr::AddFunction("done", -1, Done, nullptr);
        GameState::Create(nullptr, 96, "Zorix", 10);
        ASSERT_NE(GameState::pGS, nullptr);
        sg = GameState::GetSaveGame();
        sg->mScriptReady = 1;
        mc = McMgr_Wii::Get();
    }
    void TearDown() override {
        GameState::Destroy();
        sSelf = nullptr;
        ScriptTest::TearDown();
    }

  public:
    static u32 K(const char* name) { return Cinder::Crc32(name).Value(); }
    VM::VMObject* DoneFn() { return VM::GetVar(K("done"))->Object(); }

    // Frames of the game: the file manager, the save game and the script's delayed calls.
    void Frames(int n) {
        static Input input{};
        input.connected = 1;
        for (int i = 0; i < n; ++i) {
            GameState::Update(&input, 1.0f / 60);
            DScriptMgr::ExecuteDelayedCalls();
            NANDHost_EndOfPass(); // the save memory's answers, when its worker runs
        }
    }
    // Runs until the save game is idle and the completion was called (at most `limit` frames).
    void Finish(int limit = 400) {
        for (int i = 0; i < limit && (!sg->isIdle() || results.empty()); ++i)
            Frames(1);
    }
    bool Saw(const char* message) const {
        for (const Notice& n : notices)
            if (n.message == K(message)) return true;
        return false;
    }

    NandFolder nand;
    SaveGame* sg = nullptr;
    McMgr_Wii* mc = nullptr;
    std::vector<Notice> notices;
    std::vector<float> results;
    std::map<u32, int> answers; // message key -> action; -1 = no answer yet

  private:
    static SaveTest* sSelf;
    static void MessageEnter(int, int result) {
        Notice n{VM::GetStack(0)->value, VM::GetStack(1)->value, VM::GetStack(2)->value, VM::GetStack(3)->value};
        sSelf->notices.push_back(n);
        const auto a = sSelf->answers.find(n.message);
        const int action = a == sSelf->answers.end() ? 0 : a->second;
        if (action >= 0) GameState::GetSaveGame()->DoAction(action);
        VM::ReturnNil(result);
    }
    static void MessageUpdate(int, int result) { VM::ReturnNil(result); }
    static void Done(int, int result) {
        sSelf->results.push_back(VM::IsNumber(0) ? VM::GetNumber(0) : -1.0f);
        VM::ReturnNil(result);
    }
};
inline SaveTest* SaveTest::sSelf = nullptr;
