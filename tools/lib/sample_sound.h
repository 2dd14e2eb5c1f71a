// The sample disc's sound: one event project "global/sound/sfx.fev" with its sample banks
// "global/sound/sfx.fsb", "amb.fsb" and "music.fsb", made from the synthesised sounds
// (docs/sound-kit.md lists the events).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/sound_synth.h"

// The folder and the project's categories, in the order of the sound groups' indexes.
constexpr const char* kSampleSoundFolder = "global/sound";
extern const char* const kSampleSoundCategories[7];

// Event ids of the sample project.
enum SampleSoundEvent : uint32_t {
    kSampleFootstep = 1, // 3D, two variants
    kSampleFootstepB = 2,
    kSampleJump = 3,
    kSampleLanding = 4,
    kSampleClick = 5,  // 2D, interface category
    kSampleWallJump = 6, // 3D, the jump's sample pitched up
    kSampleRain = 10,  // 2D loop, parameter "intensity" 0..1 (volume), fades out over 1 s
    kSampleHum = 11,       // 3D loop: a machine's hum, heard within 30 units
    kSampleRainNear = 12,  // 3D loop: the rain on the boxes, heard within 40 units, fades out over 1 s
    kSampleCrateSlide = 13, // 3D loop: a crate scraping over stone (the rain's noise, low), within 20 units
    kSampleTitleMusic = 20, // 2D loop, music category, fades out over 2 s
    kSampleMissionMusicFirst = 21, // 21 on: the missions' loops (2D, music category, fade out over 1 s)
};
// The missions whose loops are events 21 on, in that order (the events are named after them).
constexpr int kSampleMissionMusicCount = 6;
extern const char* const kSampleMissionMusic[kSampleMissionMusicCount];
// Group indexes of the project: the "sfxeventgroups" rows point at them.
enum SampleSoundGroup : int { kSampleGroupSfx = 0, kSampleGroupAmbience = 1, kSampleGroupMusic = 2 };

// The city's voice-over bank (raw, one sub-sound per line): each mission's line in its speaker's voice,
// in the order of the missions (sub-sound i is the line of kSampleMissionMusic[i]'s mission, the
// "dialog" sounds' ids in sounds.ddf).
constexpr const char* kSampleVoBank = "worlds/city/vo/vo_eng.wii";
// The speakers: the radio's briefing voice, the hero and the street's enemies.
enum SampleSpeaker : int { kSpeakerRadio, kSpeakerHero, kSpeakerEnemy, kSpeakerCount };
extern const SoundVoice kSampleVoices[kSpeakerCount];
// Who says each mission's line.
extern const SampleSpeaker kSampleVoSpeaker[kSampleMissionMusicCount];

// The HOME menu's sounds: a sample bank with the sub-sounds "open", "close", "select" and "cursor".
constexpr const char* kSampleHomeMenuSounds = "global/hbm/HomeButtonSe.arc";
std::vector<uint8_t> SampleSound_HomeMenuBank();

// {name relative to the disc folder, bytes} of every sound file of the sample disc.
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleSound_Files();
