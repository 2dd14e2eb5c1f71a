// A saved game written into a test's save folder as the game writes one: `missionsDone` missions done,
// `mission` the one Continue plays, an empty mission record and a banner of zeros. Returns the game
// record's bytes.
#pragma once
#include <vector>

#include "core/crc32.h"
#include "game/mission_mgr.h"
#include "platform/persistence_mgr.h"
#include "tests/support/nand_env.h"
#include "tools/lib/save_writer.h"

inline std::vector<u8> WriteSavedGame(const NandFolder& nand, const char* mission, u8 missionsDone) {
    const u32 key = Cinder::Crc32(mission).Value();
    const std::vector<u8> done = {0, 0, 0, missionsDone}, next = {u8(key >> 24), u8(key >> 16), u8(key >> 8), u8(key)};
    const std::vector<u8> game = SaveWriter_Record(
        SaveWriter_Image({{MissionMgr::kMissionsDoneKey, done}, {MissionMgr::kGameRecordKey, next}}), kGameRecordSize);
    nand.Write("prof1/game1.dat", game);
    nand.Write("prof1/miss1.dat", SaveWriter_Record(SaveWriter_Image({}), kMissionRecordSize));
    nand.Write("banner.bin", std::vector<u8>(61600, 0));
    return game;
}
