// The sound kit's mix: 48 looping 3D channels, moving around the listener, mixed by OpenAL Soft on
// the loopback device for one second of audio, as 60 frames of 1/60 s (the kit's update, the
// channels' new places, the frame's render). The time per iteration is the CPU one second of audio
// costs; "audio_per_cpu" is seconds of audio mixed per second of CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/soundkit/soundkit.h"
#include "host/soundkit/soundkit_host.h"
#include "tools/lib/sound_synth.h"
#include "tools/lib/sound_writer.h"

namespace {

void BM_SoundKit_Mix48Channels3D(benchmark::State& state) {
    SoundKitHost_ResetHooks();
    SoundKitHost_SetOutput(SOUNDKIT_OUTPUT_LOOPBACK);
    FMOD::EventSystem* events = nullptr;
    FMOD::System* system = nullptr;
    FMOD_EventSystem_Create(&events);
    events->init(48, 4, nullptr, 6);
    events->getSystemObject(&system);
    // Mono sounds at the rates the sample disc uses, so the mixer resamples as in the game.
    SampleBankWriter bank;
    bank.Add("rain", SoundWriter_Encode(SoundSynth_Footstep(0), SoundCodec::Wav));
    bank.Add("jump", SoundWriter_Encode(SoundSynth_Jump(), SoundCodec::Wav));
    bank.Add("click", SoundWriter_Encode(SoundSynth_Click(), SoundCodec::Wav));
    const std::vector<uint8_t> image = bank.Build();
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    ex.length = unsigned(image.size());
    FMOD::Sound* sound = nullptr;
    system->createSound(reinterpret_cast<const char*>(image.data()), FMOD_OPENMEMORY_POINT | FMOD_3D | FMOD_LOOP_NORMAL,
                        &ex, &sound);
    std::vector<FMOD::Channel*> channels(48);
    for (int i = 0; i < 48; ++i) {
        FMOD::Sound* sub = nullptr;
        sound->getSubSound(i % 3, &sub);
        system->playSound(FMOD_CHANNEL_FREE, sub, false, &channels[i]);
    }
    const FMOD_VECTOR origin{0, 0, 0}, forward{0, 0, -1}, up{0, 1, 0};
    system->set3DListenerAttributes(0, &origin, nullptr, &forward, &up);
    double t = 0;
    int playing = 0;
    system->getChannelsPlaying(&playing);
    for (auto _ : state) {
        for (int frame = 0; frame < 60; ++frame) {
            t += 1.0 / 60;
            for (int i = 0; i < 48; ++i) {
                const float a = float(t * 0.5 + i * 0.13), r = 2.0f + float(i % 12);
                const FMOD_VECTOR p{r * std::cos(a), float(i % 3), r * std::sin(a)};
                const FMOD_VECTOR v{-r * 0.5f * std::sin(a), 0, r * 0.5f * std::cos(a)};
                channels[i]->set3DAttributes(&p, &v);
            }
            events->update();
            SoundKitHost_Render(1.0 / 60);
        }
    }
    state.counters["channels"] = playing;
    state.counters["audio_per_cpu"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    events->release();
}
BENCHMARK(BM_SoundKit_Mix48Channels3D)->Unit(benchmark::kMillisecond);

} // namespace
