// The settings file: good files set the console settings; bad ones are refused with the file named
// and the offending line shown escaped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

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
