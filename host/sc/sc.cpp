#include "host/sc/sc.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

#include "host/os/printable.h"

namespace {
constexpr size_t kMaxFile = 1 << 20;
constexpr size_t kCountLimit = 64u << 20; // the unread rest of a longer file: its lines are counted this far
u8 sLanguage = SC_LANG_ENGLISH;
u8 sAspect = SC_ASPECT_RATIO_4x3;
u8 sSound = SC_SOUND_MODE_STEREO;
u8 sProgressive = 0;
u8 sScale = 0;
u8 sFullscreen = 0;

struct Name {
    const char* name;
    u8 value;
};
const Name kLanguages[] = {
    {"japanese", SC_LANG_JAPANESE}, {"english", SC_LANG_ENGLISH},   {"german", SC_LANG_GERMAN},
    {"french", SC_LANG_FRENCH},     {"spanish", SC_LANG_SPANISH},   {"italian", SC_LANG_ITALIAN},
    {"dutch", SC_LANG_DUTCH},       {"chinese", SC_LANG_SIMP_CHINESE}, {"trad-chinese", SC_LANG_TRAD_CHINESE},
    {"korean", SC_LANG_KOREAN},
};
const Name kAspects[] = {{"4:3", SC_ASPECT_RATIO_4x3}, {"16:9", SC_ASPECT_RATIO_16x9}};
const Name kSounds[] = {{"mono", SC_SOUND_MODE_MONO}, {"stereo", SC_SOUND_MODE_STEREO}, {"surround", SC_SOUND_MODE_SURROUND}};
const Name kScales[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}};
std::string sFile;
std::string sPath; // read from, or would have been
std::vector<SCHostLine> sLines;
void ForgetFile() {
    sFile.clear();
    sLines.clear();
}
const Name kBools[] = {{"0", 0}, {"1", 1}, {"off", 0}, {"on", 1}, {"false", 0}, {"true", 1}};

// The whole value is compared: a NUL inside it makes it none of the names.
bool Lookup(const Name* table, size_t count, const std::string& s, u8* out) {
    for (const Name* n = table; n != table + count; ++n)
        if (s.size() == std::strlen(n->name) && !strncasecmp(n->name, s.data(), s.size())) return *out = n->value, true;
    return false;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}
} // namespace

u8 SCGetLanguage() { return sLanguage; }
u8 SCGetAspectRatio() { return sAspect; }
u8 SCGetSoundMode() { return sSound; }
u8 SCGetProgressiveMode() { return sProgressive; }
u8 SCHost_PictureScale() { return sScale; }
u8 SCHost_Fullscreen() { return sFullscreen; }

void SCHost_Reset() {
    sLanguage = SC_LANG_ENGLISH;
    sAspect = SC_ASPECT_RATIO_4x3;
    sSound = SC_SOUND_MODE_STEREO;
    sProgressive = 0;
    sScale = 0;
    sFullscreen = 0;
    ForgetFile();
    sPath.clear();
}
const std::string& SCHost_SettingsPath() { return sPath; }
bool SCHost_SetLanguageByName(const char* name) {
    return Lookup(kLanguages, std::size(kLanguages), name, &sLanguage);
}
void SCHost_SetLanguage(u8 lang) { sLanguage = lang; }
void SCHost_SetAspectRatio(u8 ratio) { sAspect = ratio; }
void SCHost_SetSoundMode(u8 mode) { sSound = mode; }
void SCHost_SetProgressiveMode(u8 on) { sProgressive = on; }

std::vector<SCHostLine> SCHost_SplitLines(std::string_view text) {
    std::vector<SCHostLine> lines;
    // a UTF-8 byte-order mark, as some editors write, is no part of the first line
    size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    int number = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string row(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++number;
        size_t hash = row.find('#');
        if (hash != std::string::npos) row.resize(hash);
        row = Trim(row);
        if (row.empty()) continue;
        size_t eq = row.find('=');
        SCHostLine l{number, row, "", ""};
        if (eq != std::string::npos) {
            l.key = Trim(row.substr(0, eq));
            l.value = Trim(row.substr(eq + 1));
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

namespace {
// "bind ..." in any form, good or not.
bool IsBindLine(const std::string& row) {
    return row.rfind("bind", 0) == 0 && (row.size() == 4 || row[4] == ' ' || row[4] == '\t' || row[4] == '=');
}

// The console settings a file's lines set, each with the values it takes.
struct Setting {
    const char* key;
    u8* value;
    const Name* names;
    size_t count;
    const char* allowed;
};
template <size_t N> Setting Of(const char* key, u8* value, const Name (&names)[N], const char* allowed) {
    return {key, value, names, N, allowed};
}

// Sets what the lines give. A line the settings cannot use is named with what it holds and what is
// allowed; the setting keeps its value (the default, or an earlier line's), and the rest goes on.
// A setting given twice is said: the last line's value is used, as SCHost_WriteSetting changes it.
std::string (*sControllerLineCheck)(const SCHostLine&);

std::vector<std::string> ApplyLines(const std::vector<SCHostLine>& lines) {
    const Setting settings[] = {
        Of("language", &sLanguage, kLanguages,
           "english, german, french, spanish, italian, dutch, japanese, chinese, trad-chinese, korean"),
        Of("aspect", &sAspect, kAspects, "4:3 or 16:9"),
        Of("sound", &sSound, kSounds, "mono, stereo or surround"),
        Of("progressive", &sProgressive, kBools, "on or off"),
        Of("scale", &sScale, kScales, "1 to 4"),
        Of("fullscreen", &sFullscreen, kBools, "on or off"),
    };
    int setOn[std::size(settings)] = {};
    std::vector<std::string> problems;
    for (const SCHostLine& l : lines) {
        if (IsBindLine(l.row) || l.key == "controller_channel") {
            // host/pad reads these; what it finds wrong is said here, in its line's place
            const std::string why = sControllerLineCheck ? sControllerLineCheck(l) : std::string();
            if (!why.empty()) problems.push_back("line " + std::to_string(l.number) + ": " + why + "; the default is kept");
            continue;
        }
        const std::string line = "line " + std::to_string(l.number) + ": '" + Host_Printable(l.row, 80) + "' ";
        size_t i = 0;
        while (i < std::size(settings) && l.key != settings[i].key)
            ++i;
        if (l.key.empty() && l.row.find('=') == std::string::npos) {
            problems.push_back(line + "is not a 'key = value' line; it is skipped");
            continue;
        }
        if (i == std::size(settings)) {
            problems.push_back(line + "names no setting (language, aspect, sound, progressive, scale, fullscreen, "
                                      "bind, controller_channel); it is skipped");
            continue;
        }
        const Setting& set = settings[i];
        if (!Lookup(set.names, set.count, l.value, set.value)) {
            problems.push_back(line.substr(0, line.size() - 1) + ": " + set.key + " takes " + set.allowed + "; " +
                               (setOn[i] ? "line " + std::to_string(setOn[i]) + "'s value is kept"
                                         : std::string("the default is kept")));
            continue;
        }
        if (setOn[i])
            problems.push_back(line + "gives " + set.key + " again (line " + std::to_string(setOn[i]) +
                               " gave it first): this last one is used");
        setOn[i] = l.number;
    }
    return problems;
}

} // namespace

void SCHost_SetControllerLineCheck(std::string (*check)(const SCHostLine&)) { sControllerLineCheck = check; }

bool SCHost_ParseText(std::string_view text, std::string* error) {
    const std::vector<std::string> problems = ApplyLines(SCHost_SplitLines(text));
    if (!problems.empty() && error) *error = problems.front();
    return problems.empty();
}

bool SCHost_SettingsLines(std::string* file, const std::vector<SCHostLine>** lines) {
    if (sFile.empty()) return false;
    *file = sFile;
    *lines = &sLines;
    return true;
}

std::string SCHost_DefaultPath() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/zorix/settings.cfg";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/zorix/settings.cfg";
    return "";
}

bool SCHost_Load(const char* path, std::string* error, std::vector<std::string>* problems) {
    const bool explicitPath = path != nullptr;
    const std::string file = explicitPath ? path : SCHost_DefaultPath();
    sPath = file;
    if (file.empty()) return true;
    const std::string shown = "'" + Host_Printable(file) + "'";
    // The file given on the command line must be one; the default one is the player's, who may have
    // started the game from a desktop: what is wrong with it is said, and the game starts.
    auto fail = [&](const std::string& why) {
        if (explicitPath) {
            if (error) *error = why;
            return false;
        }
        const std::string said = why + "; the game starts with the default settings";
        std::fprintf(stderr, "zorix: %s\n", said.c_str());
        if (problems) problems->push_back(said);
        return true;
    };
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        const int error = errno;
        char target[4096];
        const ssize_t n = error == ENOENT ? readlink(file.c_str(), target, sizeof target - 1) : -1;
        if (n >= 0) // a link whose file is gone is a settings file the player meant to have
            return fail("settings file " + shown + " is a link to '" + Host_Printable(std::string(target, size_t(n))) +
                        "', which does not exist");
        if (!explicitPath && error == ENOENT) return true;
        return fail("cannot open settings file " + shown + ": " + std::strerror(error));
    }
    if (!S_ISREG(st.st_mode))
        return fail("settings file " + shown + (S_ISDIR(st.st_mode) ? " is a folder" : " is not a file"));
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return fail("cannot open settings file " + shown + ": " + std::strerror(errno));
    std::string text;
    char buf[4096];
    size_t n;
    while (text.size() <= kMaxFile && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    // Past the limit only whole lines of the first 1 MiB are read; the lines left are counted (as far as
    // kCountLimit more bytes) so that what is said of them is true.
    std::string unread;
    if (text.size() > kMaxFile) {
        const size_t lastLine = text.rfind('\n', kMaxFile - 1);
        const size_t keep = lastLine == std::string::npos ? 0 : lastLine + 1;
        const std::string_view rest(text.data() + keep, text.size() - keep);
        size_t lines = size_t(std::count(rest.begin(), rest.end(), '\n'));
        bool endsInLine = !rest.empty() && rest.back() == '\n';
        size_t counted = rest.size();
        while (counted < kCountLimit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            lines += size_t(std::count(buf, buf + n, '\n'));
            endsInLine = buf[n - 1] == '\n';
            counted += n;
        }
        const bool more = counted >= kCountLimit && std::fread(buf, 1, 1, f) == 1;
        if (!endsInLine) ++lines; // the last line has no line end
        const int read = int(std::count(text.begin(), text.begin() + long(keep), '\n'));
        text.resize(keep);
        const std::string count = (more ? "more than " : "") + std::to_string(lines);
        unread = "only its first 1 MiB is read, " + (read ? "up to line " + std::to_string(read) : std::string("no line")) +
                 "; " + (lines == 1 && !more ? "the line after it is not" : "the " + count + " lines after it are not");
    }
    const bool readError = std::ferror(f);
    std::fclose(f);
    if (readError) return fail("cannot read settings file " + shown);
    sFile = file;
    sLines = SCHost_SplitLines(text);
    if (!unread.empty()) {
        const std::string said = "settings file " + shown + " is longer than a settings file can be: " + unread;
        std::fprintf(stderr, "zorix: %s\n", said.c_str());
        if (problems) problems->push_back(said);
    }
    // a file of another kind (binary bytes) would give a line for each of its lines: the first few are said
    constexpr size_t kSaid = 10;
    const std::vector<std::string> bad = ApplyLines(sLines);
    for (size_t i = 0; i < bad.size(); ++i) {
        const std::string said = Host_Printable(file) + " " + bad[i];
        if (i < kSaid) std::fprintf(stderr, "zorix: %s\n", said.c_str());
        if (problems) problems->push_back(said);
    }
    if (bad.size() > kSaid)
        std::fprintf(stderr, "zorix: %s: %zu more of the lines read cannot be used\n", Host_Printable(file).c_str(),
                     bad.size() - kSaid);
    return true;
}
