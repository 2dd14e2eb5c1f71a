// Sound kit: the output. OpenAL Soft mixes on the default device, or on its loopback device,
// which the host renders in step with the frames (deterministic); the rendered mix can go to a WAV.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <dlfcn.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/soundkit/kit_internal.h"

namespace soundkit {

namespace {
SoundKitOutput sWanted = SOUNDKIT_OUTPUT_LOOPBACK;
SoundKitOutput sOpened = SOUNDKIT_OUTPUT_NONE;
ALCdevice* sDevice = nullptr;
ALCcontext* sContext = nullptr;
LPALCRENDERSAMPLESSOFT sRenderSamples = nullptr;
int sOutChannels = 2;
long long sRendered = 0;
double sRequested = 0; // seconds asked for since the output opened
std::chrono::steady_clock::time_point sDeviceStart;
SNDFILE* sWav = nullptr;
bool sCapture = false;
Vec<float> sCaptured;
Vec<float> sTaken;
Vec<float> sScratch;
bool sDeviceLost = false;
Str sDeviceName;

// OpenAL Soft and the ALSA library it plays through write their own lines to the terminal when no
// device can be opened (a dozen of them, twice): the kit says it once itself. A level the user
// sets for OpenAL Soft stays.
void IgnoreAlsaLine(const char*, int, const char*, int, const char*, ...) {}
void QuietAudioLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        // the library OpenAL Soft loads itself: kept open, so its handler stays
        if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL))
            if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
                set(IgnoreAlsaLine);
    });
}

ALCdevice* OpenPlaybackDevice() {
    QuietAudioLibraries();
    return alcOpenDevice(sDeviceName.empty() ? nullptr : sDeviceName.c_str());
}

// A device and its context opened ahead of the kit (SoundKitHost_Prepare): OpenAL Soft takes about
// a tenth of a second of CPU to open them, which would otherwise fall into the frame that starts the
// sound manager.
struct Prepared {
    SoundKitOutput output = SOUNDKIT_OUTPUT_NONE;
    int channels = 0;
    Str deviceName;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};
Prepared sPrepared;

void DropPrepared() {
    if (sPrepared.context) alcDestroyContext(sPrepared.context);
    if (sPrepared.device) alcCloseDevice(sPrepared.device);
    sPrepared = Prepared{};
}

// The prepared device and context when they are what is asked for; else none (dropped).
bool TakePrepared(SoundKitOutput output, int channels, ALCdevice** device, ALCcontext** context) {
    const bool fits = sPrepared.context && sPrepared.output == output &&
                      (output != SOUNDKIT_OUTPUT_LOOPBACK || sPrepared.channels == channels) &&
                      (output != SOUNDKIT_OUTPUT_DEVICE || sPrepared.deviceName == sDeviceName);
    if (!fits) {
        DropPrepared();
        return false;
    }
    *device = sPrepared.device;
    *context = sPrepared.context;
    sPrepared = Prepared{};
    return true;
}

bool UseContext(ALCcontext* context, int channelCount) {
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        return false;
    }
    sContext = context;
    alGetError();
    for (int i = 0; i < channelCount; ++i) {
        ALuint source = 0;
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) return false;
        gKit->channels[i].source = source;
        gKit->channels[i].sent = ChannelSlot::Sent{};
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    return true;
}

void CloseContext() {
    if (sContext) {
        for (ChannelSlot& c : gKit->channels) {
            if (c.source) alDeleteSources(1, &c.source);
            c.source = 0;
        }
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(sContext);
        sContext = nullptr;
    }
    if (sDevice) alcCloseDevice(sDevice);
    sDevice = nullptr;
}

// Whatever way the program ends (main's return, a refusal's std::exit, the power button), the output
// is closed before the library and the leak checker's exit scan run: OpenAL Soft's mixing and event
// threads end with their device and context. Registered at the first opening, so that it runs before
// the exit work registered ahead of it. A child forked since (a test's death test) has none of those
// threads and leaves the output alone.
pid_t sOpener = 0;
void CloseAtExit() {
    if (getpid() != sOpener) return;
    DropPrepared();
    if (sContext || sDevice) {
        CloseContext();
        sOpened = SOUNDKIT_OUTPUT_NONE;
    }
}
void CloseWhenTheProgramEnds() {
    sOpener = getpid();
    static const bool registered = (std::atexit(CloseAtExit), true);
    (void)registered;
}

LPALCLOOPBACKOPENDEVICESOFT LoopbackEntries() {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    sRenderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    return open && sRenderSamples ? open : nullptr;
}

ALCcontext* CreateLoopbackContext(ALCdevice* device, int channels) {
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            channels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,
                            kSoundKitMixRate,
                            ALC_HRTF_SOFT,
                            ALC_FALSE,
                            ALC_MONO_SOURCES,
                            kMaxChannels,
                            ALC_STEREO_SOURCES,
                            kMaxChannels,
                            0};
    return alcCreateContext(device, attrs);
}

ALCcontext* CreateDeviceContext(ALCdevice* device) {
    const ALCint attrs[] = {ALC_MONO_SOURCES, kMaxChannels, ALC_STEREO_SOURCES, kMaxChannels, 0};
    return alcCreateContext(device, attrs);
}

bool OpenLoopback(Kit* kit) {
    auto open = LoopbackEntries();
    if (!open) return false;
    sOutChannels = kit->speakerMode == FMOD_SPEAKERMODE_MONO ? 1 : 2;
    ALCcontext* context = nullptr;
    if (!TakePrepared(SOUNDKIT_OUTPUT_LOOPBACK, sOutChannels, &sDevice, &context)) {
        sDevice = open(nullptr);
        if (!sDevice) return false;
        context = CreateLoopbackContext(sDevice, sOutChannels);
    }
    if (UseContext(context, kit->channelCount)) return true;
    CloseContext();
    return false;
}

bool OpenDevice(Kit* kit) {
    ALCcontext* context = nullptr;
    if (!TakePrepared(SOUNDKIT_OUTPUT_DEVICE, 0, &sDevice, &context)) {
        sDevice = OpenPlaybackDevice();
        if (!sDevice) return false;
        context = CreateDeviceContext(sDevice);
    }
    if (UseContext(context, kit->channelCount)) return true;
    CloseContext();
    return false;
}

void Emit(const float* frames, int count) {
    const float* out = frames;
    if (sOutChannels == 1) {
        sScratch.resize(size_t(count) * 2);
        for (int i = 0; i < count; ++i) sScratch[2 * i] = sScratch[2 * i + 1] = frames[i];
        out = sScratch.data();
    }
    if (sWav) sf_writef_float(sWav, out, count);
    if (sCapture) sCaptured.insert(sCaptured.end(), out, out + size_t(count) * 2);
}
} // namespace

bool Output_Open(Kit* kit) {
    CloseWhenTheProgramEnds();
    sOpened = SOUNDKIT_OUTPUT_NONE;
    sRendered = 0;
    sRequested = 0;
    sDeviceLost = false;
    if (sWanted == SOUNDKIT_OUTPUT_DEVICE) {
        if (OpenDevice(kit)) {
            sOpened = SOUNDKIT_OUTPUT_DEVICE;
            sDeviceStart = std::chrono::steady_clock::now();
        } else {
            Report("no audio device could be opened (%s); the game goes on silent",
                   sDeviceName.empty() ? "the default device" : sDeviceName.c_str());
        }
    }
    if (sOpened == SOUNDKIT_OUTPUT_NONE && sWanted != SOUNDKIT_OUTPUT_NONE) {
        if (OpenLoopback(kit))
            sOpened = SOUNDKIT_OUTPUT_LOOPBACK;
        else
            Report("the loopback mixer could not be opened; sounds are timed but not heard");
    }
    if (sContext) {
        alDopplerFactor(kit->doppler);
        alSpeedOfSound(343.3f * kit->distanceFactor);
    }
    return sOpened != SOUNDKIT_OUTPUT_NONE;
}

void Output_DropPrepared() {
    DropPrepared();
}

// The recording (--audio-out) outlives the kit: a kit closed and opened again (the console's reset)
// goes on writing the run's mix into the same file.
void Output_Close(Kit*) {
    CloseContext();
    sOpened = SOUNDKIT_OUTPUT_NONE;
}

double Output_Time() {
    if (sOpened == SOUNDKIT_OUTPUT_DEVICE)
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - sDeviceStart).count();
    return double(sRendered) / kSoundKitMixRate;
}

bool Output_Live() { return sContext != nullptr; }

void Output_CheckDevice(Kit* kit) {
    if (sContext) {
        alDopplerFactor(kit->doppler);
        alSpeedOfSound(343.3f * kit->distanceFactor);
    }
    if (sOpened != SOUNDKIT_OUTPUT_DEVICE || sDeviceLost) return;
    ALCint connected = 1;
    alcGetIntegerv(sDevice, ALC_CONNECTED, 1, &connected);
    if (!connected) {
        sDeviceLost = true;
        Report("the audio device stopped working; the game goes on silent");
    }
}

} // namespace soundkit

using namespace soundkit;

void SoundKitHost_SetOutput(SoundKitOutput output) { sWanted = output; }
SoundKitOutput SoundKitHost_WantedOutput() { return sWanted; }

void SoundKitHost_Prepare(int channels) {
    DropPrepared();
    CloseWhenTheProgramEnds();
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    if (sWanted == SOUNDKIT_OUTPUT_LOOPBACK) {
        if (auto open = LoopbackEntries(); open && (device = open(nullptr)))
            context = CreateLoopbackContext(device, channels);
    } else if (sWanted == SOUNDKIT_OUTPUT_DEVICE) {
        if ((device = OpenPlaybackDevice()))
            context = CreateDeviceContext(device);
    }
    if (!context) {
        if (device) alcCloseDevice(device);
        return; // opened when the kit starts, and reported then if it fails again
    }
    sPrepared = Prepared{sWanted, channels, sDeviceName, device, context};
}
void SoundKitHost_SetDeviceName(const char* name) { sDeviceName = name ? name : ""; }
SoundKitOutput SoundKitHost_Output() { return sOpened; }

void SoundKitHost_Render(double seconds) {
    ++soundkit::gRenderPasses;
    if (!std::isfinite(seconds) || seconds <= 0) return;
    if (sOpened == SOUNDKIT_OUTPUT_DEVICE) return;
    if (seconds > 1) seconds = 1; // a long stall renders one second, not a burst of minutes
    sRequested += seconds;
    const long long target = (long long)std::floor(sRequested * kSoundKitMixRate + 1e-6);
    long long todo = target - sRendered;
    constexpr int kChunk = 1024;
    float buffer[kChunk * 2];
    while (todo > 0) {
        const int n = int(todo < kChunk ? todo : kChunk);
        if (sContext && sRenderSamples && !sDeviceLost)
            sRenderSamples(sDevice, buffer, n);
        else
            std::memset(buffer, 0, sizeof(float) * size_t(n) * sOutChannels);
        Emit(buffer, n);
        sRendered += n;
        todo -= n;
    }
}

long long SoundKitHost_RenderedFrames() { return sRendered; }
double SoundKitHost_Time() { return Output_Time(); }

bool SoundKitHost_OpenAudioOut(const char* path, bool append, std::string* error) {
    SoundKitHost_CloseAudioOut();
    constexpr int kFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SF_INFO info{};
    if (append) {
        sWav = sf_open(path, SFM_RDWR, &info);
        if (sWav && (info.samplerate != kSoundKitMixRate || info.channels != 2 || info.format != kFormat ||
                     sf_seek(sWav, 0, SEEK_END) < 0)) {
            sf_close(sWav);
            sWav = nullptr;
        }
        info = SF_INFO{};
    }
    info.samplerate = kSoundKitMixRate;
    info.channels = 2;
    info.format = kFormat;
    if (!sWav) sWav = sf_open(path, SFM_WRITE, &info);
    if (!sWav) {
        if (error) *error = std::string("cannot write ") + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // The header stays right after every write, so a run cut short still leaves a playable file.
    sf_command(sWav, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    sf_command(sWav, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

void SoundKitHost_CloseAudioOut() {
    if (sWav) sf_close(sWav);
    sWav = nullptr;
}

void SoundKitHost_Capture(bool on) {
    sCapture = on;
    if (!on) sCaptured.clear();
}

void SoundKitHost_TakeCapture(float** frames, long long* count) {
    sTaken.swap(sCaptured);
    sCaptured.clear();
    if (frames) *frames = sTaken.data();
    if (count) *count = (long long)(sTaken.size() / 2);
}

bool SoundKitHost_ChannelMix(int index, SoundKitChannelMix* out) {
    if (!gKit || index < 0 || index >= gKit->channelCount || !out) return false;
    const ChannelSlot& c = gKit->channels[index];
    if (!c.active) return false;
    *out = {};
    out->positional = (c.mode & FMOD_3D) != 0;
    out->paused = c.paused || (c.group && c.group->Paused());
    out->gain = c.mixGain;
    out->pitch = c.mixPitch;
    for (int i = 0; i < 3; ++i) out->relative[i] = c.mixRel[i];
    return true;
}
