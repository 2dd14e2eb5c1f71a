// Host replacement of the console's system settings: language, aspect ratio, sound mode and
// progressive scan, read from a settings file and overridden by the command line.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/os/types.h"

enum {
    SC_LANG_JAPANESE = 0,
    SC_LANG_ENGLISH = 1,
    SC_LANG_GERMAN = 2,
    SC_LANG_FRENCH = 3,
    SC_LANG_SPANISH = 4,
    SC_LANG_ITALIAN = 5,
    SC_LANG_DUTCH = 6,
    SC_LANG_SIMP_CHINESE = 7,
    SC_LANG_TRAD_CHINESE = 8,
    SC_LANG_KOREAN = 9,
};
enum { SC_ASPECT_RATIO_4x3 = 0, SC_ASPECT_RATIO_16x9 = 1 };
enum { SC_SOUND_MODE_MONO = 0, SC_SOUND_MODE_STEREO = 1, SC_SOUND_MODE_SURROUND = 2 };

u8 SCGetLanguage();
u8 SCGetAspectRatio();
u8 SCGetSoundMode();
u8 SCGetProgressiveMode(); // 1 when progressive scan is on
// Host: the picture's scale from the settings file's "scale" line (1 to 4; 0 when none was given).
u8 SCHost_PictureScale();
// Host: the settings file's "fullscreen" line (on or off; off when none was given).
u8 SCHost_Fullscreen();

// Host: the settings file holds "key = value" lines (language, aspect, sound, progressive, scale,
// fullscreen) and '#' comments. path null means the default ($XDG_CONFIG_HOME/zorix/settings.cfg, else
// ~/.config/zorix/settings.cfg; absent is fine). A line the settings cannot use (no such setting, a
// value not allowed) is said on stderr, naming the file, the line, what it holds and what is allowed,
// and is skipped: the setting keeps its default or an earlier line's value; a setting given again is
// said too, the last line's value being used. The said lines also go to problems. False (with error)
// only for a file given by path that cannot be read as one; the default file that cannot is said and
// the default settings stay (a link to no file too). Only the first 1 MiB of a longer file is read, up
// to its last whole line: that is said, with the number of lines left unread.
bool SCHost_Load(const char* path, std::string* error, std::vector<std::string>* problems = nullptr);
// The default settings file (see SCHost_Load); empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string SCHost_DefaultPath();
// The settings file SCHost_Load read or would have read (the default one may not exist yet); empty
// when there is none (no path given, neither XDG_CONFIG_HOME nor HOME set).
const std::string& SCHost_SettingsPath();
// Sets one setting in the settings file for the next start: the value of the last line with the key
// is replaced, else a "key = value" line is added at the end (the file and its folder made when
// missing); every other byte of the file stays. Written whole to a new file that then takes the
// old one's place, so a failure leaves the file as it was. The settings in effect do not change.
bool SCHost_WriteSetting(const char* key, const char* value, std::string* error);
// A used line of a settings text: '#' comments cut, trimmed, not empty; key and value are the
// trimmed parts around the first '=' (both empty without one).
struct SCHostLine {
    int number; // from 1
    std::string row, key, value;
};
std::vector<SCHostLine> SCHost_SplitLines(std::string_view text);
// The settings file last loaded and its lines, split once (false when none was read). Its "bind"
// and "controller_channel" lines belong to the controller layer (host/pad).
bool SCHost_SettingsLines(std::string* file, const std::vector<SCHostLine>** lines);
// The controller layer's check of its own lines ("bind", "controller_channel"): what is wrong with
// the line, or empty. Set before SCHost_Load, the lines it finds wrong are said with the others, in
// line order ("line N: WHY; the default is kept"); without it those lines are passed over here.
void SCHost_SetControllerLineCheck(std::string (*check)(const SCHostLine& line));
// Sets what the text's lines give (as SCHost_Load, saying nothing); false with the first problem when
// a line cannot be used.
bool SCHost_ParseText(std::string_view text, std::string* error);
// Back to the defaults, no settings file read.
void SCHost_Reset();
bool SCHost_SetLanguageByName(const char* name);
void SCHost_SetLanguage(u8 lang);
void SCHost_SetAspectRatio(u8 ratio);
void SCHost_SetSoundMode(u8 mode);
void SCHost_SetProgressiveMode(u8 on);
