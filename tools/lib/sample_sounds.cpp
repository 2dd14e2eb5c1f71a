/*
 * Builds an event project of three sounds together with the two sample banks it plays from, filled
 * with generated tones and noise. The bank names in the project match the files returned, and the
 * last initialiser of each event is its sound's place in its bank.
 */
#include "tools/lib/sample_sounds.h"

#include "tools/lib/sound_kit_writer.h"

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleDisc_SoundFiles() {
    SoundKitProjectDef p;
    p.name = "game";
    p.categories = SoundKitWriter_GroupCategories();
    p.banks = {"music.fsb", "sfx.fsb"};
    p.groups = {{"music", 0}, {"hero", 1}};
    SoundKitEventDef music{kSampleSoundTitleMusic, "titlemusic", 0, 0, 0};
    // The looped tune lasts 4 s at 220 Hz, which is 880 whole cycles; a length or pitch that
    // leaves a part cycle would break the wave at the seam.
    music.loop = true;
    music.volume = 0.6f;
    music.fadeOut = 1.0f;
    music.maxInstances = 1;
    SoundKitEventDef step{kSampleSoundFootstep, "footstep", 1, 1, 0};
    step.is3D = true;
    step.volume = 0.5f;
    step.minDistance = 2.0f;
    step.maxDistance = 60.0f;
    step.maxInstances = 8;
    // Sub-sound 1, because the footstep comes first in sfx.fsb.
    SoundKitEventDef jump{kSampleSoundJump, "hero_jump", 1, 1, 1};
    jump.is3D = true;
    jump.minDistance = 2.0f;
    jump.maxDistance = 60.0f;
    p.events = {music, step, jump};
    // The title's tune: a low tone, four seconds a turn.
    std::vector<uint8_t> tune = SoundKitWriter_ToneWav(4.0f, kSampleTitleMusicHz, 0.5f);
    return {
        {"global/sound/game.fev", SoundKitWriter_Project(p)},
        {"global/sound/music.fsb", SoundKitWriter_Bank({{"titlemusic", tune}})},
        {"global/sound/sfx.fsb", SoundKitWriter_Bank({{"footstep", SoundKitWriter_NoiseWav(0.08f, 0.6f, 7)},
                                                      {"hero_jump", SoundKitWriter_ToneWav(0.25f, kSampleJumpHz, 0.7f)}})},
    };
}
