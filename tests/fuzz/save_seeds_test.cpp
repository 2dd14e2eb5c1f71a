// Seeds of the save-data fuzz targets (game and mission images, the statistics record, the save
// files): each is taken, or refused, as meant.
#include <gtest/gtest.h>

#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "platform/persistence_mgr.h"
#include "tests/fuzz/seed_corpus.h"
#include "tools/lib/save_writer.h"

namespace {

struct Expect {
    Seed seed;
    bool taken;
};

std::vector<Expect> ImageSeeds(const char* prefix) {
    const std::vector<uint8_t> two = SaveWriter_Image({{0x11111111, {1, 2, 3, 4}}, {0x22222222, std::vector<uint8_t>(40, 7)}});
    std::vector<uint8_t> bigCount = two, bigSize = two;
    WriteBE32(bigCount.data(), 0x00FFFFFF);
    WriteBE32(&bigSize[8], 0xFFFFFFF0u);
    const std::string p = prefix;
    return {{{p + "empty", SaveWriter_Image({})}, true},
            {{p + "two", two}, true},
            {{p + "count_past", bigCount}, false},
            {{p + "size_past", bigSize}, false}};
}

TEST(SaveSeeds, ImagesAreTakenOrRefusedAsMeant) {
    for (const auto& [target, capacity] : {std::pair<const char*, u32>{"game_image", kGameImageSize},
                                           std::pair<const char*, u32>{"mission_image", kMissionImageSize}}) {
        const std::vector<Expect> seeds = ImageSeeds("");
        for (const Expect& e : seeds) {
            SCOPED_TRACE(e.seed.file);
            std::vector<u8> area(capacity, 0);
            std::memcpy(area.data(), e.seed.bytes.data(), e.seed.bytes.size());
            PersistenceMgr store;
            EXPECT_EQ(store.SavegameLoad(area.data(), capacity), e.taken);
        }
        std::vector<Seed> files;
        for (const Expect& e : seeds)
            files.push_back(e.seed);
        WriteSeedsIfAsked(target, files);
    }
}

TEST(SaveSeeds, StatisticsRecordsAndSaveFiles) {
    std::vector<uint8_t> stat(24, 0);
    WriteBE32(&stat[0], Cinder::Crc32("kills").Value());
    WriteBE32(&stat[4], 0x40400000); // 3.0
    WriteBE32(&stat[8], Cinder::Crc32("jumps").Value());
    WriteBE32(&stat[12], 0x7FC00000); // not a number: refused
    WriteBE32(&stat[20], 1);
    WriteSeedsIfAsked("stat_record", {{"two_stats", stat}, {"short", std::vector<uint8_t>(stat.begin(), stat.begin() + 10)}});

    const std::vector<uint8_t> game = SaveWriter_Record(SaveWriter_Image({{1, {0, 0, 0, 1}}}), kGameRecordSize);
    const std::vector<uint8_t> mission = SaveWriter_Record(SaveWriter_Image({{2, std::vector<uint8_t>(100, 9)}}),
                                                           kMissionRecordSize);
    EXPECT_TRUE(SaveRecord_Check(game.data(), kGameRecordSize));
    EXPECT_TRUE(SaveRecord_Check(mission.data(), kMissionRecordSize));
    std::vector<uint8_t> both = game;
    both.insert(both.end(), mission.begin(), mission.end());
    std::vector<uint8_t> altered = both;
    altered[1000] ^= 0x10;
    EXPECT_FALSE(SaveRecord_Check(altered.data(), kGameRecordSize));
    WriteSeedsIfAsked("save_file", {{"profile", both}, {"altered", altered}, {"game_only", game}});
}

} // namespace
