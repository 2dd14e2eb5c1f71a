// Disc files with a few bytes changed (XOR 0xFF), as a worn disc or an edited folder gives them: bytes
// inside a valid script instruction or a sample pass every check of the file's own loader, so the disc
// checks each file against the digests written with it. The file is named and the run stops at the
// console's disc error page (exit 6), as with a cut file. A disc whose files were changed and sealed
// again with the toolkit (`zorix-disc --digests`) is read without a word.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/damaged_disc.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"
#include "tools/lib/disc_digest_writer.h"

namespace changed_disc_program_test {
namespace {
using namespace damaged_disc;

struct Row {
    const char* file;
    std::vector<size_t> bytes; // flipped
    const char* continued;     // the mission a saved game continues into, or null for a new game
};

// The fight's script (its enemies would be left out without a word), and the sound effects' bank (read
// at the start, its samples would play wrong).
const Row kRows[] = {
    {"worlds/city/cityenemy.ds", {74, 214, 250, 322, 501}, "cityfight"},
    {"global/sound/sfx.fsb", {4000, 9000, 15000, 30000, 40000}, nullptr},
};

ProgramRun RunChanged(const Row& row, bool sealAgain, const std::string& png) {
    const std::string script = ProgramTempPath("changed_input.txt");
    std::ofstream(script) << PressAThroughout();
    NandFolder nand;
    if (row.continued) WriteSavedGame(nand, row.continued, 1);
    const fs::path disc = ProgramTempPath("changed_disc");
    std::error_code ec;
    CopyDisc(disc, ec);
    EXPECT_FALSE(ec) << ec.message();
    const fs::path file = disc / row.file;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    for (size_t at : row.bytes) {
        EXPECT_LT(at, bytes.size());
        if (at < bytes.size()) bytes[at] = char(bytes[at] ^ 0xFF);
    }
    fs::remove(file); // a hard link to the master disc's
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    if (sealAgain) {
        fs::remove(disc / "disc.digests");
        std::string error;
        EXPECT_TRUE(DiscDigests_Write(disc.string(), &error)) << error;
    }
    const ProgramRun r = ProgramRunOnce(RunArgs(disc, RunPlan(script, 20, 700, {"--nand", nand.root}), png), "changed");
    fs::remove_all(disc, ec);
    unlink(script.c_str());
    return r;
}

TEST(ChangedDiscFile, IsNamedAndTheRunEndsAtTheDiscErrorPage) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.file);
        const std::string png = ProgramTempPath("changed.png");
        const ProgramRun r = RunChanged(row, false, png);
        EXPECT_EQ(r.exitCode, 6) << r.err;
        EXPECT_NE(r.err.find("DVD: '" + std::string(row.file) + "' differs from the disc's digests"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("Game: the disc file '" + std::string(row.file) + "' is damaged"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        std::string why;
        const Picture p = ReadPicture(png, &why);
        ASSERT_EQ(p.w, 640u) << why;
        EXPECT_GT(p.Share(0, 0, 640, 480, [](int r, int g, int b) { return r + g + b < 30; }), 0.9f)
            << "the page, light on black";
        unlink(png.c_str());
    }
}

// The same change sealed again by the toolkit: the disc vouches for it, and the game reads it as it is.
TEST(ChangedDiscFile, ADiscSealedAgainIsReadWithoutAWord) {
    const std::string png = ProgramTempPath("sealed.png");
    const ProgramRun r = RunChanged(kRows[1], true, png);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("digests"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("disc: a damaged file"), std::string::npos) << r.err;
    unlink(png.c_str());
}

// A sound bank, an event project, a voice bank and a movie grown to 2 GB (sparse: nothing is written), far
// past what a file of its kind can be: the length differs from the digests, so each is named damaged as it
// is opened, before its loader's bound could pass it over, and the run ends at the disc error page.
TEST(ChangedDiscFile, AFileGrownTo2GBIsNamedAndTheRunEndsAtTheDiscErrorPage) {
    const std::string script = ProgramTempPath("grown_input.txt");
    std::ofstream(script) << PressAThroughout();
    for (const char* file :
         {"global/sound/music.fsb", "global/sound/sfx.fev", "worlds/city/vo/vo_eng.wii", "fmv/binkWii.bik"}) {
        SCOPED_TRACE(file);
        const fs::path disc = ProgramTempPath("grown_disc");
        std::error_code ec;
        CopyDisc(disc, ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::remove(disc / file); // a hard link to the master disc's
        fs::copy_file(MasterDisc() / file, disc / file, ec);
        fs::resize_file(disc / file, 2ull << 30, ec);
        ASSERT_FALSE(ec) << ec.message();
        const std::string png = ProgramTempPath("grown.png");
        const ProgramRun r = ProgramRunOnce(RunArgs(disc, RunPlan(script), png), "grown");
        fs::remove_all(disc, ec);
        EXPECT_EQ(r.exitCode, 6) << r.err;
        EXPECT_NE(r.err.find("DVD: '" + std::string(file) + "' differs from the disc's digests (it is 2147483648 bytes"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("Game: the disc file '" + std::string(file) + "' is damaged"), std::string::npos)
            << r.err;
        unlink(png.c_str());
    }
    unlink(script.c_str());
}

} // namespace
} // namespace changed_disc_program_test
