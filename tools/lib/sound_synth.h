// The sample disc's sounds, synthesised: footsteps, a jump, a landing, a menu click, rain, a
// machine hum, a short music loop and a spoken-sounding line. Deterministic: the same call gives the same samples.
#pragma once
#include "tools/lib/sound_writer.h"

SoundPcm SoundSynth_Footstep(int variant); // a soft step on stone, 0.2 s; variants differ a little
SoundPcm SoundSynth_Jump();                // a rising whoosh with a light tone, 0.3 s
SoundPcm SoundSynth_Landing();             // a low thud, 0.35 s
SoundPcm SoundSynth_Click();               // a short bright menu tick, 0.05 s
// The HOME menu's sounds, soft bell tones: 0 open (rising pair), 1 close (falling pair), 2 select
// (a bright double tick), 3 cursor (a light tick); 0.06 to 0.3 s.
SoundPcm SoundSynth_HomeMenu(int which);
SoundPcm SoundSynth_Rain();                // 4 s stereo loop of rain (seamless)
SoundPcm SoundSynth_MusicLoop();           // 8 s stereo loop: four bars at 120 beats a minute
// A mission's music: a mono loop of two bars (2.4 to 4.8 s), bass and lead, each mission 0..4 its own
// key, mode and tempo
SoundPcm SoundSynth_MissionMusic(int mission);
SoundPcm SoundSynth_Hum();                 // 2 s mono loop: a machine's low hum (seamless)
SoundPcm SoundSynth_RainNear();            // the rain's loop folded to mono, for a placed source
// A speaker's voice: its pitch (Hz), the scale of its vowel formants (above 1 a smaller throat), its
// breath (noise in the buzz, 0..1), its roughness (the pitch wavering, 0..1) and whether it comes over
// a radio (the band of a small speaker, with static).
struct SoundVoice {
    double pitch, formants, breath, rough;
    bool radio;
};
// 2.6 s mono: a spoken-sounding line of two phrases (a pitched buzz through moving vowel formants) in
// the voice; each line number its own vowels in the same rhythm.
SoundPcm SoundSynth_Voice(const SoundVoice& voice, int line);
