// Descriptor types of the sound layer: "soundsettings" (the groups and duckers), "sfxeventgroups" (the
// event groups of one event-project bank), and "sfxbanks" and "sounds", whose files fill the sound
// manager's bank list and sound records while they are parsed.
#pragma once
#include "core/script/xml.h"
#include "host/os/types.h"

namespace Cinder::Sound {

struct SoundSettingsDucker {
    char source[64]; // group names separated by blanks or "|"
    char dest[64];
    f32 factor;  // floor level 0..1
    f32 attack;  // seconds from 1 down to the factor
    f32 release; // seconds from the factor up to 1
};
static_assert(sizeof(SoundSettingsDucker) == 140, "a ducker row is 140 bytes");

struct SoundSettingsDesc {
    static constexpr u32 kMaxGroups = 10;
    static constexpr u32 kMaxDuckers = 10;
    u32 groupCount;
    u32 groups[kMaxGroups]; // name keys
    u32 duckerCount;
    SoundSettingsDucker duckers[kMaxDuckers];
};
static_assert(sizeof(SoundSettingsDesc) == 1448, "a soundsettings record is 1448 bytes");

struct SfxEventGroupRow {
    u32 name;     // the key by which requests name the group
    char fsb[16]; // sample-bank file name without extension
    s32 index;    // event group index in the project
    s32 isStatic; // loaded with the project
    s32 music;    // event data loaded by the kit itself; its events play in the music ring
    s32 heap;     // 1: read with disc priority 2
};
static_assert(sizeof(SfxEventGroupRow) == 36, "an event group row is 36 bytes");

struct SfxEventGroupsDesc {
    static constexpr u32 kMaxRows = 48;
    SfxEventGroupRow rows[kMaxRows];
    u32 count;
};
static_assert(sizeof(SfxEventGroupsDesc) == 1732, "an sfxeventgroups record is 1732 bytes");

void SoundDesc_Register();

// The parsers of the two file-filling types; each returns the key of the root's name.
int SfxBankDesc_ParseXML(XML* xml, void* record);
int SoundDesc_ParseXML(XML* xml, void* record);

// The "sfxeventgroups" record of a bank, or null.
const SfxEventGroupsDesc* SfxEventGroups_Find(u32 bankKey);

} // namespace Cinder::Sound
