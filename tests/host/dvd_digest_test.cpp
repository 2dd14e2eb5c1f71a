// The disc's digests: every block of a disc file is checked against the digests the toolkit wrote
// with the disc the first time it is read; a file that differs (a changed byte, cut, grown) is named
// damaged and reads as zeros. A disc without digests is read as it is, said once.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/dvd/disc_digest.h"
#include "host/dvd/dvd.h"
#include "tests/support/report_capture.h"
#include "tests/support/temp_disc.h"
#include "tools/lib/disc_digest_writer.h"

namespace dvd_digest_test {
namespace {

s32 gResult;
void Done(s32 result, DVDFileInfo*) { gResult = result; }

class DiscDigests : public ::testing::Test {
  protected:
    void SetUp() override {
        DVDHost_ResetHooks();
        DVDInit();
        small = disc.WritePattern("Worlds/small.ds", 5000, 1);
        large = disc.WritePattern("stream.str", 3 * disc_digest::kDigestBlock + 100, 2);
        std::string error;
        ASSERT_TRUE(DiscDigests_Write(disc.Root(), &error)) << error;
    }
    void TearDown() override { DVDHost_ResetHooks(); }

    // Reads length bytes at offset of the file through the drive.
    std::vector<u8> Read(const char* name, u32 offset, u32 length) {
        DVDHost_SetPumpMode(true);
        DVDFileInfo info{};
        EXPECT_TRUE(DVDOpen(name, &info)) << name;
        std::vector<u8> out(length, 0xEE);
        gResult = 0;
        EXPECT_TRUE(DVDReadAsyncPrio(&info, out.data(), s32(length), s32(offset), Done, 2));
        EXPECT_EQ(DVDHost_Pump(), 1);
        EXPECT_EQ(gResult, s32(length)) << "a damaged file is read to its end all the same";
        DVDClose(&info);
        DVDHost_SetPumpMode(false);
        return out;
    }
    void Change(const std::string& rel, size_t at, u8 x) {
        std::fstream f(disc.Root() + "/" + rel, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(std::streamoff(at));
        char c = 0;
        f.read(&c, 1);
        f.seekp(std::streamoff(at));
        c = char(c ^ x);
        f.write(&c, 1);
    }

    TempDisc disc;
    std::vector<u8> small, large;
};

TEST_F(DiscDigests, TheHashIsXxh64) {
    EXPECT_EQ(disc_digest::Hash("", 0), 0xEF46DB3751D8E999ull);
    EXPECT_EQ(disc_digest::Hash("abc", 3), 0x44BC2CF5AD770999ull);
}

TEST_F(DiscDigests, AWholeDiscReadsAsItIsWithoutAWord) {
    ReportCapture capture;
    disc.MountAsIs();
    EXPECT_EQ(Read("worlds/small.ds", 0, 5000), small);
    const u32 at = 2 * disc_digest::kDigestBlock - 10;
    EXPECT_EQ(Read("stream.str", at, 40), std::vector<u8>(large.begin() + at, large.begin() + at + 40));
    EXPECT_EQ(DVDHost_DamagedFile(), "");
    EXPECT_EQ(gReports.find("digest"), std::string::npos) << gReports;
}

// Five bytes flipped in a file, as on a worn disc or an edited folder: named, zeros, once.
TEST_F(DiscDigests, AChangedByteMakesTheFileDamaged) {
    for (size_t at : {74, 214, 250, 322, 501}) Change("Worlds/small.ds", at, 0xFF);
    disc.MountAsIs();
    ReportCapture capture;
    EXPECT_EQ(Read("worlds/small.ds", 0, 5000), std::vector<u8>(5000, 0)) << "no damaged byte reaches the game";
    EXPECT_EQ(DVDHost_DamagedFile(), "Worlds/small.ds") << "named as the folder names it";
    EXPECT_NE(gReports.find("DVD: 'Worlds/small.ds' differs from the disc's digests"), std::string::npos) << gReports;
    EXPECT_EQ(Read("worlds/small.ds", 4000, 100), std::vector<u8>(100, 0));
    EXPECT_EQ(gReports.find("differs", gReports.find("differs") + 1), std::string::npos) << "said once";
}

// A file read in parts (a stream file's items): each read checks the blocks it touches, so a change
// in one block is found by the read that reaches it, and the blocks before it were read as they are.
TEST_F(DiscDigests, AFileReadInPartsIsCheckedBlockByBlock) {
    const u32 block = disc_digest::kDigestBlock;
    Change("stream.str", 2 * block + 7, 0x01);
    disc.MountAsIs();
    EXPECT_EQ(Read("stream.str", 100, 64), std::vector<u8>(large.begin() + 100, large.begin() + 164));
    EXPECT_EQ(Read("stream.str", block + 5, 64), std::vector<u8>(large.begin() + block + 5, large.begin() + block + 69));
    EXPECT_EQ(DVDHost_DamagedFile(), "");
    EXPECT_EQ(Read("stream.str", 2 * block - 32, 64), std::vector<u8>(64, 0));
    EXPECT_EQ(DVDHost_DamagedFile(), "stream.str");
}

// Found as it is opened, before its opener weighs the length against what a file of its kind can be (a
// file grown past that is never read).
TEST_F(DiscDigests, ACutOrGrownFileIsDamaged) {
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut" : "grown");
        std::vector<u8> bytes = small;
        bytes.resize(cut ? 4000 : 6000, 1);
        disc.Write("Worlds/small.ds", bytes);
        disc.MountAsIs();
        ReportCapture capture;
        DVDFileInfo info{};
        ASSERT_TRUE(DVDOpen("worlds/small.ds", &info));
        EXPECT_EQ(info.length, bytes.size());
        DVDClose(&info);
        EXPECT_EQ(DVDHost_DamagedFile(), "Worlds/small.ds") << "on opening";
        EXPECT_EQ(Read("worlds/small.ds", 0, 64), std::vector<u8>(64, 0));
        const std::string said = "DVD: 'Worlds/small.ds' differs from the disc's digests";
        EXPECT_NE(gReports.find(said), std::string::npos) << gReports;
        EXPECT_EQ(gReports.find(said, gReports.find(said) + 1), std::string::npos) << "said once\n" << gReports;
    }
}

// A disc made by hand (no digests) is read unchecked, said once when it is laid out; a file added to a
// disc with digests is read unchecked and named.
TEST_F(DiscDigests, FilesWithoutDigestsAreReadUncheckedAndSaid) {
    disc.WritePattern("added.bin", 300, 3);
    Change("Worlds/small.ds", 10, 0xFF);
    {
        ReportCapture capture;
        disc.MountAsIs();
        EXPECT_EQ(gReports, "") << "said with the first open: a folder refused as a disc is refused without it";
        EXPECT_EQ(Read("added.bin", 0, 300), TempDisc::Pattern(300, 3));
        EXPECT_NE(gReports.find("DVD: 'added.bin' is not in the disc's digests: it is read unchecked"),
                  std::string::npos)
            << gReports;
    }
    std::filesystem::remove(disc.Root() + "/" + disc_digest::kFileName);
    ReportCapture capture;
    disc.MountAsIs();
    std::vector<u8> changed = small;
    changed[10] ^= 0xFF;
    EXPECT_EQ(Read("worlds/small.ds", 0, 5000), changed);
    EXPECT_EQ(Read("worlds/small.ds", 0, 10), std::vector<u8>(changed.begin(), changed.begin() + 10));
    EXPECT_EQ(DVDHost_DamagedFile(), "");
    const std::string said = "DVD: the disc holds no digests ('disc.digests'): its files are read unchecked";
    EXPECT_NE(gReports.find(said), std::string::npos) << gReports;
    EXPECT_EQ(gReports.find(said, gReports.find(said) + 1), std::string::npos) << "said once\n" << gReports;
}

// Damaged digests cannot vouch for any file: the digests file is named, the files are read as they are.
TEST_F(DiscDigests, DamagedDigestsAreNamed) {
    Change(disc_digest::kFileName, 30, 0x10);
    ReportCapture capture;
    disc.MountAsIs();
    EXPECT_EQ(DVDHost_DamagedFile(), disc_digest::kFileName);
    EXPECT_EQ(Read("worlds/small.ds", 0, 5000), small);
    EXPECT_NE(gReports.find("are damaged (its bytes differ from its own digest)"), std::string::npos) << gReports;
}

} // namespace
} // namespace dvd_digest_test
