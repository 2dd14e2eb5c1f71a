// Writers of the sound kit's files: event projects (".fev"), sample banks (".fsb" and the raw banks)
// and the WAV sub-sounds inside them (tones and noise for the sample disc and tests).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SoundKitEventDef {
    uint32_t id;
    std::string name;     // at most 16 characters
    uint32_t group;       // index into the project's groups
    uint32_t category;    // index into the project's categories
    int32_t subsound;     // in the group's bank; -1 a silent event
    bool is3D = false;
    bool loop = false;
    float volume = 1.0f;
    float pitch = 1.0f;
    float minDistance = 1.0f;
    float maxDistance = 100.0f;
    float fadeOut = 0.0f;
    float duration = 0.0f; // 0: as long as its sample plays
    uint16_t maxInstances = 4;
};

struct SoundKitGroupDef {
    std::string name; // at most 16 characters
    uint32_t bank;    // index into the project's banks
};

struct SoundKitProjectDef {
    std::string name;                    // at most 16 characters
    std::vector<std::string> categories; // in category index order
    std::vector<std::string> banks;      // sample-bank file names ("music.fsb"), at most 32 characters
    std::vector<SoundKitGroupDef> groups;
    std::vector<SoundKitEventDef> events; // in any order: written grouped by their group
};

std::vector<uint8_t> SoundKitWriter_Project(const SoundKitProjectDef& project);
// A bank of named sub-sounds, each a whole WAV, FLAC or Ogg Vorbis file.
std::vector<uint8_t> SoundKitWriter_Bank(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& subsounds);
// A mono 16-bit WAV: a sine tone of hz at amplitude 0..1, faded in and out over 5 ms.
std::vector<uint8_t> SoundKitWriter_ToneWav(float seconds, float hz, float amplitude, int rate = 22050);
// A mono 16-bit WAV of seeded white noise.
std::vector<uint8_t> SoundKitWriter_NoiseWav(float seconds, float amplitude, uint32_t seed, int rate = 22050);
// The categories in the order the sound manager's groups take them.
const std::vector<std::string>& SoundKitWriter_GroupCategories();
