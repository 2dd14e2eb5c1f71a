// The sample disc's sound: its project and banks load in the sound kit, and every event is heard,
// the one-shots ending by themselves and the loops playing on.
#include "tests/host/soundkit_fixture.h"
#include "tools/lib/sample_sound.h"

using namespace soundkit_test;

namespace {

TEST_F(SoundKitTest, SampleDiscSoundsLoadAndPlay) {
    StartKit();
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
