#include "tools/lib/sample_sound.h"

#include "tools/lib/sound_synth.h"
#include "tools/lib/sound_writer.h"

const char* const kSampleSoundCategories[7] = {"music", "sfx", "sfxui", "dialog", "globaldialog", "wiimote", "sfxattack"};

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleSound_Files() {
    const std::string dir = std::string(kSampleSoundFolder) + "/";
    SampleBankWriter sfx, amb, music;
    sfx.Add("footstep_a", SoundWriter_Encode(SoundSynth_Footstep(0), SoundCodec::Wav));
    sfx.Add("footstep_b", SoundWriter_Encode(SoundSynth_Footstep(1), SoundCodec::Wav));
    sfx.Add("jump", SoundWriter_Encode(SoundSynth_Jump(), SoundCodec::Wav));
    sfx.Add("landing", SoundWriter_Encode(SoundSynth_Landing(), SoundCodec::Flac));
    sfx.Add("click", SoundWriter_Encode(SoundSynth_Click(), SoundCodec::Wav));
    amb.Add("rain", SoundWriter_Encode(SoundSynth_Rain(), SoundCodec::Ogg));
    music.Add("title", SoundWriter_Encode(SoundSynth_MusicLoop(), SoundCodec::Ogg));

    EventProjectWriter p("sfx");
    for (const char* c : kSampleSoundCategories) p.Category(c);
    const int bSfx = p.Bank("sfx.fsb"), bAmb = p.Bank("amb.fsb"), bMusic = p.Bank("music.fsb");
    p.Group("sfx", bSfx);
    p.Group("ambience", bAmb);
    p.Group("music", bMusic);
    using W = EventProjectWriter;
    auto step = [&](uint32_t id, const char* name, int sub, float pitch) {
        W::Event e;
        e.id = id;
        e.name = name;
        e.group = kSampleGroupSfx;
        e.category = 1;
        e.subsound = sub;
        e.flags = W::k3D;
        e.pitch = pitch;
        e.minDistance = 2;
        e.maxDistance = 40;
        e.maxInstances = 6;
        p.Add(e);
    };
    step(kSampleFootstep, "footstep", 0, 1.0f);
    step(kSampleFootstepB, "footstep_b", 1, 1.0f);
    step(kSampleJump, "jump", 2, 1.0f);
    step(kSampleLanding, "landing", 3, 1.0f);
    step(kSampleWallJump, "walljump", 2, 1.35f); // the jump's sound, higher: the kick off a wall
    W::Event click;
    click.id = kSampleClick;
    click.name = "click";
    click.group = kSampleGroupSfx;
    click.category = 2;
    click.subsound = 4;
    click.volume = 0.8f;
    p.Add(click);
    W::Event rain;
    rain.id = kSampleRain;
    rain.name = "rain";
    rain.group = kSampleGroupAmbience;
    rain.category = 1;
    rain.subsound = 0;
    rain.flags = W::kLoop;
    rain.fadeOut = 1;
    rain.maxInstances = 1;
    rain.params.push_back({"intensity", 0, 1, 1, W::kVolume, 0.2f, 1.0f});
    p.Add(rain);
    W::Event title;
    title.id = kSampleTitleMusic;
    title.name = "title";
    title.group = kSampleGroupMusic;
    title.category = 0;
    title.subsound = 0;
    title.flags = W::kLoop;
    title.volume = 0.7f;
    title.fadeOut = 2;
    title.maxInstances = 1;
    p.Add(title);
    return {{dir + "sfx.fev", p.Build()},
            {dir + "sfx.fsb", sfx.Build()},
            {dir + "amb.fsb", amb.Build()},
            {dir + "music.fsb", music.Build()}};
}
