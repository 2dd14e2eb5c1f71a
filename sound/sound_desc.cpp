/*
 * Connects the sound layer's data files to the descriptor manager. Two types, soundsettings and
 * sfxeventgroups, are read through field tables into fixed-size records, and a fix-up then ends
 * their strings. The other two, sfxbanks and sounds, have parsers of their own that pass each
 * entry to the sound manager while reading and leave nothing useful in the record. A bank is keyed
 * by its file name, and the same key leads from a sound to its bank and from a bank to its event
 * groups.
 */
#include "sound/sound_desc.h"

#include <cstddef>
#include <cstring>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "core/singleton.h"
#include "host/os/os.h"
#include "sound/sound_mgr.h"

namespace Cinder::Sound {

namespace {
SoundMgr* Mgr() {
    return Cinder::Singleton<SoundMgr, 12>::Instance();
}

#define AT(field) s32(offsetof(SoundSettingsDesc, field))
// Rows after an array row describe one element, so their offsets count from the start of the
// element and not of the record. That is why "name" sits at 0 and "source" uses offsetof on the
// ducker type. Moving a row across an array row changes what it belongs to.
const DescriptorEntry aSoundSettingsRows[] = {
    Desc::Group("banks"),
    Desc::Array("group", AT(groups), SoundSettingsDesc::kMaxGroups, 4, AT(groupCount)),
    Desc::Int(DESC_KEY, "name", 0, 0),
    Desc::Array("ducker", AT(duckers), SoundSettingsDesc::kMaxDuckers, s32(sizeof(SoundSettingsDucker)),
                AT(duckerCount)),
    Desc::Text("source", s32(offsetof(SoundSettingsDucker, source)), 64),
    Desc::Text("dest", s32(offsetof(SoundSettingsDucker, dest)), 64),
    Desc::Float(DESC_FLOAT, "factor", s32(offsetof(SoundSettingsDucker, factor)), 0.5f, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "attack", s32(offsetof(SoundSettingsDucker, attack)), 0.2f, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "release", s32(offsetof(SoundSettingsDucker, release)), 1.0f, 0, 10, 0.02f),
};
#undef AT
static_assert(sizeof aSoundSettingsRows / sizeof aSoundSettingsRows[0] == 9, "soundsettings has 9 rows");

// Desc::Int takes no step or maximum, so these two helpers fill them in afterwards.
constexpr DescriptorEntry BoolRow(const char* name, s32 offset) {
    DescriptorEntry e = Desc::Int(DESC_BOOL, name, offset, 0);
    e.step = 1;
    return e;
}
constexpr DescriptorEntry IntRow(const char* name, s32 offset, f32 maximum) {
    DescriptorEntry e = Desc::Int(DESC_INT, name, offset, 0);
    e.maximum = maximum;
    e.step = 1;
    return e;
}

#define ROW(field) s32(offsetof(SfxEventGroupRow, field))
// The array starts at offset 0 and its count follows the rows: 48 rows of 36 bytes put count at
// 1728, in a record of 1732. Field offsets are again those within one row.
const DescriptorEntry aSfxEventGroupsRows[] = {
    Desc::Array("sfxeventgroup", 0, SfxEventGroupsDesc::kMaxRows, s32(sizeof(SfxEventGroupRow)),
                s32(offsetof(SfxEventGroupsDesc, count))),
    Desc::Int(DESC_KEY, "name", ROW(name), 0),
    Desc::Text("fsb", ROW(fsb), 16),
    IntRow("index", ROW(index), 1000),
    BoolRow("static", ROW(isStatic)),
    BoolRow("music", ROW(music)),
    IntRow("heap", ROW(heap), 1),
};
#undef ROW
static_assert(sizeof aSfxEventGroupsRows / sizeof aSfxEventGroupsRows[0] == 7, "sfxeventgroups has 7 rows");

// Keeps the text fields of a record terminated, whatever the file held.
void SoundSettingsFixUp(void* record) {
    auto* d = static_cast<SoundSettingsDesc*>(record);
    // Walks the whole array rather than duckerCount rows, so the result does not depend on a count
    // read from the file.
    for (SoundSettingsDucker& row : d->duckers) {
        row.source[sizeof row.source - 1] = 0;
        row.dest[sizeof row.dest - 1] = 0;
    }
}
// SoundBank prints fsb with %s, so an unterminated name would run on into the index field.
void SfxEventGroupsFixUp(void* record) {
    auto* d = static_cast<SfxEventGroupsDesc*>(record);
    for (SfxEventGroupRow& row : d->rows)
        row.fsb[sizeof row.fsb - 1] = 0;
}

enum : u32 { SFXBANKS = 0, SFXBANK = 1, SFXBANKS_END = 2 };
// The "*" entry matches tags not listed above, so the parse loop sees them as rows and can skip
// their sections.
const XMLKeyword aSfxBankKeywords[] = {{SFXBANKS, "sfxbanks"},
                                       {SFXBANK, "sfxbank"},
                                       {SFXBANKS_END, "/sfxbanks"},
                                       {XML_KEYWORD_ANY, "*"},
                                       {XML_KEYWORD_END, nullptr}};

enum : u32 { SOUNDS = 0, GROUP = 1, SOUND = 2, GROUP_END = 3, SOUNDS_END = 4 };
const XMLKeyword aSoundKeywords[] = {{SOUNDS, "sounds"},         {GROUP, "group"},
                                     {SOUND, "sound"},           {GROUP_END, "/group"},
                                     {SOUNDS_END, "/sounds"},    {XML_KEYWORD_ANY, "*"},
                                     {XML_KEYWORD_END, nullptr}};

// Leaves the name in the caller's buffer for messages and returns its key, which the parsers hand
// back as the record's key.
u32 RootName(XML* xml, char (&name)[XML_VALUE_SIZE]) {
    XML_Tag1z(xml, "name", name, true);
    return Cinder::Crc32(name).Value();
}

// Checks one sound row and works out its bank before it reaches the manager. A row that fails a
// check is reported and dropped, and parsing goes on with the next.
void AddSound(XML* xml, const char* file, u32 group) {
    char name[XML_VALUE_SIZE], subtitle[XML_VALUE_SIZE], project[XML_VALUE_SIZE];
    XML_Tag1z(xml, "name", name, true);
    XML_Tag1z(xml, "subtitle", subtitle, true);
    XML_Tag1z(xml, "prjid", project, true);
    int id = 0, swap = -1;
    const bool hasId = XML_Tag1i(xml, "id", &id) != 0;
    if (!XML_Tag1i(xml, "swpgroupid", &swap)) swap = -1; // no event group needed
    // Ids run from 0 to 32767, the largest signed 16-bit value; a missing id is refused rather
    // than read as 0.
    if (!hasId || id < 0 || id > 0x7FFF) {
        OSReport("sounds \"%s\": sound \"%s\" has no usable id; left out\n", file, name);
        return;
    }
    u32 bank;
    // Sounds in these three groups take the group's own key as their bank and never need an event
    // group, whatever the row says.
    if (group == Cinder::Crc32("dialog") || group == Cinder::Crc32("globaldialog") ||
        group == Cinder::Crc32("wiimote")) {
        swap = -1;
        bank = group;
    } else {
        // The swap group is a row number of the bank's sfxeventgroups record: 0 to 47 are
        // accepted, -1 means none, and 48 is refused.
        if (swap < -1 || swap >= int(SfxEventGroupsDesc::kMaxRows)) {
            OSReport("sounds \"%s\": sound \"%s\" names event group row %d, past the %u rows; left out\n", file,
                     name, swap, unsigned(SfxEventGroupsDesc::kMaxRows));
            return;
        }
        // Must give the same key as the bank's "file" value in SfxBankDesc_ParseXML, so prjid has
        // to be spelled like that name.
        bank = Cinder::Crc32(project).Value();
    }
    Mgr()->AddSoundInfo(Cinder::Crc32(name), id, swap, Cinder::Crc32::FromKey(group),
                        Cinder::Crc32(subtitle), Cinder::Crc32::FromKey(bank));
}
} // namespace

// The record is a single byte, the size given at registration, so clear no more than that. The
// real output is the list of banks added to the manager.
int SfxBankDesc_ParseXML(XML* xml, void* record) {
    if (record) std::memset(record, 0, 1);
    char root[XML_VALUE_SIZE];
    const u32 key = RootName(xml, root);
    // With no more tags opened than closed, the root has no contents and there are no rows to
    // read.
    if (xml->opened <= xml->closed) return int(key);
    for (;;) {
        XML_GetRow(xml, aSfxBankKeywords);
        if (xml->atEnd || xml->id == SFXBANKS_END) break;
        if (xml->id == SFXBANK) {
            char file[XML_VALUE_SIZE], folder[XML_VALUE_SIZE];
            XML_Tag1z(xml, "file", file, true);
            XML_Tag1z(xml, "folder_wii", folder, true);
            if (!file[0])
                OSReport("sfxbanks \"%s\": a bank without a file name; left out\n", root);
            else
                Mgr()->AddBank(file, folder, 1, Cinder::Crc32(file));
        }
        // An entry that has contents is skipped to its end, so that nested tags are not taken for
        // rows.
        if (xml->opened > xml->closed) XML_SkipSection(xml);
    }
    return int(key);
}

// The file is read as a flat run of rows: a group tag sets the key that the sounds after it
// receive, and sounds ahead of the first group get key 0.
int SoundDesc_ParseXML(XML* xml, void* record) {
    if (record) std::memset(record, 0, 1);
    char root[XML_VALUE_SIZE];
    const u32 key = RootName(xml, root);
    if (xml->opened <= xml->closed) return int(key);
    u32 group = 0;
    for (;;) {
        XML_GetRow(xml, aSoundKeywords);
        if (xml->atEnd || xml->id == SOUNDS_END) break;
        if (xml->id == GROUP_END) continue;
        if (xml->id == GROUP) {
            char name[XML_VALUE_SIZE];
            XML_Tag1z(xml, "name", name, true);
            group = Cinder::Crc32(name).Value();
            continue; // its sounds follow as rows of their own
        }
        if (xml->id == SOUND) AddSound(xml, root, group);
        if (xml->opened > xml->closed) XML_SkipSection(xml);
    }
    return int(key);
}

// Null when no record carries the bank's key, which SoundBank treats as a bank without groups. The
// root name of the record must therefore match the bank's name.
const SfxEventGroupsDesc* SfxEventGroups_Find(u32 bankKey) {
    return static_cast<const SfxEventGroupsDesc*>(
        DescMgr::FindID(int(bankKey), int(Cinder::Crc32("sfxeventgroups").Value())));
}

// Field-table types pass a table, a fix-up and their true size; parser types pass a parser and a
// size of 1. These must run before files of the types are read.
void SoundDesc_Register() {
    DescMgr::RegisterType(int(Cinder::Crc32("soundsettings").Value()), "soundsettings", nullptr,
                          SoundSettingsFixUp, int(sizeof(SoundSettingsDesc)), aSoundSettingsRows,
                          int(sizeof aSoundSettingsRows / sizeof aSoundSettingsRows[0]), nullptr);
    DescMgr::RegisterType(int(Cinder::Crc32("sfxbanks").Value()), "sfxbanks", SfxBankDesc_ParseXML, nullptr, 1,
                          nullptr, 0, nullptr);
    DescMgr::RegisterType(int(Cinder::Crc32("sounds").Value()), "sounds", SoundDesc_ParseXML, nullptr, 1,
                          nullptr, 0, nullptr);
    DescMgr::RegisterType(int(Cinder::Crc32("sfxeventgroups").Value()), "sfxeventgroups", nullptr,
                          SfxEventGroupsFixUp, int(sizeof(SfxEventGroupsDesc)), aSfxEventGroupsRows,
                          int(sizeof aSfxEventGroupsRows / sizeof aSfxEventGroupsRows[0]), nullptr);
}

} // namespace Cinder::Sound
