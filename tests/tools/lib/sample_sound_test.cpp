// The sample disc's sound: its project and banks load in the sound kit, and every event is heard,
// the one-shots ending by themselves and the loops playing on; the speakers' voices differ.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/host/soundkit_fixture.h"
#include "tools/lib/sample_sound.h"

using namespace soundkit_test;

namespace {

TEST_F(SoundKitTest, SampleDiscSoundsLoadAndPlay) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    std::vector<uint8_t> project;
    for (auto& [name, bytes] : SampleSound_Files()) {
        if (name == std::string(kSampleSoundFolder) + "/sfx.fev") project = bytes;
        mDisc.Write(name, bytes);
    }
    mDisc.Mount();
    ASSERT_FALSE(project.empty());
    mEvents->setMediaPath((std::string(kSampleSoundFolder) + "/").c_str());
    FMOD_EVENT_LOADINFO info{};
    info.size = sizeof info;
    info.loadfrommemory_length = unsigned(project.size());
    ASSERT_EQ(mEvents->load(project.data(), &info, &mProject), FMOD_OK);
    for (int i = 0; i < 7; ++i) {
        FMOD::EventCategory* c = nullptr;
        ASSERT_EQ(mEvents->getCategoryByIndex(i, &c), FMOD_OK);
        char name[32];
        c->getName(name, sizeof name);
        EXPECT_STREQ(name, kSampleSoundCategories[i]);
    }
    for (int g = 0; g < 3; ++g) {
        FMOD::EventGroup* group = nullptr;
        ASSERT_EQ(mProject->getGroupByIndex(g, false, &group), FMOD_OK);
        ASSERT_EQ(group->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
    }
    Run(0.05);
    struct Case {
        unsigned id;
        bool loops;
    };
    const Case cases[] = {{kSampleFootstep, false}, {kSampleFootstepB, false}, {kSampleJump, false},
                          {kSampleLanding, false},  {kSampleClick, false},     {kSampleRain, true},
                          {kSampleTitleMusic, true},  {kSampleMissionMusicFirst, true},
                          {kSampleMissionMusicFirst + 4, true}};
    SoundKitHost_Capture(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        FMOD::Event* e = Instance(c.id);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->start(), FMOD_OK);
        float* frames;
        long long count;
        SoundKitHost_TakeCapture(&frames, &count);
        Run(0.05);
        SoundKitHost_TakeCapture(&frames, &count);
        const Loudness l = Measure(frames, count);
        EXPECT_GT(l.left + l.right, 0.01) << "heard";
        Run(1.0);
        EXPECT_EQ(Playing(e), c.loops);
        e->stop(true);
    }
    EXPECT_EQ(SoundKitHost_TakeReports(), "");
}

} // namespace

namespace {

// The pitch (Hz) of a voiced stretch: the shortest period whose autocorrelation comes near the best.
double Pitch(const SoundPcm& p, double from, double to) {
    const size_t a = size_t(from * p.rate), b = size_t(to * p.rate);
    std::vector<double> r;
    const int lo = p.rate / 400, hi = p.rate / 50;
    for (int lag = lo; lag <= hi; ++lag) {
        double s = 0, e = 0;
        for (size_t i = a; i < b; ++i) {
            s += double(p.samples[i]) * p.samples[i + size_t(lag)];
            e += double(p.samples[i]) * p.samples[i];
        }
        r.push_back(e > 0 ? s / e : 0);
    }
    const double best = *std::max_element(r.begin(), r.end());
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i] >= 0.9 * best) return double(p.rate) / double(lo + int(i));
    return 0;
}

// The share of a line's energy below 250 Hz (the chest of a voice, which a small radio speaker loses).
double LowShare(const SoundPcm& p) {
    double low = 0, all = 0, y = 0;
    const double k = 1 - std::exp(-2 * 3.14159265 * 250 / p.rate);
    for (float v : p.samples) {
        y += k * (v - y);
        low += y * y;
        all += double(v) * v;
    }
    return low / all;
}

} // namespace

// Each speaker of the sample game sounds like a different person: the enemies' voice sits well below the
// hero's, the radio's above it, and the radio has lost the low end that the voices in the street keep.
TEST(SampleVoices, EachSpeakerHasAVoiceOfItsOwn) {
    double pitch[kSpeakerCount], low[kSpeakerCount];
    for (int s = 0; s < kSpeakerCount; ++s) {
        const SoundPcm line = SoundSynth_Voice(kSampleVoices[s], 0);
        pitch[s] = Pitch(line, 0.10, 0.18); // inside the first syllable
        low[s] = LowShare(line);
    }
    EXPECT_LT(pitch[kSpeakerEnemy], 0.8 * pitch[kSpeakerHero]) << pitch[kSpeakerEnemy] << " " << pitch[kSpeakerHero];
    EXPECT_GT(pitch[kSpeakerRadio], 1.3 * pitch[kSpeakerHero]) << pitch[kSpeakerRadio] << " " << pitch[kSpeakerHero];
    EXPECT_LT(low[kSpeakerRadio], 0.5 * low[kSpeakerHero]) << low[kSpeakerRadio] << " " << low[kSpeakerHero];
    // lines of one speaker differ too
    EXPECT_NE(SoundSynth_Voice(kSampleVoices[kSpeakerHero], 0).samples,
              SoundSynth_Voice(kSampleVoices[kSpeakerHero], 1).samples);
}
