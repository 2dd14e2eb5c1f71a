// The sample disc's language files: each translated one says every text in its own language. The
// Japanese file holds the English texts (the disc has none of its own in Japanese yet) and is not
// compared.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

namespace sample_texts_test {

// Key -> value of a language file (blank and '#' lines skipped, each key followed by its value).
std::map<std::string, std::string> Texts(const std::string& lang) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/wii_" + lang + ".txt", std::ios::binary);
    std::map<std::string, std::string> texts;
    std::string key;
    while (std::getline(in, key)) {
        if (key.empty() || key[0] == '#') continue;
        std::string value;
        std::getline(in, value);
        texts[key] = value;
    }
    return texts;
}

TEST(SampleTexts, EveryTranslationSaysEveryTextInItsOwnLanguage) {
    // The same in English and the language: the game's name and words both use.
    const std::set<std::string> shared = {
        "Zorix Prime Shift: Star Breaker",
        "Options",  // French
        "Shift",    // the name keyboard's key as Dutch keyboards label it
    };
    const std::map<std::string, std::string> english = Texts("us");
    ASSERT_GT(english.size(), 50u);
    for (const char* lang : {"ge", "sp", "fr", "it", "du"}) {
        const std::map<std::string, std::string> texts = Texts(lang);
        std::string same;
        for (const auto& [key, value] : english) {
            const auto it = texts.find(key);
            if (it != texts.end() && it->second == value && !shared.count(value)) same += "\n  " + key + ": " + value;
        }
        EXPECT_EQ(same, "") << lang << " keeps the English of:" << same;
    }
}

// The title's lines (its prompt, the saved game's progress and its new game, the credits) name the A
// button once: A opens the title menu, whose first line continues a saved game.
TEST(SampleTexts, TheTitleNamesTheAButtonOnce) {
    for (const char* lang : {"us", "ge", "sp", "fr", "it", "du", "jp"}) {
        const std::map<std::string, std::string> texts = Texts(lang);
        int naming = 0;
        for (const char* key : {"txt_press_start", "txt_continue_fmt", "txt_new_game", "txt_title_credits"}) {
            ASSERT_TRUE(texts.count(key)) << lang << " " << key;
            naming += texts.at(key).find("A/") != std::string::npos;
        }
        EXPECT_EQ(naming, 1) << lang;
    }
}

}  // namespace sample_texts_test
