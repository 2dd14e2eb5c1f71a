/*
 * Counts the opening scale down until the framed picture fits.
 */
#include "host/app/window_scale.h"

u32 Window_OpeningScale(u32 picW, u32 picH, int usableW, int usableH, u32 asked) {
    if (usableW <= 0 || usableH <= 0) return asked ? asked : 1;
    u32 k = asked ? asked : 2;
    // 640x480 asked at 3 in 1920x1040: 1440+48 is too high, 2 fits.
    while (k > 1 && (long(picW * k) + kWindowFrameW > usableW || long(picH * k) + kWindowFrameH > usableH))
        --k;
    return k;
}
