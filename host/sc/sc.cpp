#include "host/sc/sc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

#include "host/os/printable.h"

namespace {
constexpr size_t kMaxFile = 1 << 20;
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

template <size_t N> bool Lookup(const Name (&table)[N], const char* s, u8* out) {
    for (const Name& n : table)
        if (!strcasecmp(n.name, s)) return *out = n.value, true;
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
bool SCHost_SetLanguageByName(const char* name) { return Lookup(kLanguages, name, &sLanguage); }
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

bool ApplyLines(const std::vector<SCHostLine>& lines, std::string* error) {
    for (const SCHostLine& l : lines) {
        const std::string& key = l.key;
        const char* value = l.value.c_str();
        bool ok = false;
        if (key == "language") ok = Lookup(kLanguages, value, &sLanguage);
        else if (key == "aspect") ok = Lookup(kAspects, value, &sAspect);
        else if (key == "sound") ok = Lookup(kSounds, value, &sSound);
        else if (key == "progressive") ok = Lookup(kBools, value, &sProgressive);
        else if (key == "scale") ok = Lookup(kScales, value, &sScale);
        else if (key == "fullscreen") ok = Lookup(kBools, value, &sFullscreen);
        else if (IsBindLine(l.row) || key == "controller_channel") ok = true; // host/pad reads and reports these
        if (!ok) {
            if (error)
                *error = "settings line " + std::to_string(l.number) + ": cannot use '" +
                         Host_Printable(l.row, 80) + "'";
            return false;
        }
    }
    return true;
}

} // namespace

bool SCHost_ParseText(std::string_view text, std::string* error) {
    return ApplyLines(SCHost_SplitLines(text), error);
}

bool SCHost_SettingsLines(std::string* file, const std::vector<SCHostLine>** lines) {
    if (sFile.empty()) return false;
    *file = sFile;
    *lines = &sLines;
    return true;
}

bool SCHost_Load(const char* path, std::string* error) {
    std::string file;
    bool explicitPath = path != nullptr;
    if (path) {
        file = path;
    } else if (const char* home = std::getenv("HOME")) {
        file = std::string(home) + "/.config/zorix/settings.cfg";
    } else {
        sPath.clear();
        return true;
    }
    sPath = file;
    const std::string shown = "'" + Host_Printable(file) + "'";
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        if (explicitPath && error)
            *error = "cannot open settings file " + shown + ": " + std::strerror(errno);
        return !explicitPath;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error)
            *error = "settings file " + shown + (S_ISDIR(st.st_mode) ? " is a folder" : " is not a file");
        return false;
    }
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        if (error) *error = "cannot open settings file " + shown + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < kMaxFile)
        text.append(buf, n);
    const bool readError = std::ferror(f);
    std::fclose(f);
    if (readError) {
        if (error) *error = "cannot read settings file " + shown;
        return false;
    }
    sFile = file;
    sLines = SCHost_SplitLines(text);
    std::string err;
    if (!ApplyLines(sLines, &err)) {
        if (error) *error = Host_Printable(file) + ": " + err;
        return false;
    }
    return true;
}
