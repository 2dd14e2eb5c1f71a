// The HOME menu and the pointer: a pointer that moves onto a button puts the cursor there; one
// resting where it was as the menu opened takes nothing, and the D-pad's choice is what A takes.
#include <gtest/gtest.h>

#include "host/hbm/hbm.h"

namespace hbm_pointer_test {

class HomeMenuPointerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HBMDataInfo info{};
        HBMCreate(&info);
        HBMInit();
        c.wiiCon[0].kpad = &k;
        EXPECT_EQ(HBMCalc(&c), HBM_SELECT_NULL); // the first step, as the menu opens
    }
    void TearDown() override {
        HBMDelete();
        HBMHost_TakeSoundsPlayed();
    }
    // The pointer at the centre of an item's box (-1 to 1, y downward), or off the screen.
    void PointAt(int item) {
        const HBMHostBox& b = HBMHost_ItemBox(item);
        k.dpdValid = 1;
        c.wiiCon[0].pos_x = ((b.x0 + b.x1) / 2 - 320) / 320;
        c.wiiCon[0].pos_y = (240 - (b.y0 + b.y1) / 2) / 240;
    }
    s32 Step(u32 hold = 0) {
        k.hold = hold;
        return HBMCalc(&c);
    }
    KPADStatus k{};
    HBMControllerData c{};
};

TEST_F(HomeMenuPointerTest, APointerMovedOntoAButtonChoosesIt) {
    PointAt(2);
    EXPECT_EQ(Step(), HBM_SELECT_NULL);
    EXPECT_EQ(HBMHost_View().focus, 2) << "Reset, under the pointer that came";
    EXPECT_EQ(Step(KPAD_BUTTON_A), HBM_SELECT_BTN2);
}

TEST_F(HomeMenuPointerTest, TheDPadsChoiceIsWhatATakesWhereverThePointerRests) {
    k.dpdValid = 1;
    PointAt(1);
    HBMInit(); // opened with the pointer resting on Wii Menu
    Step();
    EXPECT_EQ(HBMHost_View().focus, 0) << "a resting pointer takes nothing";
    Step(KPAD_BUTTON_DOWN);
    Step();
    Step(KPAD_BUTTON_RIGHT);
    Step();
    EXPECT_EQ(HBMHost_View().focus, 2);
    EXPECT_EQ(Step(KPAD_BUTTON_A), HBM_SELECT_BTN2) << "Reset, as the D-pad chose, not Wii Menu under the pointer";
}

TEST_F(HomeMenuPointerTest, AHiddenPointerChoosesNothing) {
    PointAt(2);
    k.dpdValid = 0;
    Step();
    EXPECT_EQ(HBMHost_View().focus, 0);
    EXPECT_EQ(Step(KPAD_BUTTON_A), HBM_SELECT_HOMEBTN) << "Close, where the cursor was";
}
} // namespace hbm_pointer_test
