// Seeds of the save-data fuzz targets (game and mission images, the statistics record, the save
// files): each is taken, or refused, as meant.
#include <gtest/gtest.h>

#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "host/tpl/tpl.h"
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

// The banner's picture files: a file that fails a check is refused whole, and binding never writes
// into the file (so a file bound twice, or one that only looks converted, is checked each time).
TEST(SaveSeeds, PictureFilesAreCheckedAndNeverChanged) {
    const std::vector<uint8_t> banner = SaveWriter_Tpl({{192, 64}}, {0x80F8});
    const std::vector<uint8_t> two = SaveWriter_Tpl({{4, 4}, {4, 4}}, {0x1234, 0x5678});
    const u32 table = ReadBE32(&two[8]), header0 = ReadBE32(&two[table]), header1 = ReadBE32(&two[table + 8]);
    // the first texture's header given for both
    std::vector<uint8_t> shared = two;
    WriteBE32(&shared[table + 8], header0);
    // the second header lies over the first's last bytes
    std::vector<uint8_t> overlapping = two;
    WriteBE32(&overlapping[table + 8], header0 + 8);
    // a header inside the table, or over the file's head
    std::vector<uint8_t> inTable = two, inHead = two;
    WriteBE32(&inTable[table + 8], table + 4);
    WriteBE32(&inHead[table], 0);
    // 64 bytes that read as a file already converted on a little-endian machine, the table at 64 KB
    std::vector<uint8_t> looksBound(64, 0);
    const u32 native[3] = {kTplVersion, 0x80000001u, 0x10000};
    std::memcpy(looksBound.data(), native, sizeof native);
    std::vector<uint8_t> imagePast = two;
    WriteBE32(&imagePast[header1 + 8], u32(two.size() - 16));
    const std::vector<uint8_t> cut(two.begin(), two.end() - 20);
    const Expect cases[] = {
        {{"banner", banner}, true},
        {{"two", two}, true},
        {{"shared_header", shared}, false},
        {{"overlapping_headers", overlapping}, false},
        {{"header_in_table", inTable}, false},
        {{"header_in_head", inHead}, false},
        {{"looks_bound", looksBound}, false},
        {{"image_past_end", imagePast}, false},
        {{"cut", cut}, false},
    };
    std::vector<Seed> files;
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.seed.file);
        std::vector<uint8_t> bytes = e.seed.bytes;
        for (int pass = 0; pass < 2; ++pass) {
            TPLBound bound;
            EXPECT_EQ(TPLBind(&bound, reinterpret_cast<const TPLPalette*>(bytes.data()), u32(bytes.size())), e.taken);
            EXPECT_EQ(bytes, e.seed.bytes) << "the file's bytes are not changed";
            u32 n = 0;
            const u8* img = TPLGetImageData(&bound, 0, &n);
            EXPECT_EQ(img != nullptr, e.taken);
            if (img) {
                EXPECT_GE(img, bytes.data());
                EXPECT_LE(img + n, bytes.data() + bytes.size());
            }
        }
        if (e.seed.bytes.size() < 4096) files.push_back(e.seed); // the corpus keeps the small ones
    }
    // the pictures read are the ones written
    TPLBound bound;
    ASSERT_TRUE(TPLBind(&bound, reinterpret_cast<const TPLPalette*>(two.data()), u32(two.size())));
    u32 n = 0;
    const u8* second = TPLGetImageData(&bound, 1, &n);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(ReadBE16(second), 0x5678);
    EXPECT_EQ(TPLGetImageData(&bound, 2, &n), nullptr);
    WriteSeedsIfAsked("tpl", files);
}

} // namespace
