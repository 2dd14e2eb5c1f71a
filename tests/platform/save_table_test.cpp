// A shared script table kept in the save memory (the options) read back: a file the game did not
// write as it stands (emptied, cut, changed, holding what the table writer never gives, with its
// check or from before the check) is named, none of it is taken and its caller hears of a failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/endian.h"
#include "tests/platform/save_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/save_writer.h"

namespace save_table_test {

using SaveTableTest = SaveTest;

// The table file's layout as the save writes it: entries from byte 0, the check in the last 8 bytes.
constexpr u32 kSize = 256;
constexpr u32 kValueAt = 8; // the first entry's value (key, tag and padding before it)

void Unseal(std::vector<u8>& file) {
    std::memset(&file[file.size() - 8], 0, 8);
}
void PutFloat(std::vector<u8>& file, u32 at, float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    WriteBE32(&file[at], w);
}

TEST_F(SaveTableTest, ATableFileTheGameDidNotWriteIsNamedAndNotTaken) {
    Load(".function mk 0\n"
         "    newtable r0\n"
         "    num r1, 0.5\n"
         "    setf r0, music, r1\n"
         "    setg tab, r0\n"
         "    ret\n"
         ".end\n");
    Call("mk");
    sg->RequestTable("options", 0, K("tab"), kSize, 0);
    ASSERT_EQ(sg->SaveDelayedData(0, DoneFn(), 0), 1);
    Finish();
    ASSERT_EQ(results, std::vector<float>{0});
    const std::vector<u8> whole = nand.Read("options.dat");
    ASSERT_EQ(whole.size(), kSize);
    ASSERT_EQ(whole[4], 1) << "the first entry is the number";

    const struct {
        const char* what;
        void (*damage)(std::vector<u8>&);
        const char* report; // "" for a file taken
    } cases[] = {
        {"whole", [](std::vector<u8>&) {}, ""},
        {"written before the check", [](std::vector<u8>& f) { Unseal(f); }, ""},
        {"emptied", [](std::vector<u8>& f) { f.clear(); },
         "the saved table options.dat is empty: it is damaged"},
        {"cut", [](std::vector<u8>& f) { f.resize(100); },
         "the saved file options.dat cannot be read whole (cut short): it is damaged"},
        {"a byte changed", [](std::vector<u8>& f) { f[kValueAt] ^= 1; },
         "options.dat does not match its check"},
        {"an entry of no known kind", [](std::vector<u8>& f) { f[4] = 9, SaveWriter_ResealTable(f); },
         "options.dat holds an entry of a kind the game never writes: it is damaged"},
        {"a number that is not one",
         [](std::vector<u8>& f) { PutFloat(f, kValueAt, NAN), SaveWriter_ResealTable(f); },
         "options.dat holds a number that is not finite: it is damaged"},
        {"an endless number before the check",
         [](std::vector<u8>& f) { PutFloat(f, kValueAt, INFINITY), Unseal(f); },
         "options.dat holds a number that is not finite: it is damaged"},
        {"a truth value of 2",
         [](std::vector<u8>& f) { f[4] = 0, WriteBE32(&f[kValueAt], 2), SaveWriter_ResealTable(f); },
         "options.dat holds a truth value other than true or false: it is damaged"},
        {"bytes after its end", [](std::vector<u8>& f) { f[100] = 7, SaveWriter_ResealTable(f); },
         "options.dat holds bytes after its end: it is damaged"},
        {"bytes after its end before the check", [](std::vector<u8>& f) { f[100] = 7, Unseal(f); },
         "options.dat holds bytes after its end: it is damaged"},
        // whole, but the memory will not give it: said so, not called damaged
        {"a read the memory refuses", [](std::vector<u8>&) { NANDHost_InjectReadErrno("options.dat", EIO, 1); },
         "the saved table options.dat cannot be read (the reason is above); it is not loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> file = whole;
        c.damage(file);
        nand.Write("options.dat", file);
        VM::VarType nil{};
        nil.SetNil();
        VM::SetVar(K("tab"), &nil);
        ReportCapture capture;
        results.clear();
        sg->RequestTable("options", 0, K("tab"), kSize, 0);
        ASSERT_EQ(sg->LoadDelayedData(DoneFn(), 0), 1);
        Finish();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], *c.report ? 1.0f : 0.0f) << "the caller hears whether the table was taken";
        const VM::VarType* tab = VM::GetVar(K("tab"));
        const bool taken = tab && VM::IsTable(tab);
        if (!*c.report) {
            ASSERT_TRUE(taken) << gReports;
            EXPECT_EQ(VM::GetTableVar(tab->Object(), K("music"))->Number(), 0.5f);
            EXPECT_EQ(gReports.find("options.dat"), std::string::npos) << gReports;
            continue;
        }
        EXPECT_FALSE(taken);
        EXPECT_NE(gReports.find(std::string("SaveGame: ") + (c.report[0] == 't' ? "" : "the saved table ") +
                                c.report),
                  std::string::npos)
            << gReports;
        EXPECT_EQ(gReports.find("profile"), std::string::npos) << "the file is named plainly: " << gReports;
        EXPECT_EQ(gReports.find("code "), std::string::npos) << gReports;
    }
}

// A table save the memory refuses for lack of room leaves what stood before: no file where there was
// none (an empty one would be read as damaged at the next start), the earlier file whole where one was.
TEST_F(SaveTableTest, ASaveRefusedForLackOfRoomLeavesWhatStoodBefore) {
    Load(".function mk 0\n"
         "    newtable r0\n"
         "    num r1, 0.5\n"
         "    setf r0, music, r1\n"
         "    setg tab, r0\n"
         "    ret\n"
         ".end\n");
    Call("mk");
    auto save = [&] {
        results.clear();
        sg->RequestTable("options", 0, K("tab"), kSize, 0);
        ASSERT_EQ(sg->SaveDelayedData(0, DoneFn(), 0), 1);
        Finish();
    };
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier file" : "the first save");
        std::vector<u8> before;
        if (earlier) {
            save();
            before = nand.Read("options.dat");
            ASSERT_EQ(before.size(), kSize);
        }
        NANDHost_InjectErrno(NAND_OP_WRITE, ENOSPC, 1);
        save();
        NANDHost_ResetFaults();
        EXPECT_EQ(results, std::vector<float>{1}) << "the caller hears the refusal";
        if (earlier)
            EXPECT_EQ(nand.Read("options.dat"), before);
        else
            EXPECT_FALSE(nand.Exists("options.dat"))
                << "an empty file left: " << nand.Read("options.dat").size();
    }
}

} // namespace save_table_test
