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

// A line the settings cannot use is said, naming the file, the line, what it holds and what is allowed;
// the setting keeps its default (or an earlier line's value) and the others are taken: the game starts.
TEST(SettingsFile, BadLinesAreSaidAndSkipped) {
    const struct {
        const char* name;
        std::string bytes;
        std::string problem; // after the file's name
    } cases[] = {
        {"bytes.cfg", std::string("\x88\x1b[2J\x07zz\n", 9),
         "line 1: '\\x88\\x1B[2J\\x07zz' is not a 'key = value' line; it is skipped"},
        {"nul.cfg", std::string("language = english\n\0\x01junk", 25),
         "line 2: '\\x00\\x01junk' is not a 'key = value' line; it is skipped"},
        {"words.cfg", "hello world\n", "line 1: 'hello world' is not a 'key = value' line; it is skipped"},
        {"key.cfg", "colour = red\n",
         "line 1: 'colour = red' names no setting (language, aspect, sound, progressive, scale, fullscreen, bind, "
         "controller_channel); it is skipped"},
        {"value.cfg", "aspect = 5:4\n", "line 1: 'aspect = 5:4': aspect takes 4:3 or 16:9; the default is kept"},
        {"scale.cfg", "scale = 9\n", "line 1: 'scale = 9': scale takes 1 to 4; the default is kept"},
        {"scale0.cfg", "scale = 0\n", "line 1: 'scale = 0': scale takes 1 to 4; the default is kept"},
        {"full.cfg", "fullscreen = maybe\n",
         "line 1: 'fullscreen = maybe': fullscreen takes on or off; the default is kept"},
        {"fullnan.cfg", "fullscreen = nan\n",
         "line 1: 'fullscreen = nan': fullscreen takes on or off; the default is kept"},
        {"lang.cfg", "language = klingon\n",
         "line 1: 'language = klingon': language takes english, german, french, spanish, italian, dutch, "
         "japanese, chinese, trad-chinese, korean; the default is kept"},
        {"utf8.cfg",
         "language = fran\xC3\xA7"
         "ais\n",
         "line 1: 'language = fran\xC3\xA7"
         "ais': language takes english, german, french, spanish, italian, dutch, japanese, chinese, "
         "trad-chinese, korean; the default is kept"},
        // the whole value counts: what follows a NUL is no less a part of it
        {"nulvalue.cfg", std::string("scale = 2\0junk\n", 15),
         "line 1: 'scale = 2\\x00junk': scale takes 1 to 4; the default is kept"},
        {"earlier.cfg", "scale = 2\nscale = 7\n", "line 2: 'scale = 7': scale takes 1 to 4; line 1's value is kept"},
        {"long.cfg", std::string(500, 'x'),
         "line 1: '" + std::string(80, 'x') + "...' is not a 'key = value' line; it is skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SCHost_Reset();
        std::string path = WriteTemp(c.name, c.bytes + "\nsound = mono\n"), err;
        std::vector<std::string> problems;
        EXPECT_TRUE(SCHost_Load(path.c_str(), &err, &problems)) << err;
        EXPECT_EQ(problems, std::vector<std::string>{path + " " + c.problem});
        EXPECT_EQ(SCGetSoundMode(), SC_SOUND_MODE_MONO) << "the good lines are taken";
        EXPECT_EQ(SCHost_PictureScale(), std::string(c.name) == "earlier.cfg" ? 2 : 0);
        EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_4x3);
        EXPECT_EQ(SCHost_Fullscreen(), 0);
        EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
        unlink(path.c_str());
    }
    SCHost_Reset();
}

// A setting given twice is said; the last line is used, the one a kept setting would change.
TEST(SettingsFile, ASettingGivenTwiceIsSaidAndTheLastIsUsed) {
    SCHost_Reset();
    const std::string path = WriteTemp("twice.cfg", "scale = 2\nlanguage = german\n  scale=3\n");
    std::string err;
    std::vector<std::string> problems;
    EXPECT_TRUE(SCHost_Load(path.c_str(), &err, &problems)) << err;
    EXPECT_EQ(problems, std::vector<std::string>{path + " line 3: 'scale=3' gives scale again (line 1 gave it first): "
                                                        "this last one is used"});
    EXPECT_EQ(SCHost_PictureScale(), 3);
    EXPECT_EQ(SCGetLanguage(), SC_LANG_GERMAN);
    unlink(path.c_str());
    SCHost_Reset();
}

// A file named on the command line must be one; the default one is the player's, and what is wrong
// with it is said while the game starts with the default settings.
TEST(SettingsFile, NamedFileMustBeAReadableFile) {
    std::string err;
    EXPECT_FALSE(SCHost_Load("/tmp", &err));
    EXPECT_EQ(err, "settings file '/tmp' is a folder");
    EXPECT_FALSE(SCHost_Load("/no/such/settings.cfg", &err));
    EXPECT_EQ(err, "cannot open settings file '/no/such/settings.cfg': No such file or directory");
    SCHost_Reset();
}

namespace settings_write_test {
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// HOME set to a folder of the test's own while it lives, without XDG_CONFIG_HOME.
struct TempHome {
    std::string dir = WriteTemp("home", "") + ".d", old, oldConfig;
    bool had = false, hadConfig = false;
    TempHome() {
        unlink(dir.substr(0, dir.size() - 2).c_str());
        std::filesystem::create_directories(dir);
        if (const char* h = std::getenv("HOME")) had = true, old = h;
        if (const char* c = std::getenv("XDG_CONFIG_HOME")) hadConfig = true, oldConfig = c;
        setenv("HOME", dir.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~TempHome() {
        if (had)
            setenv("HOME", old.c_str(), 1);
        else
            unsetenv("HOME");
        if (hadConfig)
            setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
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
    {
        // XDG_CONFIG_HOME names the configuration folder, as the saves' and caches' do theirs
        TempHome home;
        setenv("XDG_CONFIG_HOME", (home.dir + "/xdg").c_str(), 1);
        SCHost_Reset();
        ASSERT_TRUE(SCHost_Load(nullptr, &err)) << err;
        EXPECT_EQ(SCHost_SettingsPath(), home.dir + "/xdg/zorix/settings.cfg");
        ASSERT_TRUE(SCHost_WriteSetting("fullscreen", "on", &err)) << err;
        EXPECT_EQ(ReadAll(home.dir + "/xdg/zorix/settings.cfg"), "fullscreen = on\n");
        EXPECT_FALSE(std::filesystem::exists(home.dir + "/.config"));
        SCHost_Reset();
        ASSERT_TRUE(SCHost_Load(nullptr, &err)) << err;
        EXPECT_EQ(SCHost_Fullscreen(), 1);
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
        EXPECT_EQ(err, "there is no settings file (neither XDG_CONFIG_HOME nor HOME is set)");
        setenv("HOME", keep.c_str(), 1);
    }
    SCHost_Reset();
}

namespace settings_limit_test {
// The default settings file is XDG_CONFIG_HOME's for the scope; the variable is put back after.
struct ConfigHome {
    explicit ConfigHome(const std::string& dir) {
        const char* was = std::getenv("XDG_CONFIG_HOME");
        had = was != nullptr;
        if (was) before = was;
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    ~ConfigHome() {
        if (had)
            setenv("XDG_CONFIG_HOME", before.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    bool had = false;
    std::string before;
};
} // namespace settings_limit_test

// Past 1 MiB the file is not read: that is said, with the true number of lines left unread; a line
// the limit cuts is not taken, nor said as a bad line of its own.
TEST(SettingsFile, AFileOverItsLimitIsSaidAndOnlyItsWholeLinesAreRead) {
    const size_t mib = 1 << 20;
    const struct {
        const char* name;
        std::string bytes;
        std::string said;
    } cases[] = {
        // a 1 MiB comment block, then a line: not read
        {"block.cfg", std::string(mib - 1, '#') + "\nscale = 3\n", "up to line 1; the line after it is not"},
        // a line across the limit: not parsed, not said
        {"across.cfg", "sound = mono\n" + std::string(mib - 20, '#') + "\n" + "language = german\nscale = 2\n",
         "up to line 2; the 2 lines after it are not"},
        // many short lines: all those after the limit are counted
        {"lines.cfg", [] {
             std::string s;
             while (s.size() < mib) s += "#\n";
             for (int i = 0; i < 9000; ++i) s += "scale = 9\n";
             return s;
         }(),
         "up to line 524288; the 9000 lines after it are not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SCHost_Reset();
        const std::string path = WriteTemp(c.name, c.bytes);
        std::string err;
        std::vector<std::string> problems;
        EXPECT_TRUE(SCHost_Load(path.c_str(), &err, &problems)) << err;
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems.front(), "settings file '" + path +
                                        "' is longer than a settings file can be: only its first 1 MiB is read, " +
                                        c.said);
        EXPECT_EQ(problems.size(), 1u) << problems.back();
        EXPECT_EQ(SCHost_PictureScale(), 0) << "nothing past the limit is taken";
        EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
        unlink(path.c_str());
    }
    SCHost_Reset();
}

// A settings file the player has linked to a file that is gone is said; the game starts with the defaults.
TEST(SettingsFile, ADanglingLinkAsTheSettingsFileIsSaid) {
    const std::string dir = WriteTemp("xdg", "");
    unlink(dir.c_str());
    std::filesystem::create_directories(dir + "/zorix");
    std::filesystem::create_symlink(dir + "/gone.cfg", dir + "/zorix/settings.cfg");
    settings_limit_test::ConfigHome home(dir);
    SCHost_Reset();
    std::string err;
    std::vector<std::string> problems;
    EXPECT_TRUE(SCHost_Load(nullptr, &err, &problems)) << err;
    EXPECT_EQ(problems, std::vector<std::string>{"settings file '" + dir + "/zorix/settings.cfg' is a link to '" + dir +
                                                 "/gone.cfg', which does not exist; the game starts with the default "
                                                 "settings"});
    std::filesystem::remove_all(dir);
    SCHost_Reset();
}

// The controller layer's lines are said in their places among the others.
TEST(SettingsFile, ProblemsAreSaidInLineOrder) {
    SCHost_Reset();
    SCHost_SetControllerLineCheck([](const SCHostLine& l) {
        return l.value == "key NoSuchKey" ? std::string("cannot bind") : std::string();
    });
    const std::string path = WriteTemp("order.cfg", "language = english\n# a\n# b\n# c\n# d\nsound = mono\n# e\n"
                                                    "scale = 9\nbind btn_a = key NoSuchKey\n# f\nsound = stereo\n");
    std::string err;
    std::vector<std::string> problems;
    EXPECT_TRUE(SCHost_Load(path.c_str(), &err, &problems)) << err;
    SCHost_SetControllerLineCheck(nullptr);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].rfind(path + " line 8: ", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1], path + " line 9: cannot bind; the default is kept");
    EXPECT_EQ(problems[2].rfind(path + " line 11: 'sound = stereo' gives sound again", 0), 0u) << problems[2];
    unlink(path.c_str());
    SCHost_Reset();
}
