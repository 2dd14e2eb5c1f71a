// Sound groups and duckers: the ducking ramps, the lowest ducker wins, switching ducking off, and
// the volume the kit is given.
#include "tests/sound/sound_fixture.h"

namespace {

class SoundGroupTest : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        LoadProject(); // the kit's categories come with a project
        voice = mgr->GetDuckerBySource(24);
        attack = mgr->GetDuckerBySource(64);
        music = mgr->GetGroupByBit(1);
        sfx = mgr->GetGroupByBit(2);
    }
    // Levels of the voice-over ducker after each step of dt.
    std::vector<float> Steps(int n, float dt) {
        std::vector<float> out;
        for (int i = 0; i < n; ++i) {
            mgr->Update(dt);
            out.push_back(voice->mvLevel);
        }
        return out;
    }
    SoundDucker* voice = nullptr;
    SoundDucker* attack = nullptr;
    SoundGroup* music = nullptr;
    SoundGroup* sfx = nullptr;
};

void ExpectLevels(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4f) << i;
}

TEST_F(SoundGroupTest, ADuckerFallsOverItsAttackAndRisesOverItsRelease) {
    // A new ducker starts at its floor: its groups are quiet at first and come up over the release.
    SoundDucker d(24, 0, 0.5f, 0.2f, 1.0f);
    auto steps = [&](int n, float dt) {
        std::vector<float> out;
        for (int i = 0; i < n; ++i) {
            d.Update(dt);
            out.push_back(d.mvLevel);
        }
        return out;
    };
    EXPECT_FLOAT_EQ(d.mvLevel, 0.5f);
    ExpectLevels(steps(3, 0.5f), {0.75f, 1.0f, 1.0f});
    // While ducking: down by 2.5 a second, stopping at 0.5.
    d.mForced = 1;
    ExpectLevels(steps(3, 0.1f), {0.75f, 0.5f, 0.5f});
    d.mForced = 0;
    ExpectLevels(steps(2, 0.4f), {0.7f, 0.9f});
    // The groups it ducks follow it at the manager's update.
    voice->mvLevel = 0.5f;
    voice->mForced = 1;
    mgr->Update(0.0f);
    EXPECT_FLOAT_EQ(music->mvDuckingLevel, 0.5f);
}

TEST_F(SoundGroupTest, AGroupTakesTheLowerOfItsDuckersAndTheKitGetsTheProduct) {
    voice->mvLevel = 0.6f;
    voice->mForced = 1;
    attack->mvLevel = 0.25f;
    attack->mForced = 1;
    mgr->SetGroupVolume(2 | 1, 0.8f);
    mgr->SetGlobalVolumeFactor(0.5f);
    Calls("");
    mgr->Update(0.0f);
    EXPECT_FLOAT_EQ(sfx->mvDuckingLevel, 0.25f);
    EXPECT_FLOAT_EQ(music->mvDuckingLevel, 0.6f);
    std::vector<std::string> volumes = Calls("EventCategory(sfx).setVolume");
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.back(), "EventCategory(sfx).setVolume(0.100)");
    EXPECT_FLOAT_EQ(mgr->GetVolume(SoundMgr::GROUP_SFX), 0.8f);
}

TEST_F(SoundGroupTest, SwitchingDuckingOffLetsLevelsRiseButAForcedDuckerStillDucks) {
    voice->mvLevel = 0.5f;
    mgr->EnableDucking(0);
    EXPECT_EQ(voice->mDisabled, 1);
    ExpectLevels(Steps(1, 1.0f), {1.0f});
    voice->mForced = 1;
    ExpectLevels(Steps(1, 0.1f), {0.75f});
    mgr->EnableDucking(1);
    EXPECT_EQ(attack->mDisabled, 0); // switched on again with the others
}

TEST_F(SoundGroupTest, ADuckerWithoutTimesMovesAtOnce) {
    SoundDucker instant(8, 1, 0.3f, 0.0f, 0.0f);
    instant.mForced = 1;
    instant.Update(0.016f);
    EXPECT_FLOAT_EQ(instant.mvLevel, 0.3f);
    instant.mForced = 0;
    instant.Update(0.016f);
    EXPECT_FLOAT_EQ(instant.mvLevel, 1.0f);
    music->mDuckers.pop_back(); // it goes before the group does
}

} // namespace
