/*
 * Runs SYSTEM.CNF texts through SystemCnf_Parse and compares the number, country, product code and
 * video mode it finds. SystemCnf_Init has to come first, because the parser changes just the
 * fields the text provides and the defaults must already be there. The fixture collects host
 * reports in gReports, so a test can also tell whether an unknown country was reported.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/files/system_cnf.h"
#include "host/os/os.h"

namespace system_cnf_test {
std::string gReports;
void CaptureReport(const char* text) {
    gReports += text;
}

struct Expect {
    u32 number;
    const char* numberText;
    const char* country;
    const char* productCode;
    const char* videoMode;
};

// Parses text from a buffer of exactly its size: a byte written or read past it is caught by
// the sanitizers.
SystemCnf Parse(const std::string& text) {
    // The result is compared after buf is gone, so no field may point into the text.
    SystemCnf cnf;
    SystemCnf_Init(&cnf);
    std::vector<char> buf(text.begin(), text.end());
    // An empty vector may have a null data pointer, so an empty text is passed as a valid address
    // with size 0.
    char* p = buf.empty() ? nullptr : buf.data();
    char none = 0;
    SystemCnf_Parse(&cnf, p ? p : &none, static_cast<unsigned>(buf.size()));
    return cnf;
}

void Check(const SystemCnf& cnf, const Expect& e, const std::string& text) {
    EXPECT_EQ(cnf.number, e.number) << text;
    EXPECT_STREQ(cnf.numberText, e.numberText) << text;
    EXPECT_STREQ(cnf.country, e.country) << text;
    EXPECT_STREQ(cnf.productCode, e.productCode) << text;
    EXPECT_STREQ(cnf.videoMode, e.videoMode) << text;
}

const Expect kDefaults = {99999, "99999", "slps", "BISLPS-99999", "ntsc"};

class SystemCnfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gReports.clear();
        OSHost_SetReportHook(CaptureReport);
    }
    void TearDown() override { OSHost_SetReportHook(nullptr); }
};

TEST_F(SystemCnfTest, Defaults) {
    SystemCnf cnf;
    // The fill makes a field that Init leaves out differ from its default.
    std::memset(&cnf, 0x7F, sizeof cnf);
    SystemCnf_Init(&cnf);
    Check(cnf, kDefaults, "(init)");
}

TEST_F(SystemCnfTest, BootLineAndVideoMode) {
    // The digits around the dot form the number: 000.42 gives 42, but its text keeps five digits,
    // 00042. The country picks the product prefix: slus BA, sles BE, slps and slpm BI. Three
    // letters decide the video mode, so palette counts as pal while pa changes nothing. The
    // literal with the zero byte is in two pieces because \023 would be read as one octal escape.
    const struct {
        std::string text;
        Expect expect;
    } cases[] = {
        {"BOOT2 = CDROM0:\\SLUS_123.45;1\nVER = 1.00\nVMODE = PAL\n",
         {12345, "12345", "slus", "BASLUS-12345", "pal"}},
        {"BOOT2 = cdrom0:\\slps_250.01;1\nvmode = ntsc\n", {25001, "25001", "slps", "BISLPS-25001", "ntsc"}},
        {"BOOT2 = cdrom0:\\sles_500.07;1\n", {50007, "50007", "sles", "BESLES-50007", "ntsc"}},
        {"BOOT2 = cdrom0:\\SLPM_000.42;1", {42, "00042", "slpm", "BISLPM-00042", "ntsc"}},
        {"cdrom0:\\slus_987.65", {98765, "98765", "slus", "BASLUS-98765", "ntsc"}}, // ends right after
        {"vmode=palette", {99999, "99999", "slps", "BISLPS-99999", "pal"}},
        {"vmode \t=\t= \tpal", {99999, "99999", "slps", "BISLPS-99999", "pal"}},
        {"vmode = ntsc", kDefaults},
        {"vmode = pa", kDefaults},
        {"vmode", kDefaults},
        {"", kDefaults},
        {"no keys at all\n", kDefaults},
        {"boot2 = cdrom0:slus_123.45", kDefaults},  // no back slash
        {"boot2 = cdrom0:\\slus_123.4", kDefaults}, // cut short
        {"boot2 = cdrom0:\\", kDefaults},
        {std::string("cdrom0:\\slus_1\0"
                     "23.45",
                     20),
         kDefaults}, // a zero byte ends the text
        {std::string("vmode = ntsc\0 vmode = pal", 25), kDefaults},
    };
    for (const auto& tc : cases)
        Check(Parse(tc.text), tc.expect, tc.text);
    // Texts without a boot line must not report the default country as unknown.
    EXPECT_EQ(gReports.find("UNKNOWN COUNTRY"), std::string::npos);
}

TEST_F(SystemCnfTest, UnknownCountryKeepsTheProductCode) {
    SystemCnf cnf = Parse("BOOT2 = cdrom0:\\ABCD_123.45;1\nvmode = pal");
    // Number and country are taken over even so, and parsing goes on to the video mode; the
    // product code stays at its default.
    Check(cnf, {12345, "12345", "abcd", "BISLPS-99999", "pal"}, "unknown country");
    EXPECT_NE(gReports.find("*** SYSTEM.CNF CONTAINS UNKNOWN COUNTRY CODE ***\n"), std::string::npos);
}

TEST_F(SystemCnfTest, ParsesInPlaceAndLeavesWhatTheTextLacks) {
    SystemCnf cnf;
    SystemCnf_Init(&cnf);
    // The parser lower-cases the caller's buffer, so the text must be a writable array. The size
    // leaves out the terminator.
    char first[] = "BOOT2 = cdrom0:\\SLES_111.22;1";
    SystemCnf_Parse(&cnf, first, sizeof first - 1);
    EXPECT_STREQ(first, "boot2 = cdrom0:\\sles_111.22;1");
    char second[] = "VMODE = PAL";
    // There is no second Init, so the boot fields of the first text remain and only the video mode
    // changes.
    SystemCnf_Parse(&cnf, second, sizeof second - 1);
    Check(cnf, {11122, "11122", "sles", "BESLES-11122", "pal"}, "two files");
}
} // namespace system_cnf_test
