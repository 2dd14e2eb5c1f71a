// The settings file: good files set the console settings; bad ones are refused with the file named
// and the offending line shown escaped.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/sc/sc.h"

namespace {
std::string WriteTemp(const std::string& name, const std::string& bytes) {
    const char* dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir && *dir ? dir : "/tmp") + "/zorix_sc_" + std::to_string(getpid()) + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
} // namespace

TEST(SettingsFile, GoodFileSetsEverySetting) {
    SCHost_Reset();
    std::string path =
        WriteTemp("good.cfg", "# mine\nlanguage = German\naspect=16:9\n\nsound = mono # quiet\n"
                              "progressive = on\r\nscale = 3\nfullscreen = on\n");
    std::string err;
    EXPECT_TRUE(SCHost_Load(path.c_str(), &err)) << err;
    EXPECT_EQ(SCGetLanguage(), SC_LANG_GERMAN);
    EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_16x9);
    EXPECT_EQ(SCGetSoundMode(), SC_SOUND_MODE_MONO);
    EXPECT_EQ(SCGetProgressiveMode(), 1);
    EXPECT_EQ(SCHost_PictureScale(), 3);
    EXPECT_EQ(SCHost_Fullscreen(), 1);
    unlink(path.c_str());
    SCHost_Reset();
}

// An editor's UTF-8 byte-order mark before the first line is no part of it.
TEST(SettingsFile, AByteOrderMarkBeforeTheFirstLineIsAccepted) {
    SCHost_Reset();
    std::string path = WriteTemp("bom.cfg", "\xEF\xBB\xBFlanguage = french\naspect = 16:9\n");
    std::string err;
    EXPECT_TRUE(SCHost_Load(path.c_str(), &err)) << err;
    EXPECT_EQ(SCGetLanguage(), SC_LANG_FRENCH);
    EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_16x9);
    unlink(path.c_str());
    SCHost_Reset();
}

TEST(SettingsFile, BadFilesAreRefusedNamingTheFile) {
    const struct {
        const char* name;
        std::string bytes;
        std::string message; // after the file's name
    } cases[] = {
        {"bytes.cfg", std::string("\x88\x1b[2J\x07zz\n", 9),
         "settings line 1: cannot use '\\x88\\x1B[2J\\x07zz'"},
        {"nul.cfg", std::string("language = english\n\0\x01junk", 25),
         "settings line 2: cannot use '\\x00\\x01junk'"},
        {"key.cfg", "colour = red\n", "settings line 1: cannot use 'colour = red'"},
        {"value.cfg", "aspect = 5:4\n", "settings line 1: cannot use 'aspect = 5:4'"},
        {"scale.cfg", "scale = 5\n", "settings line 1: cannot use 'scale = 5'"},
        {"scale0.cfg", "scale = 0\n", "settings line 1: cannot use 'scale = 0'"},
        {"full.cfg", "fullscreen = 2\n", "settings line 1: cannot use 'fullscreen = 2'"},
        {"fullnan.cfg", "fullscreen = nan\n", "settings line 1: cannot use 'fullscreen = nan'"},
        {"utf8.cfg",
         "language = fran\xC3\xA7"
         "ais\n",
         "settings line 1: cannot use 'language = fran\xC3\xA7"
         "ais'"},
        {"long.cfg", std::string(500, 'x'), "settings line 1: cannot use '" + std::string(80, 'x') + "...'"},
    };
    for (const auto& c : cases) {
        std::string path = WriteTemp(c.name, c.bytes), err;
        EXPECT_FALSE(SCHost_Load(path.c_str(), &err)) << c.name;
        EXPECT_EQ(err, path + ": " + c.message);
        unlink(path.c_str());
    }
    SCHost_Reset();
}

TEST(SettingsFile, NamedFileMustBeAReadableFile) {
    std::string err;
    EXPECT_FALSE(SCHost_Load("/tmp", &err));
    EXPECT_EQ(err, "settings file '/tmp' is a folder");
    EXPECT_FALSE(SCHost_Load("/no/such/settings.cfg", &err));
    EXPECT_EQ(err, "cannot open settings file '/no/such/settings.cfg': No such file or directory");
}

namespace settings_write_test {
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// HOME set to a folder of the test's own while it lives.
struct TempHome {
    std::string dir = WriteTemp("home", "") + ".d", old;
    bool had = false;
    TempHome() {
        unlink(dir.substr(0, dir.size() - 2).c_str());
        std::filesystem::create_directories(dir);
        if (const char* h = std::getenv("HOME")) had = true, old = h;
        setenv("HOME", dir.c_str(), 1);
    }
    ~TempHome() {
        if (had)
            setenv("HOME", old.c_str(), 1);
        else
            unsetenv("HOME");
        std::filesystem::remove_all(dir);
    }
};
} // namespace settings_write_test

// A setting kept for the next start (full screen, as the player switched it) changes the value of its
// own line only, the last one naming it, or adds a line; the file's other bytes stay, and the next
// start reads it.
TEST(SettingsFile, AKeptSettingChangesItsOwnLineOnly) {
    using namespace settings_write_test;
    const struct {
        const char* name;
        std::string before, after;
    } cases[] = {
        {"empty.cfg", "", "fullscreen = on\n"},
        {"other.cfg", "language = german\n", "language = german\nfullscreen = on\n"},
        {"noend.cfg", "language = german", "language = german\nfullscreen = on\n"},
        {"comment.cfg", "fullscreen = off   # by hand\nscale = 2\n", "fullscreen = on   # by hand\nscale = 2\n"},
        {"crlf.cfg", "fullscreen=off\r\nsound = mono\r\n", "fullscreen=on\r\nsound = mono\r\n"},
        {"last.cfg", "fullscreen = off\n# fullscreen = off\n  fullscreen\t=\t0 \nbind btn_a = key J\n",
         "fullscreen = off\n# fullscreen = off\n  fullscreen\t=\ton \nbind btn_a = key J\n"},
        {"bom.cfg", "\xEF\xBB\xBF" "fullscreen = off\n", "\xEF\xBB\xBF" "fullscreen = on\n"},
    };
    for (const auto& c : cases) {
        const std::string path = WriteTemp(c.name, c.before);
        std::string err;
        SCHost_Reset();
        ASSERT_TRUE(SCHost_Load(path.c_str(), &err)) << c.name << ": " << err;
        EXPECT_TRUE(SCHost_WriteSetting("fullscreen", "on", &err)) << c.name << ": " << err;
        EXPECT_EQ(ReadAll(path), c.after) << c.name;
        EXPECT_EQ(SCHost_Fullscreen(), 0) << c.name << ": the run goes on as it started";
        SCHost_Reset();
        EXPECT_TRUE(SCHost_Load(path.c_str(), &err)) << c.name << ": " << err;
        EXPECT_EQ(SCHost_Fullscreen(), 1) << c.name;
        unlink(path.c_str());
    }
    SCHost_Reset();
}

// Without a settings file yet, the default one is made with its folders; a file keeps its mode, and a
// link to it stays a link.
TEST(SettingsFile, AKeptSettingMakesTheDefaultFileAndKeepsModeAndLink) {
    using namespace settings_write_test;
    std::string err;
    {
        TempHome home;
        SCHost_Reset();
        ASSERT_TRUE(SCHost_Load(nullptr, &err)) << err;
        ASSERT_TRUE(SCHost_WriteSetting("fullscreen", "on", &err)) << err;
        EXPECT_EQ(ReadAll(home.dir + "/.config/zorix/settings.cfg"), "fullscreen = on\n");
    }
    const std::string file = WriteTemp("mode.cfg", "sound = mono\n"), link = WriteTemp("link.cfg", "");
    chmod(file.c_str(), 0600);
    unlink(link.c_str());
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    SCHost_Reset();
    ASSERT_TRUE(SCHost_Load(link.c_str(), &err)) << err;
    ASSERT_TRUE(SCHost_WriteSetting("fullscreen", "off", &err)) << err;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(file), "sound = mono\nfullscreen = off\n");
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(link.c_str());
    unlink(file.c_str());
    SCHost_Reset();
}

// A settings file that cannot be written is reported, naming it, and nothing is left behind.
TEST(SettingsFile, AKeptSettingThatCannotBeWrittenIsReported) {
    using namespace settings_write_test;
    std::string err;
    {
        TempHome home;
        std::ofstream(home.dir + "/.config") << "a file where the folder should be\n";
        SCHost_Reset();
        ASSERT_TRUE(SCHost_Load(nullptr, &err)) << err;
        EXPECT_FALSE(SCHost_WriteSetting("fullscreen", "on", &err));
        EXPECT_NE(err.find(home.dir + "/.config"), std::string::npos) << err;
        EXPECT_EQ(ReadAll(home.dir + "/.config"), "a file where the folder should be\n");
    }
    SCHost_Reset();
    {
        TempHome home;
        const char* saved = std::getenv("HOME");
        const std::string keep = saved;
        unsetenv("HOME");
        SCHost_Reset();
        ASSERT_TRUE(SCHost_Load(nullptr, &err)) << err;
        EXPECT_FALSE(SCHost_WriteSetting("fullscreen", "on", &err));
        EXPECT_EQ(err, "there is no settings file (HOME is not set)");
        setenv("HOME", keep.c_str(), 1);
    }
    SCHost_Reset();
}
