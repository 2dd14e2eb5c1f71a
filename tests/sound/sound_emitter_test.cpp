// The sound emitter: events into the caller's handle, the music ring, 3D placement and listeners,
// and the raw slots of the voice-over banks.
#include <cmath>
#include <cstring>

#include "core/files/cdvd.h"
#include "core/files/content_mgr.h"
#include "core/files/file.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "tests/sound/sound_fixture.h"

namespace {

class SoundEmitterTest : public SoundFixture {
  protected:
    void TearDown() override {
        for (unsigned i = 0; i < mViewports; ++i)
            CameraManager::BindCamera(nullptr, i); // the default camera again: ours go with the test
        SoundFixture::TearDown();
    }
    // Cameras looking down -z from the origin, one per viewport.
    void Viewports(unsigned n) {
        CameraManager::Init(0, 0, 640, 480);
        CameraManager::SetNumActiveViewports(n);
        mViewports = n;
        for (unsigned i = 0; i < n; ++i) {
            std::memset(&mCams[i], 0, sizeof mCams[i]);
            for (int r = 0; r < 4; ++r)
                mCams[i].mtx.m[r][r] = 1.0f; // right x, up y, back z, eye at the origin
            CameraManager::BindCamera(&mCams[i], i);
        }
    }
    CamGame mCams[4];
    unsigned mViewports = 0;
};

TEST_F(SoundEmitterTest, AnEventStartsOnlyIntoAnEmptyHandle) {
    LoadProject();
    FMOD::Event* event = nullptr;
    EXPECT_EQ(SoundEmitter::Start(int(Crc32("blip").Value()), nullptr, nullptr, &event), 1);
    ASSERT_NE(event, nullptr);
    FMOD::Event* held = event;
    EXPECT_EQ(SoundEmitter::Start(int(Crc32("blip").Value()), nullptr, nullptr, &event), 0);
    EXPECT_EQ(event, held);
    EXPECT_EQ(Calls("Event(2).start()").size(), 1u);
    // Sounds without a record or with their group not loaded do not start.
    FMOD::Event* other = nullptr;
    EXPECT_EQ(SoundEmitter::Start(int(Crc32("nothing").Value()), nullptr, nullptr, &other), 0);
    EXPECT_EQ(SoundEmitter::Start(int(Crc32("late").Value()), nullptr, nullptr, &other), 0);
    EXPECT_EQ(other, nullptr);
    // The caller stops it and clears its handle; a handle whose state cannot be read counts as playing.
    EXPECT_EQ(SoundEmitter::IsPlaying(&event), 1);
    SoundEmitter::Stop(&event, 0);
    EXPECT_EQ(SoundEmitter::IsPlaying(&event), 0);
    mgr->UnloadBank(Crc32("proj"));
    mgr->UnloadBank(Crc32("proj"));
    EXPECT_EQ(SoundEmitter::IsPlaying(&event), 1);
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(SoundEmitter::IsPlaying(&channel), 0);
}

TEST_F(SoundEmitterTest, TheFifthMusicEventStopsTheFirst) {
    LoadProject();
    FMOD::Event* music[5] = {};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(SoundEmitter::Start(int(Crc32("tune").Value()), nullptr, nullptr, &music[i]), 1) << i;
        Frame();
    }
    // The ring holds four: the fifth took the first one's slot and stopped it at once.
    EXPECT_EQ(SoundEmitter::mpSoundEmitter->GetMusicSlot(0).event, music[4]);
    EXPECT_EQ(SoundEmitter::IsPlaying(&music[0]), 0);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(SoundEmitter::IsPlaying(&music[i]), 1) << i;
    // A music event that ends leaves its slot.
    SoundEmitter::Stop(&music[1], 0);
    Frame();
    EXPECT_EQ(SoundEmitter::mpSoundEmitter->GetMusicSlot(1).event, nullptr);
    EXPECT_EQ(SoundEmitter::mpSoundEmitter->GetMusicSlot(2).event, music[2]);
}

// Started, stopped (its handle cleared by the caller) and started again, an event plays the second
// time as the first; a music event stopped leaves the slot of the ring it held.
TEST_F(SoundEmitterTest, AnEventStartedAgainAfterAStopPlaysAsTheFirstTime) {
    LoadProject();
    for (const char* name : {"tune", "blip"}) {
        SCOPED_TRACE(name);
        FMOD::Event* event = nullptr;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(SoundEmitter::Start(int(Crc32(name).Value()), nullptr, nullptr, &event), 1);
            Frame();
            EXPECT_EQ(SoundEmitter::IsPlaying(&event), 1);
            SoundEmitter::Stop(&event, 0);
            event = nullptr;
            Frame();
            for (int i = 0; i < SoundEmitter::kMusicSlots; ++i)
                EXPECT_EQ(SoundEmitter::mpSoundEmitter->GetMusicSlot(i).event, nullptr) << i;
        }
    }
}

// A raw sound started, stopped and started again plays again; one stopped while still queued never
// starts, and its slot takes the next.
TEST_F(SoundEmitterTest, ARawSoundStartedAgainAfterAStopPlaysAsTheFirstTime) {
    VoiceOver(1);
    auto slotsFree = [] {
        for (int i = 0; i < SoundEmitter::kRawSlots; ++i)
            if (SoundEmitter::mpSoundEmitter->GetRawSlot(i).record) return false;
        return true;
    };
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "stopped while queued" : "stopped while playing");
        FMOD::Channel* channel = nullptr;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            SoundEmitter::Start(Line(0), &channel, -1);
            if (!queued) {
                Frame();
                ASSERT_NE(channel, nullptr);
                EXPECT_EQ(SoundEmitter::IsPlaying(&channel), 1);
            }
            SoundEmitter::Cancel(&channel);
            Frame();
            EXPECT_EQ(channel, nullptr);
            EXPECT_EQ(SoundEmitter::IsPlaying(&channel), 0);
            EXPECT_TRUE(slotsFree());
        }
        SoundEmitter::Start(Line(0), &channel, -1);
        Frame();
        EXPECT_EQ(SoundEmitter::IsPlaying(&channel), 1) << "started after the stops";
        SoundEmitter::Cancel(&channel);
    }
}

TEST_F(SoundEmitterTest, ListenersFollowTheViewportsAndOnlyOneGetsAVelocity) {
    LoadProject();
    Viewports(1);
    Frame(0.5f);
    mCams[0].mtx.m[3][0] = 1.0f; // moved 1 to the right in half a second
    Calls("");
    Frame(0.5f);
    EXPECT_EQ(Calls("System.set3DListenerAttributes"),
              std::vector<std::string>{"System.set3DListenerAttributes(0, pos(1.00 0.00 0.00), vel(2.00 0.00 0.00))"});
    Viewports(2);
    Frame();
    std::vector<std::string> two = Calls("System.");
    EXPECT_EQ(two.front(), "System.set3DNumListeners(2)");
    EXPECT_EQ(two.size(), 3u);
    for (size_t i = 1; i < two.size(); ++i)
        EXPECT_NE(two[i].find("vel null"), std::string::npos) << two[i];
    // With two listeners an event's velocity is not set.
    FMOD::Event* event = nullptr;
    ASSERT_EQ(SoundEmitter::Start(int(Crc32("blip").Value()), nullptr, nullptr, &event), 1);
    Calls("");
    const V_t v = {{3, 0, 0}};
    SoundEmitter::SetVelocity(&v, &event);
    EXPECT_TRUE(Calls("Event(2).set3DAttributes").empty());
}

// Left and right energy of the captured mix.
void Energy(float* left, float* right) {
    float* frames = nullptr;
    long long count = 0;
    SoundKitHost_TakeCapture(&frames, &count);
    *left = *right = 0;
    for (long long i = 0; i < count; ++i) {
        *left += frames[2 * i] * frames[2 * i];
        *right += frames[2 * i + 1] * frames[2 * i + 1];
    }
}

TEST_F(SoundEmitterTest, ASoundAtTheListenersLeftIsLouderOnTheLeft) {
    LoadProject();
    Viewports(1);
    Frame();
    SoundKitHost_Capture(true);
    const struct {
        float x;
        bool leftLouder;
    } cases[] = {{-4.0f, true}, {4.0f, false}};
    for (const auto& c : cases) {
        SoundKitHost_TakeCapture(nullptr, nullptr);
        V_t at = {{c.x, 0, -2}};
        EXPECT_EQ(mgr->Play(Crc32("blip"), &at), 1);
        for (int i = 0; i < 20; ++i)
            Frame();
        float left = 0, right = 0;
        Energy(&left, &right);
        EXPECT_GT(left + right, 0.0f);
        EXPECT_EQ(left > 2 * right, c.leftLouder) << c.x << ": " << left << " " << right;
        EXPECT_EQ(right > 2 * left, !c.leftLouder) << c.x << ": " << left << " " << right;
    }
    SoundKitHost_Capture(false);
}

TEST_F(SoundEmitterTest, RawSoundsQueueIntoSixteenSlotsAndStartAtTheNextUpdate) {
    VoiceOver(17);
    FMOD::Channel* channels[17] = {};
    for (int i = 0; i < 17; ++i)
        SoundEmitter::Start(Line(i), &channels[i], -1);
    for (int i = 0; i < 16; ++i)
        EXPECT_NE(SoundEmitter::mpSoundEmitter->GetRawSlot(i).record, nullptr) << i;
    Frame();
    for (int i = 0; i < 16; ++i)
        EXPECT_NE(channels[i], nullptr) << i;
    EXPECT_EQ(channels[16], nullptr); // all 16 slots were busy
    EXPECT_EQ(SoundEmitter::IsPlaying(&channels[0]), 1);
    // Their channels play in the voice-over group's channel group, which ducks the music.
    EXPECT_EQ(mgr->GetGroupByBit(16)->IsPlaying(), 1);
    SoundDucker* ducker = mgr->GetDuckerBySource(24);
    const float before = ducker->mvLevel;
    Frame(0.1f);
    EXPECT_LT(ducker->mvLevel, before);
    Frame(0.1f);
    EXPECT_FLOAT_EQ(ducker->mvLevel, 0.5f);
    // Stopping one frees its slot; the rest end by themselves and free theirs.
    SoundEmitter::Stop(&channels[0]);
    EXPECT_EQ(SoundEmitter::IsPlaying(&channels[0]), 0);
    ASSERT_TRUE(RunUntil([&] {
        for (int i = 0; i < 16; ++i)
            if (SoundEmitter::mpSoundEmitter->GetRawSlot(i).record) return false;
        return true;
    }));
}

TEST_F(SoundEmitterTest, ANewerSoundForARemoteReplacesTheQueuedOne) {
    VoiceOver(2);
    FMOD::Channel* first = nullptr;
    FMOD::Channel* second = nullptr;
    SoundEmitter::Start(Line(0), &first, 1);
    SoundEmitter::Start(Line(1), &second, 1);
    Frame();
    EXPECT_EQ(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Calls("FMOD_Channel_SetControllerSpeaker").size(), 1u);
}

TEST_F(SoundEmitterTest, ATimeFactorSlowsTheEffectsEventsChannels) {
    LoadProject();
    FMOD::Event* blip = nullptr;
    FMOD::Event* tune = nullptr;
    ASSERT_EQ(SoundEmitter::Start(int(Crc32("tune").Value()), nullptr, nullptr, &tune), 1);
    Frame();
    ASSERT_EQ(SoundEmitter::Start(int(Crc32("blip").Value()), nullptr, nullptr, &blip), 1);
    Frame();
    Calls("");
    mgr->mvPrevTimeFactor = 1.0f;
    mgr->mvTimeFactor = 0.5f;
    mgr->Update(0);
    // The effect's sample was written at 22050 Hz; the music is not touched.
    const std::vector<std::string> calls = Calls("Channel(");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find(".setFrequency(11025.0)"), std::string::npos) << calls[0];
    mgr->mvPrevTimeFactor = 0.5f;
    mgr->Update(0);
    EXPECT_TRUE(Calls("Channel(").empty());
}

} // namespace
