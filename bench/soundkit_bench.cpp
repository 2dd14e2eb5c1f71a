// The sound kit's mix: 48 looping 3D channels, moving around the listener, mixed by OpenAL Soft on
// the loopback device for one second of audio, as 60 frames of 1/60 s (the kit's update, the
// channels' new places, the frame's render). The time per iteration is the CPU one second of audio
// costs; "audio_per_cpu" is seconds of audio mixed per second of CPU. BM_OpenAL_Mix48Sources3D is the
// same mix done with OpenAL Soft directly (the same PCM, the same places, set once per frame): the
// kit's cost over it is the ratio of the two (run them together, e.g.
// --benchmark_filter='Mix48' --benchmark_repetitions=7 --benchmark_enable_random_interleaving).
#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstdint>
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

void BM_OpenAL_Mix48Sources3D(benchmark::State& state) {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = open && render ? open(nullptr) : nullptr;
    if (!device) {
        state.SkipWithError("no OpenAL loopback device");
        return;
    }
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, kSoundKitMixRate, ALC_HRTF_SOFT, ALC_FALSE, ALC_MONO_SOURCES, 48,
                            ALC_STEREO_SOURCES, 48, 0};
    ALCcontext* context = alcCreateContext(device, attrs);
    alcMakeContextCurrent(context);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    const SoundPcm pcms[3] = {SoundSynth_Footstep(0), SoundSynth_Jump(), SoundSynth_Click()};
    ALuint buffers[3];
    alGenBuffers(3, buffers);
    for (int k = 0; k < 3; ++k) {
        std::vector<int16_t> s16;
        for (float f : pcms[k].samples)
            s16.push_back(int16_t(std::lround((f < -1 ? -1 : f > 1 ? 1 : f) * 32767)));
        alBufferData(buffers[k], AL_FORMAT_MONO16, s16.data(), ALsizei(s16.size() * 2), pcms[k].rate);
    }
    ALuint sources[48];
    alGenSources(48, sources);
    for (int i = 0; i < 48; ++i) {
        alSourcei(sources[i], AL_BUFFER, ALint(buffers[i % 3]));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSourcei(sources[i], AL_SOURCE_RELATIVE, AL_TRUE); // the listener at the origin, looking down -z
        alSourcePlay(sources[i]);
    }
    std::vector<float> out(size_t(kSoundKitMixRate / 60) * 2);
    double t = 0;
    for (auto _ : state) {
        for (int frame = 0; frame < 60; ++frame) {
            t += 1.0 / 60;
            for (int i = 0; i < 48; ++i) {
                const float a = float(t * 0.5 + i * 0.13), r = 2.0f + float(i % 12);
                alSource3f(sources[i], AL_POSITION, r * std::cos(a), float(i % 3), r * std::sin(a));
                alSource3f(sources[i], AL_VELOCITY, -r * 0.5f * std::sin(a), 0, r * 0.5f * std::cos(a));
            }
            render(device, out.data(), ALCsizei(out.size() / 2));
        }
    }
    state.counters["audio_per_cpu"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    alDeleteSources(48, sources);
    alDeleteBuffers(3, buffers);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_OpenAL_Mix48Sources3D)->Unit(benchmark::kMillisecond);

} // namespace
