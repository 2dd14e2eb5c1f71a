// libFuzzer target: the save files as a whole. The input is a profile's game file then its mission
// file (cut or padded to their sizes); each is checked as a record read from the save memory (once
// as it is, once with its checksum made to hold, so the image inside is reached) and, when taken,
// restored into its store.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/engine_input.h"
#include "platform/game_state.h"

namespace {
void Check(const uint8_t* data, size_t size, u32 recordSize, bool game) {
    std::vector<u8> rec(recordSize, 0xDD); // as the load buffer is filled before the read
    std::memcpy(rec.data(), data, size < recordSize ? size : recordSize);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) SaveRecord_Seal(rec.data(), recordSize);
        EngineInput r(rec.data(), rec.size());
        if (!r.Bytes()) return;
        const int taken = game ? GameState::LoadGameData(r.Bytes()) : GameState::LoadMissionData(r.Bytes());
        if (!taken) continue;
        if (game) {
            GameState::RestoreGame(0);
            if (GameState::GetGamePersistence()->SavegameSizeof() > GameState::kGameImageSize) std::abort();
        } else {
            GameState::RestoreMission(0);
            if (GameState::GetMissionPersistence()->SavegameSizeof() > GameState::kMissionImageSize) std::abort();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kGameRecordSize + kMissionRecordSize) return 0;
    EngineInput quiet(data, 0);
    if (!GameState::pGS) GameState::Create(nullptr, 96, "fuzz", 10);
    Check(data, size, kGameRecordSize, true);
    if (size > kGameRecordSize) Check(data + kGameRecordSize, size - kGameRecordSize, kMissionRecordSize, false);
    return 0;
}
