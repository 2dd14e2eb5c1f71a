// The sample game's missions as a content author writes them (content/README.md): each mission of
// wissions.ddf loads script files that the disc holds and that define its startup, update and cleanup;
// the missions its script finishes into are missions (or the credits), so the chain from the first
// world's mission passes every mission and ends in the credits; every text its scripts show is in the
// language files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/lib/sample_disc.h"
#include "tools/lib/sample_sound.h"

namespace {

std::string Text(const std::string& rel) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/" + rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct MissionEntry {
    std::string startup, update, cleanup;
    std::vector<std::string> files; // the script sources (".dsa")
};

std::map<std::string, MissionEntry> Missions() {
    std::map<std::string, MissionEntry> out;
    const std::string ddf = Text("global/scripts/wissions.ddf");
    const std::regex mission(R"re(<mission name="(\w+)">([\s\S]*?)</mission>)re");
    const std::regex main(R"re(<main startup="(\w+)" update="(\w+)" cleanup="(\w+)")re");
    const std::regex file(R"re(<file name="([\w/]+)\.ds"/>)re");
    for (std::sregex_iterator m(ddf.begin(), ddf.end(), mission), end; m != end; ++m) {
        MissionEntry e;
        const std::string body = (*m)[2];
        std::smatch h;
        if (std::regex_search(body, h, main)) e.startup = h[1], e.update = h[2], e.cleanup = h[3];
        for (std::sregex_iterator f(body.begin(), body.end(), file); f != end; ++f)
            e.files.push_back((*f)[1].str() + ".dsa");
        out[(*m)[1]] = e;
    }
    return out;
}

std::set<std::string> Matches(const std::string& text, const std::regex& re) {
    std::set<std::string> out;
    for (std::sregex_iterator m(text.begin(), text.end(), re), end; m != end; ++m)
        out.insert((*m)[1]);
    return out;
}

} // namespace

TEST(SampleMissions, EveryMissionsScriptsAreOnTheDiscAndDefineItsHooks) {
    const std::map<std::string, MissionEntry> missions = Missions();
    ASSERT_EQ(missions.size(), 6u);
    const std::vector<std::string>& sources = SampleDisc_ScriptSources();
    for (const auto& [name, m] : missions) {
        SCOPED_TRACE(name);
        std::string code;
        for (const std::string& f : m.files) {
            EXPECT_NE(std::find(sources.begin(), sources.end(), f), sources.end()) << f << " is not assembled";
            code += Text(f);
        }
        const std::set<std::string> defined = Matches(code, std::regex(R"re(\.function (\w+) )re"));
        for (const std::string& hook : {m.startup, m.update, m.cleanup})
            EXPECT_TRUE(defined.count(hook)) << hook;
    }
}

TEST(SampleMissions, TheChainFromTheFirstMissionPassesEveryMissionToTheCredits) {
    const std::map<std::string, MissionEntry> missions = Missions();
    std::smatch first;
    const std::string wii = Text("global/scripts/wii.ddf");
    ASSERT_TRUE(std::regex_search(wii, first, std::regex(R"re(mission="(\w+)"[^>]*isnewgamestartworld="true")re")));
    // game_finish(mission, next): the key loaded just before the call
    const std::regex next(R"re(getg (r\d+), game_finish\n(?:[^\n]*\n){0,3}?\s*udata r\d+, (\w+)\n)re");
    std::vector<std::string> chain = {first[1]};
    while (chain.size() <= missions.size()) {
        const auto m = missions.find(chain.back());
        ASSERT_NE(m, missions.end()) << chain.back() << " is no mission";
        std::set<std::string> targets;
        for (const std::string& f : m->second.files) {
            if (f == "worlds/city/citygame.dsa") continue; // the shared part finishes nothing itself
            const std::string code = Text(f);
            for (std::sregex_iterator t(code.begin(), code.end(), next), end; t != end; ++t)
                targets.insert((*t)[2]);
        }
        ASSERT_EQ(targets.size(), 1u) << chain.back() << " finishes into one place";
        chain.push_back(*targets.begin());
        if (chain.back() == "gameover") break;
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"citymission", "cityfight", "cityclimb", "citydrive", "cityfinale",
                                               "cityrun", "gameover"}));
}

TEST(SampleMissions, EveryTextTheScriptsShowIsInTheLanguageFiles) {
    std::set<std::string> keys;
    for (const std::string& f : SampleDisc_ScriptSources()) {
        const std::set<std::string> used = Matches(Text(f), std::regex(R"re(udata r\d+, (txt_\w+))re"));
        keys.insert(used.begin(), used.end());
    }
    ASSERT_GE(keys.size(), 10u);
    for (const char* lang : {"us", "ge", "sp", "fr", "it", "du", "jp"}) {
        const std::string file = Text(std::string("global/scripts/wii_") + lang + ".txt");
        for (const std::string& key : keys)
            EXPECT_NE(file.find("\n" + key + "\n"), std::string::npos) << key << " in wii_" << lang;
    }
}

// Each mission's spoken line plays its own sub-sound of the voice-over bank, the one the toolkit made in
// its speaker's voice.
TEST(SampleMissions, EachMissionsLineIsItsOwnInTheVoiceOverBank) {
    const std::string sounds = Text("global/scripts/sounds.ddf");
    const std::regex line(R"re(<sound name="vo_(city[a-z]+?)(?:_start)?" id="(\d+)")re");
    std::map<std::string, int> ids;
    for (std::sregex_iterator m(sounds.begin(), sounds.end(), line), end; m != end; ++m)
        ids[(*m)[1]] = std::stoi((*m)[2]);
    ASSERT_EQ(ids.size(), size_t(kSampleMissionMusicCount));
    for (int i = 0; i < kSampleMissionMusicCount; ++i)
        EXPECT_EQ(ids[kSampleMissionMusic[i]], i) << kSampleMissionMusic[i];
}

// What a mission's lines tell a newcomer: each fits one line of the small size, and a control names the
// keyboard's key beside the remote's button (A/Space, B/Shift, stick/WASD; C, Z, 1 and 2 are the same
// keys), in every language.
TEST(SampleMissions, EveryMissionsLinesFitAndNameTheKeyboardsKeys) {
    const std::regex bare(R"re((?:^|[^\w/])(?:A|B|[Ss]tick)(?![\w/]))re");
    for (const char* lang : {"us", "ge", "sp", "fr", "it", "du", "jp"}) {
        SCOPED_TRACE(lang);
        std::istringstream file(Text(std::string("global/scripts/wii_") + lang + ".txt"));
        std::string key, value;
        int lines = 0;
        while (std::getline(file, key)) {
            const bool help = key.rfind("txt_help_", 0) == 0;
            if (!help && key.rfind("txt_obj_", 0) != 0) continue;
            ASSERT_TRUE(std::getline(file, value)) << key;
            ++lines;
            EXPECT_LE(value.size(), 79u) << key << ": " << value;
            if (help) {
                EXPECT_FALSE(std::regex_search(value, bare)) << key << " names a button without its key: " << value;
            }
        }
        EXPECT_GE(lines, 10) << "the missions' lines are there";
    }
}
