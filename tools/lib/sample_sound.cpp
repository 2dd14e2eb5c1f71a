/*
 * Synthesises the sample disc's sounds, encodes them into sample banks and builds the event
 * project that plays most of them. Events refer to sounds by position: the group leads to a bank,
 * and the sub-sound number is the place at which a sound was added to that bank. The Add calls,
 * the tables and the numbers in the events must therefore change together. The voice-over and HOME
 * menu banks are not listed in the project and are returned as files of their own.
 */
#include "tools/lib/sample_sound.h"

#include "tools/lib/sound_synth.h"
#include "tools/lib/sound_writer.h"

// A mission's index here also picks its synthesised loop, its voice line and its entry in
// kSampleVoSpeaker, so reordering the names means reordering the speakers too.
const char* const kSampleMissionMusic[kSampleMissionMusicCount] = {"citymission", "cityfight", "cityclimb",
                                                                  "citydrive", "cityfinale", "cityrun"};
// The radio: a higher voice squeezed through a small speaker; the hero: a clear middle voice; the
// enemies: a low, breathy and rough one.
const SoundVoice kSampleVoices[kSpeakerCount] = {
    {200, 1.15, 0.08, 0.0, true}, {118, 1.0, 0.05, 0.05, false}, {80, 0.84, 0.35, 0.6, false}};
// The arrival, the drive and the getaway are briefed over the radio; an enemy shouts as the fight
// starts; the hero sizes up the climb and the finale's barrel.
const SampleSpeaker kSampleVoSpeaker[kSampleMissionMusicCount] = {kSpeakerRadio, kSpeakerEnemy, kSpeakerHero,
                                                                  kSpeakerRadio, kSpeakerHero, kSpeakerRadio};
const char* const kSampleSoundCategories[7] = {"music", "sfx", "sfxui", "dialog", "globaldialog", "wiimote", "sfxattack"};

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleSound_Files() {
    const std::string dir = std::string(kSampleSoundFolder) + "/";
    SampleBankWriter sfx, amb, music;
    // The order of these calls sets the sub-sound numbers that the events below pass: the
    // footsteps are 0 and 1, jump 2, landing 3 and click 4.
    sfx.Add("footstep_a", SoundWriter_Encode(SoundSynth_Footstep(0), SoundCodec::Wav));
    sfx.Add("footstep_b", SoundWriter_Encode(SoundSynth_Footstep(1), SoundCodec::Wav));
    sfx.Add("jump", SoundWriter_Encode(SoundSynth_Jump(), SoundCodec::Wav));
    sfx.Add("landing", SoundWriter_Encode(SoundSynth_Landing(), SoundCodec::Flac));
    sfx.Add("click", SoundWriter_Encode(SoundSynth_Click(), SoundCodec::Wav));
    amb.Add("rain", SoundWriter_Encode(SoundSynth_Rain(), SoundCodec::Ogg));
    amb.Add("hum", SoundWriter_Encode(SoundSynth_Hum(), SoundCodec::Ogg));
    amb.Add("rain_near", SoundWriter_Encode(SoundSynth_RainNear(), SoundCodec::Ogg));
    SampleBankWriter vo;
    // The speaker picks the voice and i the line: for i = 1 the speaker is kSpeakerEnemy, whose
    // value 2 selects the third entry of kSampleVoices.
    for (int i = 0; i < kSampleMissionMusicCount; ++i)
        vo.Add(kSampleMissionMusic[i], SoundWriter_Encode(SoundSynth_Voice(kSampleVoices[kSampleVoSpeaker[i]], i), SoundCodec::Ogg));
    // The title goes in first, as sub-sound 0, which shifts each mission's loop up by one.
    music.Add("title", SoundWriter_Encode(SoundSynth_MusicLoop(), SoundCodec::Ogg));
    for (int i = 0; i < kSampleMissionMusicCount; ++i)
        music.Add(kSampleMissionMusic[i], SoundWriter_Encode(SoundSynth_MissionMusic(i), SoundCodec::Ogg));

    EventProjectWriter p("sfx");
    // Events give their category as an index into this list: 0 is music, 1 is sfx and 2 is sfxui.
    for (const char* c : kSampleSoundCategories) p.Category(c);
    const int bSfx = p.Bank("sfx.fsb"), bAmb = p.Bank("amb.fsb"), bMusic = p.Bank("music.fsb");
    // The groups are added in the order of SampleSoundGroup, whose values the events pass as their
    // group.
    p.Group("sfx", bSfx);
    p.Group("ambience", bAmb);
    p.Group("music", bMusic);
    using W = EventProjectWriter;
    // One event of the sample project: the fields every event sets, then the caller's own.
    auto event = [&](uint32_t id, const char* name, uint32_t group, uint32_t category, int sub, uint32_t flags,
                     float volume, uint16_t maxInstances) {
        // Pitch, distances, fade-out and parameters keep the defaults of W::Event; a caller that
        // needs others sets them on the returned copy before handing it to p.Add.
        W::Event e;
        e.id = id;
        e.name = name;
        e.group = group;
        e.category = category;
        e.subsound = sub;
        e.flags = flags;
        e.volume = volume;
        e.maxInstances = maxInstances;
        return e;
    };
    // All the hero's movement sounds share the same range and instance limit, so only the
    // sub-sound and the pitch tell them apart.
    auto step = [&](uint32_t id, const char* name, int sub, float pitch) {
        W::Event e = event(id, name, kSampleGroupSfx, 1, sub, W::k3D, 1.0f, 6);
        e.pitch = pitch;
        e.minDistance = 2;
        e.maxDistance = 40;
        p.Add(e);
    };
    step(kSampleFootstep, "footstep", 0, 1.0f);
    step(kSampleFootstepB, "footstep_b", 1, 1.0f);
    step(kSampleJump, "jump", 2, 1.0f);
    step(kSampleLanding, "landing", 3, 1.0f);
    step(kSampleWallJump, "walljump", 2, 1.35f); // the jump's sound, higher: the kick off a wall
    p.Add(event(kSampleClick, "click", kSampleGroupSfx, 2, 4, 0, 0.8f, 4));
    W::Event rain = event(kSampleRain, "rain", kSampleGroupAmbience, 1, 0, W::kLoop, 1.0f, 1);
    rain.fadeOut = 1;
    rain.params.push_back({"intensity", 0, 1, 1, W::kVolume, 0.2f, 1.0f});
    p.Add(rain);
    // Placed loops of the city: a box's hum and the rain on the boxes.
    auto placed = [&](uint32_t id, const char* name, int sub, float minD, float maxD, float volume) {
        W::Event e = event(id, name, kSampleGroupAmbience, 1, sub, W::k3D | W::kLoop, volume, 4);
        e.minDistance = minD;
        e.maxDistance = maxD;
        e.fadeOut = 1;
        p.Add(e);
    };
    placed(kSampleHum, "hum", 1, 2, 30, 1.0f);
    placed(kSampleRainNear, "rain_near", 2, 4, 40, 0.8f);
    // The scrape has no sample of its own: sub-sound 2 of amb.fsb is rain_near, played here at a
    // pitch of 0.45.
    W::Event slide = event(kSampleCrateSlide, "crate_slide", kSampleGroupAmbience, 1, 2, W::k3D | W::kLoop, 1.0f, 2);
    slide.pitch = 0.45f;
    slide.minDistance = 1;
    slide.maxDistance = 20;
    p.Add(slide);
    W::Event title = event(kSampleTitleMusic, "title", kSampleGroupMusic, 0, 0, W::kLoop, 0.7f, 1);
    title.fadeOut = 2;
    p.Add(title);
    // each mission's loop, after the title's in music.fsb
    for (int i = 0; i < kSampleMissionMusicCount; ++i) {
        // For i = 2 this is event 23, "cityclimb", playing sub-sound 3 of music.fsb.
        W::Event song = event(kSampleMissionMusicFirst + i, kSampleMissionMusic[i], kSampleGroupMusic, 0, 1 + i,
                              W::kLoop, 0.15f, 1);
        song.fadeOut = 1;
        p.Add(song);
    }
    // The .fsb names must match those given to p.Bank above, which hold no folder.
    return {{dir + "sfx.fev", p.Build()},
            {dir + "sfx.fsb", sfx.Build()},
            {dir + "amb.fsb", amb.Build()},
            {dir + "music.fsb", music.Build()},
            {kSampleVoBank, vo.Build()},
            {kSampleHomeMenuSounds, SampleSound_HomeMenuBank()}};
}

std::vector<uint8_t> SampleSound_HomeMenuBank() {
    SampleBankWriter bank;
    const char* const names[4] = {"open", "close", "select", "cursor"};
    // The index picks both the name and the synthesised sound, so the names must stay in the order
    // in which SoundSynth_HomeMenu numbers its sounds.
    for (int i = 0; i < 4; ++i)
        bank.Add(names[i], SoundWriter_Encode(SoundSynth_HomeMenu(i), SoundCodec::Wav));
    return bank.Build();
}
