// The game's texts as a player sees them: from power-on, the Nunchuk warning page and the title's
// prompt, in English and in French, are the strings of the language file drawn by the text manager
// with the sample disc's font: the picture's text matches the same string drawn in a test scene.
#include <fstream>
#include <string>

#include "tests/support/program_run.h"
#include "tests/ui/text_fixture.h"

namespace {

// The value line after the key line of a language text file of the content folder.
std::string LanguageString(const std::string& file, const std::string& key) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/" + file);
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        if (found) return line;
        found = line == key;
    }
    return "";
}

// The game's screens: the sample disc's sizes.
class TextOnScreen : public TextTest {
    std::string FreetypeAttributes() override { return "bigsize=\"24\" normalsize=\"18\" smallsize=\"14\""; }

  protected:
    // The frame buffer as a picture.
    Picture Scene() {
        Picture p;
        p.w = 640, p.h = 480;
        EXPECT_TRUE(GXHost_ReadEFB(0, 0, 640, 480, &p.px));
        return p;
    }

    // Runs the game from power-on with A pressed at the frames given and takes the picture of the last.
    static Picture Play(const char* lang, std::initializer_list<int> presses, int frames,
                        const std::string& tag) {
        const std::string script = ProgramTempPath(tag + "_input.txt"), png = ProgramTempPath(tag + ".png");
        {
            std::ofstream in(script);
            for (int f : presses)
                in << f << " press btn_a\n" << f + 2 << " release btn_a\n";
        }
        const ProgramRun r =
            ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(frames),
                            "--input", script, "--lang", lang, "--screenshot", png},
                           tag);
        unlink(script.c_str());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string why;
        Picture p = ReadPicture(png, &why);
        EXPECT_EQ(p.w, 640u) << why;
        return p;
    }
};

// Pixels of the reference that are ink (is) whose counterpart in the picture is not, and the ink count.
template <class Is>
void Compare(const Picture& ref, const Picture& pic, u32 y0, u32 y1, Is is, int* ink, int* missing,
             int* extra) {
    *ink = *missing = *extra = 0;
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = 0; x < 640; ++x) {
            const u8 *a = ref.at(x, y), *b = pic.at(x, y);
            const bool inRef = is(a), inPic = is(b);
            *ink += inRef;
            *missing += inRef && !inPic;
            *extra += inPic && !inRef;
        }
}

TEST_F(TextOnScreen, TheNunchukWarningAndTheTitlePromptAreTheLanguagesStringsInTheFont) {
    const struct {
        const char* lang;
        const char* file;
    } langs[] = {{"english", "wii_us.txt"}, {"french", "wii_fr.txt"}};
    for (const auto& l : langs) {
        SCOPED_TRACE(l.lang);
        // The Nunchuk page: black text wrapped at 80 % of the width, 13 % from the top, over white.
        const std::string warning = LanguageString(l.file, "txt_nunchuk_warning_unekjym");
        ASSERT_FALSE(warning.empty());
        const Picture page = Play(l.lang, {150}, 250, std::string("nunchuk_") + l.lang);
        ASSERT_EQ(page.w, 640u);
        ClearEfb({255, 255, 255, 255});
        glTextMgr::printWrap(0.1f * 640, 0.87f * 480, 28, 0.8f * 640, 0, 0, 0, 1, 1, Cinder::Crc32("normal"),
                             "%s", warning.c_str());
        glTextMgr::Render(nullptr);
        const Picture ref = Scene();
        int ink, missing, extra;
        Compare(
            ref, page, 0, 190, [](const u8* c) { return c[0] < 100 && c[1] < 100 && c[2] < 100; }, &ink,
            &missing, &extra);
        EXPECT_GT(ink, 1000) << "the reference shows the text";
        EXPECT_LT(missing, ink / 50) << "strokes of the text absent from the picture";
        EXPECT_LT(extra, ink / 50) << "dark pixels in the picture where the text has none";

        // The title: the prompt in light yellow over the running world.
        const std::string prompt = LanguageString(l.file, "txt_press_start");
        ASSERT_FALSE(prompt.empty());
        std::initializer_list<int> presses = {150, 300};
        const Picture title = Play(l.lang, presses, 1000, std::string("title_") + l.lang);
        ASSERT_EQ(title.w, 640u);
        ClearEfb({0, 0, 0, 255});
        glTextMgr::print(0.5f * 640, 0.2f * 480, 1, 1, 0.6f, 1, 1, "%s", prompt.c_str());
        glTextMgr::Render(nullptr);
        const Picture ref2 = Scene();
        // where the reference is fully covered, the picture shows the prompt's colour
        int solid = 0, wrong = 0;
        for (u32 y = 330; y < 430; ++y)
            for (u32 x = 0; x < 640; ++x) {
                const u8 *a = ref2.at(x, y), *b = title.at(x, y);
                if (a[0] < 250 || a[1] < 250 || a[2] < 150) continue;
                ++solid;
                wrong += b[0] < 215 || b[1] < 215 || b[2] < 110 || b[2] > 200;
            }
        EXPECT_GT(solid, 150) << "the reference shows the prompt";
        EXPECT_LT(wrong, solid / 20) << "the prompt's strokes are not where the text manager draws them";
    }
}

} // namespace
