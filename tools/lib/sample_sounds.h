// The sample disc's sounds: one event project "game" in global/sound with the title music (a music
// row, looping) and the hero's footstep and jump (a static row, placed in 3D), and their sample banks.
// The descriptors that list them are content/global/scripts/sndbnk.ddf and sounds.ddf.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Event ids of the project (the "id" of content/global/scripts/sounds.ddf).
enum : uint32_t { kSampleSoundTitleMusic = 1, kSampleSoundFootstep = 2, kSampleSoundJump = 3 };
// Pitches of the samples, so that tests can tell them apart in the mix.
constexpr float kSampleTitleMusicHz = 220.0f;
constexpr float kSampleJumpHz = 880.0f;

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleDisc_SoundFiles();
