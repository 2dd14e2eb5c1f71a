// The host save memory: its calls, crash-safe writes and fault injection.
#include <gtest/gtest.h>

#include <cerrno>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/os/os.h"
#include "tests/support/nand_env.h"

namespace {

// Runs the asynchronous NAND calls against a folder on the host and checks both the answers and
// the bytes left on disk. Most calls go through Call, which clears the shared gAnswer, issues the
// call with a fresh command block and returns what OnDone stored, so it relies on the callback
// running before the issuing call returns. WriteFile chains several such calls into one save.
// Faults are armed ahead of the call they should hit, and a NandFolder gives the tests that touch
// files their root and a direct view of the contents.
struct Answer {
    int calls = 0;
    // The start value matches none of the byte counts or zeros the tests look for, so an accepted
    // call whose callback never ran shows up as a mismatch.
    s32 result = 99;
};
Answer gAnswer;
void OnDone(s32 result, NANDCommandBlock*) {
    ++gAnswer.calls;
    gAnswer.result = result;
}
// Runs one call and gives its callback's result.
template <class F> s32 Call(F call) {
    // Without this reset, the answer of an earlier call could pass for this one's.
    gAnswer = Answer{};
    // The block lives on this stack frame, so a call that answers later must not be issued through
    // here; the held call further down keeps its own block.
    NANDCommandBlock block{};
    const s32 issued = call(&block);
    // A refusal at issue is scaled so it cannot be confused with a result given to the callback: a
    // code of -3 would come back as -3000. A test that expects a plain NAND_RESULT code through
    // Call therefore also proves that the callback delivered it.
    if (issued != NAND_RESULT_OK) return issued * 1000;
    return gAnswer.result;
}

std::string HomePath(const char* name) {
    return std::string(NANDHost_HomeDir()) + "/" + name;
}

// Writes a whole file the way the save game does: create, open, seek, write, close.
s32 WriteFile(const std::string& path, const std::vector<u8>& bytes) {
    NANDFileInfo f;
    s32 r = Call([&](NANDCommandBlock* b) { return NANDCreateAsync(path.c_str(), 0x30, 0, OnDone, b); });
    // An existing file is no failure here, which lets the tests use this helper to overwrite a
    // save.
    if (r != 0 && r != NAND_RESULT_EXISTS) return r;
    if ((r = Call([&](NANDCommandBlock* b) { return NANDOpenAsync(path.c_str(), &f, NAND_ACCESS_WRITE, OnDone, b); })))
        return r;
    Call([&](NANDCommandBlock* b) { return NANDSeekAsync(&f, 0, NAND_SEEK_SET, OnDone, b); });
    // The count is kept apart because the close below replaces gAnswer; callers get the bytes
    // written, not the result of the close.
    const s32 w = Call([&](NANDCommandBlock* b) { return NANDWriteAsync(&f, bytes.data(), u32(bytes.size()), OnDone, b); });
    // After a power cut the file is deliberately left open, so that the next start has something
    // to clean up.
    if (NANDHost_PowerLost()) return w;
    Call([&](NANDCommandBlock* b) { return NANDCloseAsync(&f, OnDone, b); });
    return w;
}

TEST(Nand, FilesFoldersStatusLengthAndListing) {
    NandFolder nand;
    const std::string dir = HomePath("prof1"), file = HomePath("prof1/game1.dat");
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDCreateDirAsync(dir.c_str(), 0x30, 0, OnDone, b); }), 0);
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDCreateDirAsync(dir.c_str(), 0x30, 0, OnDone, b); }),
              NAND_RESULT_EXISTS);
    NANDStatus st;
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDGetStatusAsync(file.c_str(), &st, OnDone, b); }),
              NAND_RESULT_NOEXISTS);
    EXPECT_EQ(WriteFile(file, std::vector<u8>(100, 7)), 100);
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDGetStatusAsync(file.c_str(), &st, OnDone, b); }), 0);
    EXPECT_EQ(nand.Read("prof1/game1.dat"), std::vector<u8>(100, 7));

    NANDFileInfo f;
    u32 length = 0;
    ASSERT_EQ(Call([&](NANDCommandBlock* b) { return NANDOpenAsync(file.c_str(), &f, NAND_ACCESS_READ, OnDone, b); }), 0);
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDGetLengthAsync(&f, &length, OnDone, b); }), 0);
    EXPECT_EQ(length, 100u);
    u8 buf[200] = {};
    // Asks for 200 bytes of a 100-byte file, so the answer is the file's length and not the size
    // of the request.
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDReadAsync(&f, buf, 200, OnDone, b); }), 100)
        << "a read answers with the bytes it moved";
    Call([&](NANDCommandBlock* b) { return NANDCloseAsync(&f, OnDone, b); });

    nand.Write("notes.dat", {1});
    char names[64] = {};
    // Goes in as 4 and comes back as the number of entries found, here 2: the listing does not
    // descend, so game1.dat inside prof1 is not counted.
    u32 count = 4;
    const std::string home = NANDHost_HomeDir();
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDReadDirAsync(home.c_str(), names, &count, OnDone, b); }), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(names, "notes.dat");
    // The names are packed end to end with their terminators: "notes.dat" takes 9 characters plus
    // a zero, so the next name starts at 10.
    EXPECT_STREQ(names + 10, "prof1");

    // The folder still holds game1.dat, so this also shows that a delete takes the contents along.
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDDeleteAsync(dir.c_str(), OnDone, b); }), 0);
    EXPECT_FALSE(nand.Exists("prof1"));
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDDeleteAsync(dir.c_str(), OnDone, b); }), NAND_RESULT_NOEXISTS);
}

TEST(Nand, PathsOutsideTheMemoryAreRefused) {
    NandFolder nand;
    // In turn: a path that climbs out with "..", a relative one, a name starting with a dot, an
    // empty part, and a very long last name.
    for (const char* path : {"/title/../../etc/passwd", "relative", "/tmp/.hidden", "//x",
                             "/title/00010000/5a4f5258/data/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDCreateAsync(path, 0x30, 0, OnDone, b); }),
                  NAND_RESULT_ACCESS);
    }
}

TEST(Nand, AnInterruptedWriteLeavesThePreviousFileWhole) {
    // Two different fill bytes of equal length, so a mixture of old and new contents cannot pass
    // for either.
    const std::vector<u8> before(2144, 0xAB), after(2144, 0xCD);
    // The cuts run from 0 to 2143, one byte short of the 2144 in the file, so none of them allows
    // for a complete save.
    for (u32 cut : {0u, 1u, 36u, 1000u, 2143u}) {
        SCOPED_TRACE(cut);
        NandFolder nand;
        const std::string file = HomePath("game1.dat");
        ASSERT_EQ(WriteFile(file, before), 2144);
        // Static so that the lambda below can count without a capture; it outlives a round of the
        // loop and so must be cleared in each.
        static int cuts;
        cuts = 0;
        NANDHost_InjectPowerCut(cut, [] { ++cuts; });
        WriteFile(file, after);
        EXPECT_EQ(cuts, 1);
        EXPECT_TRUE(NANDHost_PowerLost());
        EXPECT_EQ(nand.Read("game1.dat"), before) << "the old save is whole";
        // the next start clears what the cut left behind
        NANDHost_ResetFaults();
        // Setting the same root again plays the part of a restart. The faults are reset first,
        // since the save that follows has to succeed.
        NANDHost_SetRoot(nand.root.c_str());
        EXPECT_EQ(nand.Read("game1.dat"), before);
        ASSERT_EQ(WriteFile(file, after), 2144);
        EXPECT_EQ(nand.Read("game1.dat"), after);
    }
    // the files the cuts left open are closed by the next start: every slot is free
    NandFolder nand;
    const std::string file = HomePath("game1.dat");
    ASSERT_EQ(WriteFile(file, before), 2144);
    std::vector<NANDFileInfo> open(8);
    // All eight are opened before the first is closed; closing inside this loop would need one
    // slot at a time and could not reveal slots that were still taken.
    for (NANDFileInfo& f : open)
        EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDOpenAsync(file.c_str(), &f, NAND_ACCESS_READ, OnDone, b); }), 0);
    for (NANDFileInfo& f : open)
        Call([&](NANDCommandBlock* b) { return NANDCloseAsync(&f, OnDone, b); });
}

TEST(Nand, ShortWritesKeepTheOldContentsAndShortReadsAnswerTheirCount) {
    NandFolder nand;
    const std::string file = HomePath("miss1.dat");
    ASSERT_EQ(WriteFile(file, std::vector<u8>(64, 1)), 64);
    // Only the write is shortened, so create, open and seek go through. The write answers 10 of 64
    // bytes, and the close in WriteFile must then not replace the old file with those 10.
    NANDHost_InjectShort(NAND_OP_WRITE, 10);
    EXPECT_EQ(WriteFile(file, std::vector<u8>(64, 2)), 10);
    EXPECT_EQ(nand.Read("miss1.dat"), std::vector<u8>(64, 1));
    // a write that failed (a full memory answers "no room"): its close does not answer success, and
    // the file is as it was
    NANDFileInfo w;
    ASSERT_EQ(Call([&](NANDCommandBlock* b) { return NANDOpenAsync(file.c_str(), &w, NAND_ACCESS_WRITE, OnDone, b); }), 0);
    NANDHost_InjectErrno(NAND_OP_WRITE, ENOSPC);
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDWriteAsync(&w, "abcd", 4, OnDone, b); }),
              NAND_RESULT_ALLOC_FAILED);
    // Only the sign is pinned, not a particular code.
    EXPECT_LT(Call([&](NANDCommandBlock* b) { return NANDCloseAsync(&w, OnDone, b); }), 0);
    EXPECT_EQ(nand.Read("miss1.dat"), std::vector<u8>(64, 1));

    NANDFileInfo f;
    ASSERT_EQ(Call([&](NANDCommandBlock* b) { return NANDOpenAsync(file.c_str(), &f, NAND_ACCESS_READ, OnDone, b); }), 0);
    NANDHost_InjectShort(NAND_OP_READ, 5);
    u8 buf[64];
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDReadAsync(&f, buf, 64, OnDone, b); }), 5);
    Call([&](NANDCommandBlock* b) { return NANDCloseAsync(&f, OnDone, b); });
}

TEST(Nand, InjectedResultsBusyAndHeldCalls) {
    NandFolder nand;
    const std::string dir = HomePath("prof2");
    // The count of 2 covers the next two calls. The third must answer 0 and not EXISTS, which also
    // shows that the busy calls made no folder.
    NANDHost_InjectResult(NAND_OP_CREATE_DIR, NAND_RESULT_BUSY, 2);
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDCreateDirAsync(dir.c_str(), 0x30, 0, OnDone, b); }),
              NAND_RESULT_BUSY);
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDCreateDirAsync(dir.c_str(), 0x30, 0, OnDone, b); }),
              NAND_RESULT_BUSY);
    EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDCreateDirAsync(dir.c_str(), 0x30, 0, OnDone, b); }), 0);
    NANDHost_InjectIssueResult(NAND_OP_WRITE, NAND_RESULT_ECC_CRIT);
    NANDFileInfo f{};
    // Issued directly because the refusal is the return value itself; Call would have scaled it.
    EXPECT_EQ(NANDWriteAsync(&f, "x", 1, OnDone, nullptr), NAND_RESULT_ECC_CRIT);

    // one call in flight: a second is refused until the first answers
    NANDHost_SetHold(true);
    // Call would return before the held answer arrives, so the reset and the block are done by
    // hand here, and the block stays alive until the release.
    gAnswer = Answer{};
    NANDCommandBlock block{};
    EXPECT_EQ(NANDDeleteAsync(dir.c_str(), OnDone, &block), 0);
    EXPECT_TRUE(NANDHost_InFlight());
    EXPECT_EQ(NANDDeleteAsync(dir.c_str(), OnDone, &block), NAND_RESULT_BUSY);
    EXPECT_EQ(gAnswer.calls, 0);
    NANDHost_Release();
    // One callback and not two: the call refused as busy never gets an answer of its own.
    EXPECT_EQ(gAnswer.calls, 1);
    EXPECT_EQ(gAnswer.result, 0);
    EXPECT_FALSE(nand.Exists("prof2"));
}

TEST(Nand, SpaceCheckAnswersFromTheBudget) {
    NandFolder nand;
    nand.Write("big.dat", std::vector<u8>(3 * kNandBlockSize, 0));
    struct Case {
        u32 homeBlocks, homeInodes, sysBlocks, sysInodes, blocks, inodes, answer;
    };
    // The file uses 3 of the home blocks, so a budget of 10 leaves 7: asking for 7 fits and 8 does
    // not. It also takes an inode, so 9 of 10 fit and 10 do not. The last two rows give home
    // plenty of room so that the system budget is what runs out.
    const Case cases[] = {
        {10, 10, 100, 100, 7, 9, 0},
        {10, 10, 100, 100, 8, 1, NAND_CHECK_HOME_NO_SPACE},
        {10, 10, 100, 100, 1, 10, NAND_CHECK_HOME_NO_INODE},
        {100, 100, 5, 100, 6, 1, NAND_CHECK_SYS_NO_SPACE},
        {100, 100, 100, 2, 1, 3, NAND_CHECK_SYS_NO_INODE},
    };
    for (const Case& c : cases) {
        NANDHost_SetBudget(c.homeBlocks, c.homeInodes, c.sysBlocks, c.sysInodes);
        // The call itself answers 0 even when there is no room; the verdict comes through this
        // variable, which starts at a value no case expects.
        u32 answer = 123;
        EXPECT_EQ(Call([&](NANDCommandBlock* b) { return NANDCheckAsync(c.blocks, c.inodes, &answer, OnDone, b); }), 0);
        EXPECT_EQ(answer, c.answer) << c.blocks << " blocks, " << c.inodes << " inodes";
    }
}

TEST(Nand, BannerHeaderHoldsItsTextsAndSignature) {
    static NANDBanner banner;
    // A non-zero fill tells bytes that were cleared from bytes that were never touched.
    std::memset(&banner, 0xEE, sizeof banner);
    const u16 title[] = {'Z', 'o', 0}, comment[] = {'S', 0};
    NANDInitBanner(&banner, 0, title, comment);
    const u8* b = reinterpret_cast<const u8*>(&banner);
    EXPECT_EQ(std::memcmp(b, "WIBN", 4), 0);
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(b[9], 0) << "the icon speed word starts clear";
    EXPECT_EQ(b[32], 0);
    // Each character takes two bytes, high byte first: 'Z' is 0 at 32 and 'Z' at 33, and 'o' lands
    // at 35. The title field spans 64 bytes, which puts the comment at 96 and its end at 160.
    EXPECT_EQ(b[33], 'Z') << "the title is big-endian UTF-16 at offset 32";
    EXPECT_EQ(b[35], 'o');
    EXPECT_EQ(b[97], 'S') << "the comment follows at offset 96";
    EXPECT_EQ(b[160], 0xEE) << "the pictures are left as they were";
}

// A save folder that cannot be used is refused naming what failed: a folder it cannot make, or one
// inside a folder that exists.
TEST(Nand, AnUnusableSaveFolderIsRefusedSayingWhy) {
    NandFolder nand;
    // A plain file standing where a folder is needed makes the creation fail with "Not a
    // directory".
    std::ofstream(nand.root + "/file") << "x";
    std::filesystem::create_directories(nand.root + "/used");
    std::ofstream(nand.root + "/used/title") << "x";
    const struct {
        std::string dir, message;
    } cases[] = {
        {nand.root + "/file/nand", "cannot make the save folder " + nand.root + "/file/nand: Not a directory"},
        {nand.root + "/used", "the save folder " + nand.root + "/used cannot be used: its folder title/00010000 "
                              "cannot be made: Not a directory"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(NANDHost_SetRoot(c.dir.c_str(), &why));
        EXPECT_EQ(why, c.message);
    }
    NANDHost_SetRoot(nand.root.c_str());
}

TEST(Nand, FaultsGivenAsText) {
    NandFolder nand;
    std::string why;
    EXPECT_TRUE(NANDHost_ParseFault("busy:2", &why));
    EXPECT_TRUE(NANDHost_ParseFault("nospace", &why));
    EXPECT_TRUE(NANDHost_ParseFault("readonly", &why));
    EXPECT_TRUE(NANDHost_ParseFault("commit:2", &why));
    EXPECT_FALSE(NANDHost_ParseFault("commit:", &why));
    EXPECT_FALSE(NANDHost_ParseFault("powercut:x", &why));
    EXPECT_NE(why.find("powercut:x"), std::string::npos);
    EXPECT_TRUE(NANDHost_ParseFault("busy:3,unreadable:game1.dat", &why));
    // One unknown item refuses the list although the item before it is valid, and the message
    // names the bad one.
    EXPECT_FALSE(NANDHost_ParseFault("busy:3,later", &why));
    EXPECT_NE(why.find("later"), std::string::npos);
    // A parsed fault is armed at once, so it would otherwise reach into the next test.
    NANDHost_ResetFaults();
}

// A file the system will not give (denied, an I/O error, a symlink loop) is said with its reason and
// answered as refused, never as a missing file; the files beside it read as before.
TEST(Nand, AReadTheSystemRefusesIsSaidAndIsNoMissingFile) {
    NandFolder nand;
    static std::string reports;
    OSHost_SetReportHook([](const char* text) { reports += text; });
    nand.Write("prof1/game1.dat", std::vector<u8>(64, 1));
    nand.Write("prof1/miss1.dat", std::vector<u8>(64, 2));
    // The link's target is its own name in the same folder, so resolving it never ends.
    std::filesystem::create_symlink("loop.dat", nand.Home("prof1/loop.dat"));
    auto open = [](const char* name) {
        NANDFileInfo f;
        const std::string path = HomePath(name);
        const s32 r =
            Call([&](NANDCommandBlock* b) { return NANDOpenAsync(path.c_str(), &f, NAND_ACCESS_READ, OnDone, b); });
        if (r == NAND_RESULT_OK) Call([&](NANDCommandBlock* b) { return NANDCloseAsync(&f, OnDone, b); });
        return r;
    };
    const struct {
        const char* fault;
        const char* file;
        const char* said;
    } cases[] = {
        {"unreadable:game1.dat", "prof1/game1.dat", "game1.dat: Permission denied"},
        {"", "prof1/loop.dat", "loop.dat: it is a symlink loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        reports.clear();
        std::string why;
        // The symlink loop fails by itself and needs no fault.
        if (*c.fault) {
            ASSERT_TRUE(NANDHost_ParseFault(c.fault, &why)) << why;
        }
        EXPECT_EQ(open(c.file), NAND_RESULT_ACCESS);
        EXPECT_NE(reports.find(nand.Home(c.file) + ": "), std::string::npos) << reports;
        EXPECT_NE(reports.find(c.said), std::string::npos) << reports;
        // The fault is tied to one file name, so its neighbour must still open while it is armed.
        EXPECT_EQ(open("prof1/miss1.dat"), NAND_RESULT_OK);
        NANDHost_ResetFaults();
    }
    NANDHost_InjectReadErrno("game1.dat", EIO, 1);
    EXPECT_EQ(open("prof1/game1.dat"), NAND_RESULT_ACCESS);
    EXPECT_EQ(open("prof1/game1.dat"), NAND_RESULT_OK) << "the fault is used up";
    NANDHost_ResetFaults();
    OSHost_SetReportHook(nullptr);
}

} // namespace
