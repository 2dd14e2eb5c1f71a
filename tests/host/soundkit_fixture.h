// A sound kit on the loopback output over a temporary disc, with a small project made by the
// toolkit: tones whose pitch and length the tests know.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/dvd/dvd.h"
#include "host/os/call_log.h"
#include "host/soundkit/soundkit.h"
#include "host/soundkit/soundkit_host.h"
#include "tests/support/temp_disc.h"
#include "tools/lib/sound_writer.h"

namespace soundkit_test {

inline SoundPcm Tone(int rate, double freq, double seconds, int channels = 1) {
    SoundPcm p;
    p.rate = rate;
    p.channels = channels;
    const size_t frames = size_t(rate * seconds);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            p.samples.push_back(0.5f * float(std::sin(2 * 3.14159265358979 * freq * double(i) / rate)));
    return p;
}

// Event ids of the test project.
enum : unsigned {
    kShort3D = 1,   // 0.25 s of 440 Hz, 3D, one instance
    kLong = 2,      // 1 s of 1000 Hz, 2D, parameters "level" (volume 0..1) and "rate" (pitch 0.5..2)
    kLoop = 3,      // 660 Hz loop, music category, fades out over 0.5 s
    kTimed = 4,     // silent, ends after 0.5 s
    kTone3D = 5,    // 1000 Hz loop, 3D, distances 1..50
    kBroken = 6,    // plays sub-sound 3 (whatever the test put there)
};

// The project and its bank, built by the toolkit; tests change them before writing.
struct TestContent {
    EventProjectWriter project{"test"};
    SampleBankWriter bank;
    TestContent() {
        bank.Add("a440", SoundWriter_Encode(Tone(22050, 440, 0.25), SoundCodec::Wav));
        bank.Add("b1000", SoundWriter_Encode(Tone(48000, 1000, 1.0), SoundCodec::Flac));
        bank.Add("loop660", SoundWriter_Encode(Tone(22050, 660, 0.5), SoundCodec::Ogg));
        bank.Add("spare", SoundWriter_Encode(Tone(22050, 220, 0.25), SoundCodec::Wav));
        for (const char* c : {"music", "sfx", "sfxui"}) project.Category(c);
        project.Group("tones", project.Bank("tones.fsb"));
        using W = EventProjectWriter;
        W::Event e;
        e.group = 0;
        e.category = 1;
        e.id = kShort3D, e.name = "short", e.subsound = 0, e.flags = W::k3D, e.maxInstances = 1;
        project.Add(e);
        e = {};
        e.category = 1;
        e.id = kLong, e.name = "long", e.subsound = 1;
        e.params = {{"level", 0, 1, 1, W::kVolume, 0, 1}, {"rate", 0, 1, 0.5f, W::kPitch, 0.5f, 1.5f}};
        project.Add(e);
        e = {};
        e.id = kLoop, e.name = "loop", e.subsound = 2, e.flags = W::kLoop, e.fadeOut = 0.5f, e.category = 0;
        project.Add(e);
        e = {};
        e.id = kTimed, e.name = "timed", e.subsound = -1, e.duration = 0.5f, e.category = 1;
        project.Add(e);
        e = {};
        e.id = kTone3D, e.name = "tone3d", e.subsound = 1, e.flags = W::k3D | W::kLoop, e.category = 1;
        e.minDistance = 1, e.maxDistance = 50;
        project.Add(e);
        e = {};
        e.id = kBroken, e.name = "broken", e.subsound = 3, e.category = 1;
        project.Add(e);
    }
};

// Loudness of the captured mix: RMS of each side.
struct Loudness {
    double left = 0, right = 0;
};
class SoundKitTest : public ::testing::Test {
  protected:
    TempDisc mDisc;
    FMOD::EventSystem* mEvents = nullptr;
    FMOD::System* mSystem = nullptr;
    FMOD::EventProject* mProject = nullptr;
    std::vector<uint8_t> mProjectBytes;

    void SetUp() override {
        SoundKitHost_ResetHooks();
        DVDHost_ResetHooks();
        SoundKitHost_SetOutput(SOUNDKIT_OUTPUT_LOOPBACK);
        mDisc.Mount();
        DVDHost_SetPumpMode(true); // disc reads complete when the test's frames say so
    }
    void TearDown() override {
        if (mEvents) mEvents->release();
        SoundKitHost_ResetHooks();
        DVDHost_ResetHooks();
        HostCallLog_Enable(false);
    }

    void StartKit(int channels = 48) {
        ASSERT_EQ(FMOD_EventSystem_Create(&mEvents), FMOD_OK);
        ASSERT_EQ(mEvents->init(channels, 4, nullptr, 6), FMOD_OK);
        ASSERT_EQ(mEvents->getSystemObject(&mSystem), FMOD_OK);
    }

    // Writes the content to the disc folder "snd/" and loads the project from memory, its banks
    // to be found under the media path "snd/".
    FMOD_RESULT Load(const TestContent& content) {
        mProjectBytes = content.project.Build();
        mDisc.Write("snd/tones.fsb", content.bank.Build());
        mDisc.Mount();
        mEvents->setMediaPath("snd/");
        FMOD_EVENT_LOADINFO info{};
        info.size = sizeof info;
        info.loadfrommemory_length = unsigned(mProjectBytes.size());
        return mEvents->load(mProjectBytes.data(), &info, &mProject);
    }

    // Frames of the game: the kit's update, the disc, then the frame's mix.
    void Run(double seconds, double fps = 60) {
        const int frames = int(std::lround(seconds * fps));
        for (int i = 0; i < frames; ++i) {
            DVDHost_Pump();
            mEvents->update();
            SoundKitHost_Render(1.0 / fps);
        }
        DVDHost_Pump();
        mEvents->update();
    }

    // The mix of the next `seconds` of frames (capture on), kept in mCaptured/mCapturedCount.
    Loudness Window(double seconds);
    float* mCaptured = nullptr;
    long long mCapturedCount = 0;

    FMOD::Event* Instance(unsigned id) {
        FMOD::Event* e = nullptr;
        EXPECT_EQ(mProject->getEventByProjectID(id, FMOD_EVENT_NONBLOCKING, &e), FMOD_OK);
        return e;
    }

    static bool Playing(FMOD::Event* e) {
        FMOD_EVENT_STATE s = 0;
        return e->getState(&s) == FMOD_OK && (s & FMOD_EVENT_STATE_PLAYING);
    }
};

inline Loudness Measure(const float* frames, long long count) {
    Loudness l;
    for (long long i = 0; i < count; ++i) {
        l.left += double(frames[2 * i]) * frames[2 * i];
        l.right += double(frames[2 * i + 1]) * frames[2 * i + 1];
    }
    if (count) {
        l.left = std::sqrt(l.left / double(count));
        l.right = std::sqrt(l.right / double(count));
    }
    return l;
}

inline Loudness SoundKitTest::Window(double seconds) {
    SoundKitHost_TakeCapture(&mCaptured, &mCapturedCount);
    Run(seconds);
    SoundKitHost_TakeCapture(&mCaptured, &mCapturedCount);
    return Measure(mCaptured, mCapturedCount);
}

// The dominant frequency of one side, from its rising zero crossings.
inline double Frequency(const float* frames, long long count, int rate) {
    int crossings = 0;
    long long first = -1, last = -1;
    for (long long i = 1; i < count; ++i)
        if (frames[2 * (i - 1)] < 0 && frames[2 * i] >= 0) {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
    return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0;
}

} // namespace soundkit_test
