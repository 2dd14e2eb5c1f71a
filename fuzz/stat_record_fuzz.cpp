// libFuzzer target: the statistics record of the game store (24 bytes under the key of "statmgr",
// here of any size) read back by the statistics manager, with two stats to restore.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "fuzz/engine_input.h"
#include "platform/game_state.h"
#include "platform/stat_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    EngineInput in(data, size);
    if (!in.Bytes()) return 0;
    static StatMgr::Condition cond{0, 3.0f, 0.0f, Cinder::Crc32("gte").Value()};
    static StatMgr::GroupDesc desc{0, 0, 0, 1, 2};
    static StatMgr::Stat stats[2] = {{0, 0, nullptr, &cond}, {0, 0, nullptr, &cond}};
    static StatMgr::Group group{0, &desc, stats};
    static const u32 keys[2] = {Cinder::Crc32("kills").Value(), Cinder::Crc32("jumps").Value()};
    static StatMgr* mgr = [] {
        StatMgr* m = StatMgr::Get();
        m->AddGroup(&group, keys);
        return m;
    }();
    PersistenceMgr* store = GameState::GetGamePersistence();
    store->Flush();
    if (size) std::memcpy(store->Save(Cinder::Crc32("statmgr").Value(), u32(size)), in.Bytes(), size);
    mgr->LoadData();
    for (const StatMgr::Stat& s : stats)
        if (!std::isfinite(s.value)) std::abort(); // a value read is a number
    mgr->SaveData();
    return 0;
}
