// The HOME menu's sounds through the sound kit: the toolkit's archive, heard as the menu opens and
// as it closes, the close sound to its end although the menu is gone.
#include "host/hbm/hbm.h"
#include "tests/host/soundkit_fixture.h"
#include "tools/lib/sample_sound.h"

namespace hbm_sound_test {
using namespace soundkit_test;

class HomeMenuSoundTest : public SoundKitTest {
  protected:
    void SetUp() override {
        SoundKitTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartKit());
        archive = SampleSound_HomeMenuBank();
        HBMHost_SetSoundKit(mSystem, u32(archive.size()));
        SoundKitHost_Capture(true);
    }
    void TearDown() override {
        SoundKitHost_Capture(false);
        HBMHost_SetSoundKit(nullptr, 0); // before the kit and the archive go
        SoundKitTest::TearDown();
    }
    std::vector<uint8_t> archive;
};

TEST_F(HomeMenuSoundTest, TheMenuIsHeardOpeningAndClosing) {
    HBMDataInfo info{};
    HBMCreate(&info);
    HBMInit();
    HBMCreateSound(archive.data(), nullptr, 0x18700);
    EXPECT_GT(Window(0.1).left, 0.02) << "the open sound";
    Run(0.4); // its second note dies away
    EXPECT_LT(Window(0.3).left, 0.001) << "then quiet";
    KPADStatus k{};
    HBMControllerData c{};
    c.wiiCon[0].kpad = &k;
    HBMCalc(&c);
    k.hold = KPAD_BUTTON_HOME;
    ASSERT_EQ(HBMCalc(&c), HBM_SELECT_HOMEBTN);
    HBMDeleteSound();
    HBMDelete();
    EXPECT_GT(Window(0.1).left, 0.02) << "the close sound, after the menu is gone";
    HBMHost_TakeSoundsPlayed();
}
} // namespace hbm_sound_test
