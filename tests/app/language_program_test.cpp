// --lang picks the string file the game's texts come from: the title's prompt in German is not the
// English one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/program_run.h"

namespace language_program_test {

namespace {
// The prompt's band of the title picture: the light text pixels, row by row.
std::vector<int> PromptRows(const Picture& p) {
    std::vector<int> rows;
    for (u32 y = 360; y < 430; ++y) {
        int n = 0;
        for (u32 x = 0; x < p.w; ++x) {
            const u8* c = p.at(x, y);
            n += c[0] > 200 && c[1] > 200 && c[2] > 120;
        }
        rows.push_back(n);
    }
    return rows;
}

TEST(Language, TheTitlePromptComesFromTheLanguagesStringFile) {
    // A through the pages and the logo, none on the title
    const std::string script = ProgramTempPath("lang_input.txt");
    {
        std::ofstream in(script);
        for (int f = 66; f <= 640; f += 6)
            in << f << " press btn_a\n" << f + 2 << " release btn_a\n";
    }
    std::vector<int> rows[2];
    int i = 0;
    for (const char* lang : {"english", "german"}) {
        SCOPED_TRACE(lang);
        const std::string png = ProgramTempPath(std::string(lang) + ".png");
        const ProgramRun r = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames", "1000", "--input",
                                             script, "--lang", lang, "--screenshot", png, "--verbose"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(": title: pre-run -> title: run"), std::string::npos) << r.err;
        std::string why;
        const Picture p = ReadPicture(png, &why);
        ASSERT_EQ(p.w, 640u) << why;
        rows[i] = PromptRows(p);
        int lit = 0;
        for (int n : rows[i])
            lit += n;
        EXPECT_GT(lit, 200) << "the prompt is shown";
        ++i;
    }
    EXPECT_NE(rows[0], rows[1]) << "the same prompt in both languages";
    unlink(script.c_str());
}
} // namespace

} // namespace language_program_test
