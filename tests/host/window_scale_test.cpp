// The window's size as it opens: twice the console's picture where the desktop's usable area has room
// for it and the window's frame, else smaller; a scale asked for is kept where it fits.
#include <gtest/gtest.h>

#include "host/app/window_scale.h"

namespace window_scale_test {

TEST(WindowOpeningScale, TwiceThePictureWhereTheUsableDesktopHoldsItWithItsFrame) {
    const struct {
        const char* desktop;
        u32 picW, picH;
        int usableW, usableH;
        u32 asked, scale;
    } cases[] = {
        {"1920x1080, no panel", 640, 480, 1920, 1080, 0, 2},
        {"1920x1080, a top bar", 640, 480, 1920, 1053, 0, 2},
        {"1920x1080, a taskbar", 640, 480, 1920, 1032, 0, 2},
        {"1920x1080, wide picture", 854, 480, 1920, 1032, 0, 2},
        {"1366x768", 640, 480, 1366, 728, 0, 1},
        {"1280x1024: too narrow for twice with a frame", 640, 480, 1280, 1024, 0, 1},
        {"2560x1440", 640, 480, 2560, 1400, 0, 2},
        {"3840x2160: twice, unless more is asked", 640, 480, 3840, 2120, 0, 2},
        {"3840x2160, 4 asked", 640, 480, 3840, 2120, 4, 4},
        {"2560x1440, 3 asked: the frame does not fit", 640, 480, 2560, 1400, 3, 2},
        {"1366x768, 3 asked", 640, 480, 1366, 728, 3, 1},
        {"800x600", 640, 480, 800, 570, 0, 1},
        {"smaller than the picture", 640, 480, 600, 400, 0, 1},
        {"no desktop known", 640, 480, 0, 0, 0, 1},
        {"no desktop known, 3 asked", 640, 480, 0, 0, 3, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Window_OpeningScale(c.picW, c.picH, c.usableW, c.usableH, c.asked), c.scale) << c.desktop;
}

} // namespace window_scale_test
